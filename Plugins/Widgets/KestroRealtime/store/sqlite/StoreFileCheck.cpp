#include "StoreFileCheck.h"

#include "RowRefusal.h"
#include "SqliteHandle.h"
#include "StoreConnection.h"
#include "StoreSql.h"
#include "StoredRow.h"
#include "WholeFile.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace kestro {

namespace {

// The columns the store writes, by table.
const QList<QPair<QString, QStringList>> RequiredColumns {
    { QStringLiteral("TBL_STATS"),
        { "time", "pageTotalCount", "pageNGCount", "pageOKCount", "prjName", "camData",
            "detectItem" } },
    { QStringLiteral("TBL_ITEM"), { "time", "prjName", "detectItem" } },
};

// Error codes that say the file itself is broken, not merely busy.
bool Corrupt(const QSqlError& error)
{
    // Extended codes carry the primary one in their low byte: 779, a corrupt index, becomes 11,
    // SQLITE_CORRUPT.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

StoreFileCheck::CheckSeam& Seam()
{
    static StoreFileCheck::CheckSeam seam;
    return seam;
}

// Why SQLite's quick check finds the file broken; empty when it is whole or
// could not tell (a lock, say).
QString QuickCheckProblem(QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (!query.exec(StoreFileCheck::BeginQuickCheck())) {
        if (Corrupt(query.lastError()))
            return StoreFileCheck::QuickCheckFailure(query.lastError().text());
    } else if (query.next() && query.value(0).toString() != QLatin1String("ok")) {
        return StoreFileCheck::QuickCheckFailure(query.value(0).toString());
    }
    return QString();
}

enum class QuickCheck { None, Here, Elsewhere };

QuickCheck QuickCheckOf(qint64 size, bool vouched)
{
    // The file's bytes are as a store that ran on them left them: nothing
    // has broken them since.
    if (vouched || size > StoreFileCheck::QuickCheckMaxBytes)
        return QuickCheck::None;
    return size > StoreFileCheck::BackgroundCheckMinBytes ? QuickCheck::Elsewhere
                                                          : QuickCheck::Here;
}

// A key no batch gets, so the trial insert never meets a stored row.
const QString TrialKey = QStringLiteral("0000-00-00 00:00:00.000");

QVariantList TrialValues(StoreTable table)
{
    const QString empty(QLatin1String(""));
    if (table == StoreTable::Stats)
        return { TrialKey, 0, 0, 0, empty, QStringLiteral("[]"), empty };
    return { TrialKey, empty, QStringLiteral("{}") };
}

// Errors of the table's own making; a lock, a read-only or full file and the
// like pass, since the writes wait for them to end.
bool Refused(QSqlDatabase& db, const QSqlError& error)
{
    return RowRefusal::Of(db, error) == RowRefusal::Kind::Refused
        || (error.nativeErrorCode().toInt() & 0xff) == SQLITE_ERROR;
}

QString TableProblem(QSqlDatabase& db, const QString& table, const QStringList& required)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return QString();
    QSet<QString> columns;
    QString key;
    QString keyType;
    while (query.next()) {
        const QString name = query.value(1).toString();
        columns.insert(name.toLower());
        // Column 5 is the place within the primary key, counted from 1, and 0 outside it.
        if (query.value(5).toInt() > 0) {
            // A key of several columns ends as "*", which never equals "time": for (time, prjName)
            // it goes from "time" to "*".
            key = key.isEmpty() ? name : QStringLiteral("*");
            keyType = query.value(2).toString();
        }
    }
    if (columns.isEmpty())
        return QString(); // missing table: created in place
    for (const QString& column : required) {
        if (!columns.contains(column.toLower()))
            return QStringLiteral("表%1缺少列%2").arg(table, column);
    }
    // An integer key would be the rowid and refuse every text key.
    if (key.compare(QLatin1String("time"), Qt::CaseInsensitive) != 0
        || keyType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("表%1的主键不是文本列time").arg(table);
    return QString();
}

} // namespace

void StoreFileCheck::SetCheckSeam(CheckSeam seam)
{
    Seam() = std::move(seam);
}

QString StoreFileCheck::BeginQuickCheck()
{
    const CheckSeam& seam = Seam();
    if (seam.starting)
        seam.starting();
    return seam.statement.isEmpty() ? QStringLiteral("PRAGMA quick_check") : seam.statement;
}

QString StoreFileCheck::QuickCheckFailure(const QString& detail)
{
    return QStringLiteral("完整性检查失败：%1").arg(detail);
}

StoreFileCheck::Verdict StoreFileCheck::Inspect(
    StoreConnection& connection, bool vouched, QString* reason)
{
    const QFileInfo file(connection.Path());
    if (!file.exists())
        return Verdict::Usable;
    if (!connection.Whole()) {
        if (!WholeFile::CutOff(connection.Path()))
            return Verdict::Incomplete;
        *reason = QStringLiteral("文件不完整：%1").arg(connection.CopyInProgress());
        return Verdict::Unusable;
    }
    if (file.size() == 0)
        return Verdict::Usable;
    if (!HasSqliteHeader(connection.Path())) {
        *reason = QStringLiteral("不是SQLite数据库");
        return Verdict::Unusable;
    }
    if (!connection.OpenQuietly())
        return Verdict::Usable; // reported by the operations that need it
    const QuickCheck quickCheck = QuickCheckOf(file.size(), vouched);
    const bool finished = connection.RunUntilStopRequested([&] {
        *reason = ColumnProblem(connection.Database());
        if (reason->isEmpty())
            *reason = InsertProblem(connection.Database());
        if (reason->isEmpty() && quickCheck == QuickCheck::Here)
            *reason = QuickCheckProblem(connection.Database());
    });
    connection.Close();
    if (!finished) {
        // Whatever an interrupted check saw says nothing about the file.
        reason->clear();
        return Verdict::Interrupted;
    }
    if (!reason->isEmpty())
        return Verdict::Unusable;
    return quickCheck == QuickCheck::Elsewhere ? Verdict::QuickCheckDue : Verdict::Usable;
}

bool StoreFileCheck::HasSqliteHeader(const QString& path)
{
    QFile file(path);
    constexpr int HeaderStart = 16;
    return !file.open(QIODevice::ReadOnly) || WholeFile::StartsAsSqlite(file.read(HeaderStart));
}

QString StoreFileCheck::ColumnProblem(QSqlDatabase& db)
{
    for (const auto& table : RequiredColumns) {
        const QString problem = TableProblem(db, table.first, table.second);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

QString StoreFileCheck::InsertProblem(QSqlDatabase& db)
{
    const QStringList tables = db.tables();
    if (!StoreSql::Run(db, QStringLiteral("BEGIN")))
        return QString();
    QString problem;
    for (StoreTable table : { StoreTable::Stats, StoreTable::Items }) {
        if (!tables.contains(TableName(table)))
            continue;
        QSqlQuery query(db);
        if (!StoreSql::Exec(query, InsertStatement(table), TrialValues(table))
            && Refused(db, query.lastError())) {
            problem = RefusalReason(table, query.lastError().text());
            break;
        }
    }
    StoreSql::Run(db, QStringLiteral("ROLLBACK"));
    return problem;
}

QString StoreFileCheck::RefusalReason(StoreTable table, const QString& error)
{
    return QStringLiteral("表%1无法写入：%2").arg(TableName(table), error);
}

QString StoreFileCheck::SetAside(const QString& path, const QString& reason)
{
    const QString aside
        = QStringLiteral("%1.unusable-%2")
              .arg(path, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")));
    // Qt does not overwrite an existing file here, so a second rename to the same name within one
    // second fails and returns an empty name.
    if (!QFile::rename(path, aside)) {
        qCritical().noquote() << QStringLiteral("数据库文件%1无法使用（%2），也无法改名为%3。")
                                     .arg(path, reason, aside);
        return QString();
    }
    // The journals take the same new stem, so SQLite still finds them beside the renamed file and
    // not beside the new one. Those that don't exist just fail to rename.
    for (const char* journal : { "-wal", "-shm", "-journal" })
        QFile::rename(path + QLatin1String(journal), aside + QLatin1String(journal));
    qCritical().noquote() << QStringLiteral(
        "数据库文件%1无法使用（%2），已改名为%3保存，并新建数据库文件。")
                                 .arg(path, reason, aside);
    return aside;
}

} // namespace kestro
