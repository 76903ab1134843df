#include "SumsStep.h"

#include "HourPrints.h"
#include "HourlySums.h"
#include "OutsideWrites.h"
#include "StoreConnection.h"
#include "StoreKeys.h"
#include "StoreSql.h"

#include <QSqlQuery>

namespace kestro {

namespace {

// What the log held when this thread's step began.
OutsideWrites::Entries& Logged()
{
    thread_local OutsideWrites::Entries logged;
    return logged;
}

} // namespace

SumsStep::Result SumsStep::Run(StoreConnection& connection,
    const std::function<bool(StoreTable)>& hasWork,
    const std::function<bool(QSqlDatabase&, StoreTable)>& step)
{
    const auto any
        = [&hasWork] { return hasWork(StoreTable::Stats) || hasWork(StoreTable::Items); };
    if (!any())
        return Result::Done;
    if (!connection.OpenQuietly())
        return Result::Failed;
    QSqlDatabase& db = connection.Database();
    if (!HourlySums::TablesPresent(db) || !StoreSql::Run(db, QStringLiteral("BEGIN IMMEDIATE")))
        return Result::Failed;
    Logged() = OutsideWrites::Logged(db);
    const StoreTable table = hasWork(StoreTable::Stats) ? StoreTable::Stats : StoreTable::Items;
    if (!step(db, table)) {
        StoreSql::Run(db, QStringLiteral("ROLLBACK"));
        return Result::Failed;
    }
    return any() ? Result::More : Result::Done;
}

bool SumsStep::Commit(QSqlDatabase& db)
{
    return OutsideWrites::ForgetOwn(db, Logged()) && StoreSql::Run(db, QStringLiteral("COMMIT"));
}

bool SumsStep::NextHour(QSqlDatabase& db, StoreTable table, const QByteArray& from,
    const QVariant& below, QByteArray* hour, bool* found)
{
    QVariantList values { StoreKeys::Bytes(from) };
    if (below.isValid())
        values.append(below);
    QSqlQuery query(db);
    if (!StoreSql::Exec(query,
            QStringLiteral("SELECT %1 FROM %2 WHERE time>=CAST(? AS TEXT)%3 AND "
                           "typeof(time)='text' ORDER BY time LIMIT 1")
                .arg(StoreKeys::HourBytesOf(QStringLiteral("time")), TableName(table),
                    !below.isValid() ? QString()
                        : below.userType() == QMetaType::QByteArray
                        ? QStringLiteral(" AND time<CAST(? AS TEXT)")
                        : QStringLiteral(" AND time<?")),
            values))
        return false;
    *found = query.next();
    *hour = *found ? query.value(0).toByteArray() : QByteArray();
    return true;
}

bool SumsStep::TrueToRows(
    QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64 watermark, bool* sound)
{
    bool matches = false;
    bool decodable = false;
    if (!HourPrints::Matches(db, table, hour, watermark, &matches)
        || !HourlySums::Decodable(db, table, hour, &decodable))
        return false;
    *sound = matches && decodable;
    return true;
}

} // namespace kestro
