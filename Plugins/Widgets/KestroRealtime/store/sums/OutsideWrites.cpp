#include "OutsideWrites.h"

#include "StoreKeys.h"
#include "StoreSql.h"

#include <QSqlQuery>

namespace kestro {

namespace {

const QString LogTable = QStringLiteral("KESTRO_SUM_TOUCHED");
// The mark of a change to the sums or their records: every hour is verified.
const QString SumsMark = QStringLiteral("*");
// The store's own tables whose foreign change calls for a whole pass.
const QStringList OwnTables { QStringLiteral("KESTRO_SUM_STATE"),
    QStringLiteral("KESTRO_SUM_STATS"), QStringLiteral("KESTRO_SUM_CAM"),
    QStringLiteral("KESTRO_SUM_ITEMROWS"), QStringLiteral("KESTRO_SUM_RAWHOUR"),
    QStringLiteral("KESTRO_SUM_PRINT") };
const QStringList Events { QStringLiteral("INSERT"), QStringLiteral("UPDATE"),
    QStringLiteral("DELETE") };

QString Trigger(const QString& table, const QString& event, const QString& logged)
{
    return QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS KESTRO_WATCH_%1_%2 AFTER %2 ON %1 BEGIN %3 END")
        .arg(table, event, logged);
}

// Without a conflict clause of its own, which the statement that fires the
// trigger would override.
QString LogEntry(const QString& table, const QString& hour)
{
    return QStringLiteral("INSERT INTO %1 SELECT '%2',%3 WHERE NOT EXISTS(SELECT 1 FROM %1 WHERE "
                          "tbl='%2' AND hour=%3);")
        .arg(LogTable, table, hour);
}

QString LogHour(const QString& table, const char* row)
{
    return LogEntry(table, StoreKeys::HourOf(QStringLiteral("%1.time").arg(QLatin1String(row))));
}

QStringList RowTriggers(const QString& table)
{
    return { Trigger(table, Events.at(0), LogHour(table, "NEW")),
        Trigger(table, Events.at(1), LogHour(table, "OLD") + LogHour(table, "NEW")),
        Trigger(table, Events.at(2), LogHour(table, "OLD")) };
}

} // namespace

QStringList OutsideWrites::Schema()
{
    QStringList statements {
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1(tbl TEXT NOT NULL,hour TEXT NOT NULL,"
                       "PRIMARY KEY(tbl,hour)) WITHOUT ROWID")
            .arg(LogTable),
    };
    const QString logSums = LogEntry(SumsMark, QStringLiteral("'%1'").arg(SumsMark));
    for (const QString& table : OwnTables) {
        for (const QString& event : Events)
            statements << Trigger(table, event, logSums);
    }
    return statements;
}

bool OutsideWrites::Watch(QSqlDatabase& db)
{
    const QStringList tables = db.tables();
    if (!tables.contains(LogTable))
        return true;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='trigger' AND "
                                   "name LIKE 'KESTRO_WATCH_TBL_%'"))
        || !query.next())
        return false;
    int expected = 0;
    for (const StoreTable table : { StoreTable::Stats, StoreTable::Items })
        expected += tables.contains(TableName(table)) ? Events.size() : 0;
    if (query.value(0).toInt() == expected)
        return true;
    for (const StoreTable table : { StoreTable::Stats, StoreTable::Items }) {
        if (!tables.contains(TableName(table)))
            continue;
        for (const QString& statement : RowTriggers(TableName(table))) {
            if (!StoreSql::Run(db, statement))
                return false;
        }
    }
    return true;
}

bool OutsideWrites::Ensure(QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE (type='table' AND "
                                   "name='%1') OR (type='trigger' AND name LIKE 'KESTRO_WATCH_%')")
                        .arg(LogTable))
        || !query.next())
        return false;
    const QStringList tables = db.tables();
    int expected = 1 + OwnTables.size() * Events.size();
    for (const StoreTable table : { StoreTable::Stats, StoreTable::Items })
        expected += tables.contains(TableName(table)) ? Events.size() : 0;
    if (query.value(0).toInt() == expected)
        return true;
    for (const QString& statement : Schema()) {
        if (!StoreSql::Run(db, statement))
            return false;
    }
    return Watch(db);
}

void OutsideWrites::Repair(QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='trigger' "
                                   "AND name LIKE 'KESTRO_WATCH_%') AND NOT EXISTS(SELECT 1 FROM "
                                   "sqlite_master WHERE type='table' AND name='%1')")
                        .arg(LogTable))
        || !query.next() || !query.value(0).toBool())
        return;
    StoreSql::Run(db, Schema().first());
}

OutsideWrites::Entries OutsideWrites::Logged(QSqlDatabase& db)
{
    Entries entries;
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("SELECT tbl,CAST(hour AS BLOB) FROM %1").arg(LogTable))) {
        while (query.next())
            entries.insert({ query.value(0).toString(), query.value(1).toByteArray() });
    }
    return entries;
}

bool OutsideWrites::ForgetOwn(QSqlDatabase& db, const Entries& before)
{
    // The transaction holds the write lock: nobody else logged meanwhile.
    const Entries now = Logged(db);
    QSqlQuery query(db);
    for (const auto& entry : now) {
        if (!before.contains(entry)
            && !StoreSql::Exec(query,
                QStringLiteral("DELETE FROM %1 WHERE tbl=? AND hour=CAST(? AS TEXT)").arg(LogTable),
                { entry.first, StoreKeys::Bytes(entry.second) }))
            return false;
    }
    return true;
}

std::optional<bool> OutsideWrites::AnyLogged(QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT EXISTS(SELECT 1 FROM %1)").arg(LogTable))
        || !query.next())
        return std::nullopt;
    return query.value(0).toBool();
}

bool OutsideWrites::ForgetHour(QSqlDatabase& db, StoreTable table, const QByteArray& hour)
{
    QSqlQuery query(db);
    return StoreSql::Exec(query,
        QStringLiteral("DELETE FROM %1 WHERE tbl=? AND hour=CAST(? AS TEXT)").arg(LogTable),
        { TableName(table), StoreKeys::Bytes(hour) });
}

bool OutsideWrites::ForgetSums(QSqlDatabase& db)
{
    QSqlQuery query(db);
    return StoreSql::Exec(
        query, QStringLiteral("DELETE FROM %1 WHERE tbl=?").arg(LogTable), { SumsMark });
}

std::optional<qint64> OutsideWrites::SchemaVersion(QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA schema_version")) || !query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

} // namespace kestro
