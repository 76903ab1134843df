#include "KeptSums.h"

#include "HourlySums.h"
#include "StoreKeys.h"
#include "StoreSql.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

namespace kestro {

// Schema spells these names out again, so a rename must change both and keep the prefix that Owns
// tests.
const QString KeptSums::Stats = QStringLiteral("KESTRO_SUM_KEPT_STATS");
const QString KeptSums::Cams = QStringLiteral("KESTRO_SUM_KEPT_CAM");
const QString KeptSums::Items = QStringLiteral("KESTRO_SUM_KEPT_ITEMROWS");

namespace {

// Spelled out: the layout of the live sums at SchemaVersion 4. A later layout
// of the live sums must copy into these columns, never drop them.
const QStringList Schema {
    QStringLiteral("CREATE TABLE IF NOT EXISTS KESTRO_SUM_KEPT_STATS(hour TEXT NOT NULL,"
                   "prjName TEXT NOT NULL,rows INTEGER NOT NULL,firstTime TEXT NOT NULL,"
                   "lastTime TEXT NOT NULL,total INTEGER NOT NULL,ng INTEGER NOT NULL,"
                   "ok INTEGER NOT NULL,PRIMARY KEY(hour,prjName)) WITHOUT ROWID"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS KESTRO_SUM_KEPT_CAM(hour TEXT NOT NULL,"
                   "prjName TEXT NOT NULL,camID INTEGER NOT NULL,total INTEGER NOT NULL,"
                   "ng INTEGER NOT NULL,ok INTEGER NOT NULL,PRIMARY KEY(hour,prjName,camID))"
                   " WITHOUT ROWID"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS KESTRO_SUM_KEPT_ITEMROWS(hour TEXT NOT NULL,"
                   "prjName TEXT NOT NULL,rows INTEGER NOT NULL,objectRows INTEGER NOT NULL,"
                   "firstTime TEXT NOT NULL,lastTime TEXT NOT NULL,items BLOB NOT NULL,"
                   "PRIMARY KEY(prjName,hour)) WITHOUT ROWID"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS KESTRO_SUM_KEPT_ITEMROWS_HOUR ON "
                   "KESTRO_SUM_KEPT_ITEMROWS(hour)"),
};

// SELECT * pairs columns by position, not by name, so live and kept tables must list theirs in the
// same order. The CAST matters because SQLite never finds a blob equal to a text.
QStringList Copies(StoreTable table)
{
    if (table == StoreTable::Stats)
        return { QStringLiteral("INSERT INTO %1 SELECT * FROM %2 WHERE hour=CAST(? AS TEXT)")
                     .arg(KeptSums::Stats, HourlySums::Stats),
            QStringLiteral("INSERT INTO %1 SELECT * FROM %2 WHERE hour=CAST(? AS TEXT)")
                .arg(KeptSums::Cams, HourlySums::Cams) };
    return { QStringLiteral("INSERT INTO %1 SELECT * FROM %2 WHERE hour=CAST(? AS TEXT)")
                 .arg(KeptSums::Items, HourlySums::ItemRows) };
}

} // namespace

bool KeptSums::Create(QSqlDatabase& db)
{
    for (const QString& statement : Schema) {
        if (!StoreSql::Run(db, statement))
            return false;
    }
    return true;
}

bool KeptSums::Owns(const QString& table)
{
    return table.startsWith(QLatin1String("KESTRO_SUM_KEPT_"));
}

bool KeptSums::Present(QSqlDatabase& db)
{
    return Present(db.tables());
}

bool KeptSums::Present(const QStringList& tables)
{
    return tables.contains(Stats) && tables.contains(Cams) && tables.contains(Items);
}

// The return value tells only whether the queries ran; the answer is in *kept, which means nothing
// after a failure.
bool KeptSums::Kept(QSqlDatabase& db, StoreTable table, const QByteArray& hour, bool* kept)
{
    // Any table of them: a copy into one that holds the hour already would fail.
    const QStringList tables
        = table == StoreTable::Stats ? QStringList { Stats, Cams } : QStringList { Items };
    *kept = false;
    QSqlQuery query(db);
    for (const QString& name : tables) {
        if (!StoreSql::Exec(query,
                QStringLiteral("SELECT 1 FROM %1 WHERE hour=CAST(? AS TEXT) LIMIT 1").arg(name),
                { StoreKeys::Bytes(hour) }))
            return false;
        *kept = *kept || query.next();
    }
    return true;
}

// A stats hour takes two copies: when the second fails the first is already inserted, and the
// caller must roll back.
bool KeptSums::Keep(QSqlDatabase& db, StoreTable table, const QByteArray& hour)
{
    QSqlQuery query(db);
    for (const QString& copy : Copies(table)) {
        if (!StoreSql::Exec(query, copy, { StoreKeys::Bytes(hour) }))
            return false;
    }
    return true;
}

bool KeptSums::DeleteModel(QSqlDatabase& db, const QString& prj)
{
    QSqlQuery query(db);
    // Only the item table's key leads with prjName; the other two lead with the hour, which this
    // condition does not give.
    for (const QString& kept : { Stats, Cams, Items }) {
        if (!StoreSql::Exec(
                query, QStringLiteral("DELETE FROM %1 WHERE prjName=?").arg(kept), { prj }))
            return false;
    }
    return true;
}

// Replaces what *values held, so a caller binds its further values around these four in the order
// of the placeholders.
QString KeptSums::Overlapping(const QString& start, const QString& end, QVariantList* values)
{
    // The hour bounds let SQLite walk the primary key; the spans decide.
    *values = { start, end, start, end };
    // An hour with keys from 08:10 to 08:50 is picked for 08:20 to 08:30, as 08:50 >= 08:20 and
    // 08:10 <= 08:30. For 08:55 to 09:30 its hour passes, but 08:50 < 08:55 drops it.
    return QStringLiteral("s.hour>=%1 AND s.hour<=%2 AND s.lastTime>=? AND s.firstTime<=?")
        .arg(StoreKeys::HourOf(QStringLiteral("?")), StoreKeys::HourOf(QStringLiteral("?")));
}

} // namespace kestro
