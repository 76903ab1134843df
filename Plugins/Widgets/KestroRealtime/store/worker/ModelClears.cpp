#include "ModelClears.h"

#include "ClearAudit.h"
#include "HourPrints.h"
#include "HourlySums.h"
#include "KeptSums.h"
#include "OutsideWrites.h"
#include "ShortBusyWait.h"
#include "SqliteCodes.h"
#include "StoreKeys.h"
#include "StoreSql.h"
#include "SystemUser.h"

#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace kestro {

namespace {

const QString DeleteItemOfPrj = QStringLiteral("DELETE FROM TBL_ITEM WHERE prjName = ?");
const QString DeleteStatsOfPrj = QStringLiteral("DELETE FROM TBL_STATS WHERE prjName = ?");

const QString StatsFailure = QStringLiteral("TBL_STATS 数据库语句执行失败!");
const QString ItemFailure = QStringLiteral("TBL_ITEM 数据库语句执行失败!");
const QString AuditFailure = QStringLiteral("KESTRO_AUDIT 数据库语句执行失败!");

} // namespace

ModelClears::ModelClears(StoreConnection& connection, Clock now, QObject* parent)
    : QObject(parent)
    , connection(connection)
    , now(std::move(now))
{
}

void ModelClears::SetNoteClear(NoteClear note)
{
    noteClear = std::move(note);
}

void ModelClears::Clear(const QString& prj)
{
    Q_ASSERT(QThread::currentThread() == thread());
    waiting.append(prj);
    if (!RunWaiting())
        qWarning().noquote()
            << QStringLiteral("数据库文件被其他程序锁定，工程%1的数据将在解锁后清除。").arg(prj);
}

void ModelClears::Hold(const QString& prj)
{
    Q_ASSERT(QThread::currentThread() == thread());
    waiting.append(prj);
}

bool ModelClears::RunWaiting()
{
    Q_ASSERT(QThread::currentThread() == thread());
    const ShortBusyWait shortWait(connection);
    while (!waiting.isEmpty()) {
        if (!connection.OpenQuietly() || ClearModel(waiting.first()) == Result::Locked) {
            emit Signal_RetryWanted();
            return false;
        }
        waiting.removeFirst();
    }
    return true;
}

bool ModelClears::Idle() const
{
    return waiting.isEmpty();
}

ModelClears::Result ModelClears::ClearModel(const QString& prj)
{
    bool printed = true;
    bool locked = false;
    if (!DeleteModel(prj, &printed, &locked))
        return locked ? Result::Locked : Result::Failed;
    emit Signal_Cleared(printed);
    return Result::Done;
}

void ModelClears::ReportUndone()
{
    for (const QString& prj : waiting)
        qCritical().noquote() << QStringLiteral(
            "数据库文件一直被其他程序锁定，关闭前未能清除工程%1的数据。")
                                     .arg(prj);
    waiting.clear();
}

// Both tables, the model's sums and the audit row go in one transaction: a
// failure leaves the model whole, never half cleared, and no clear goes
// unrecorded.
bool ModelClears::DeleteModel(const QString& prj, bool* printed, bool* locked)
{
    QSqlDatabase& db = connection.Database();
    QString failure;
    // Keeps the failure text of the first step that fails.
    const auto step = [&failure](const QString& text, bool done) {
        if (!done)
            failure = text;
        return done;
    };
    QSqlQuery query(db);
    bool ok = step(ItemFailure, query.exec(QStringLiteral("BEGIN IMMEDIATE")));
    const OutsideWrites::Entries logged = ok ? OutsideWrites::Logged(db) : OutsideWrites::Entries();
    const QStringList tables = db.tables();
    const bool sums = HourlySums::TablesPresent(tables);
    const bool kept = KeptSums::Present(tables);
    // The model's rows leave the hours' prints before they are deleted; prints
    // that could not follow them are mended by a pass over every hour.
    QSet<QByteArray> hours;
    *printed = !ok || !sums || HourPrints::TakeOutModel(db, prj, &hours);
    ClearAuditEntry audit { now().toString(StoreKeys::TimeFormat), prj, 0, 0, 0, 0, 0,
        SystemUser::Name() };
    ok = ok && step(ItemFailure, StoreSql::Exec(query, DeleteItemOfPrj, { prj }));
    audit.itemRows = ok ? query.numRowsAffected() : 0;
    ok = ok
        && step(StatsFailure,
            ClearAudit::CountPieces(query, prj, kept, &audit)
                && StoreSql::Exec(query, DeleteStatsOfPrj, { prj }));
    audit.statsRows = ok ? query.numRowsAffected() : 0;
    ok = ok
        && step(StatsFailure,
            !sums || (HourlySums::DeleteModel(db, prj) && HourPrints::PrintSums(db, hours)))
        && step(StatsFailure, !kept || KeptSums::DeleteModel(db, prj))
        && step(StatsFailure, noteClear(db, prj))
        && step(AuditFailure, ClearAudit::Append(query, audit))
        && step(StatsFailure, OutsideWrites::ForgetOwn(db, logged))
        && step(StatsFailure, query.exec(QStringLiteral("COMMIT")));
    const QSqlError error = query.lastError();
    query.finish();
    if (ok)
        return true;
    StoreSql::Run(db, QStringLiteral("ROLLBACK"));
    *locked = SqliteCodes::Locked(error);
    if (!*locked)
        qCritical().noquote() << failure << error.text();
    return false;
}

} // namespace kestro
