#include "ForwardState.h"

#include "StoreSql.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

namespace kestro {

const QString ForwardState::PositionTable = QStringLiteral("KESTRO_FWD_POSITION");
const QString ForwardState::ClearTable = QStringLiteral("KESTRO_FWD_CLEAR");
const QString ForwardState::AsideTable = QStringLiteral("KESTRO_FWD_ASIDE");

namespace {

// Each statement can run again on a file that already has the tables: IF NOT EXISTS and OR IGNORE
// leave the stored positions as they are. The two position rows have to be seeded here, because
// SetPosition and NoteClear only UPDATE and would change nothing without them.
const QStringList Schema {
    QStringLiteral("CREATE TABLE IF NOT EXISTS KESTRO_FWD_POSITION(tbl TEXT PRIMARY KEY,"
                   "position INTEGER NOT NULL) WITHOUT ROWID"),
    QStringLiteral("INSERT OR IGNORE INTO KESTRO_FWD_POSITION VALUES('TBL_STATS',0),"
                   "('TBL_ITEM',0)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS KESTRO_FWD_CLEAR(seq INTEGER PRIMARY KEY,"
                   "id TEXT NOT NULL,prjName TEXT NOT NULL,statsAfter INTEGER NOT NULL,"
                   "itemsAfter INTEGER NOT NULL,clearedAt TEXT NOT NULL)"),
    // Rows the server refused, with its reason; they stay in the history.
    QStringLiteral("CREATE TABLE IF NOT EXISTS KESTRO_FWD_ASIDE(tbl TEXT NOT NULL,"
                   "rowNumber INTEGER NOT NULL,time TEXT,prjName TEXT,reason TEXT NOT NULL,"
                   "setAsideAt TEXT NOT NULL,PRIMARY KEY(tbl,rowNumber)) WITHOUT ROWID"),
};

QString Now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

bool SetPosition(QSqlQuery& query, StoreTable table, qint64 position)
{
    return StoreSql::Exec(query,
        QStringLiteral("UPDATE KESTRO_FWD_POSITION SET position=? WHERE tbl=?"),
        { position, TableName(table) });
}

} // namespace

bool ForwardState::Present(QSqlDatabase& db)
{
    // All three tables are required, so a file where Create stopped partway counts as not present.
    const QStringList tables = db.tables();
    return tables.contains(PositionTable) && tables.contains(ClearTable)
        && tables.contains(AsideTable);
}

bool ForwardState::Create(QSqlDatabase& db)
{
    for (const QString& statement : Schema) {
        if (!StoreSql::Run(db, statement))
            return false;
    }
    return true;
}

bool ForwardState::Read(QSqlDatabase& db, Positions* positions)
{
    QSqlQuery query(db);
    if (!StoreSql::Exec(query, QStringLiteral("SELECT tbl,position FROM KESTRO_FWD_POSITION")))
        return false;
    // A name other than the stats table's is taken for the items table, which holds while the
    // schema seeds just these two rows. A table without a row leaves the caller's value untouched.
    while (query.next()) {
        const qint64 position = query.value(1).toLongLong();
        if (query.value(0).toString() == TableName(StoreTable::Stats))
            positions->stats = position;
        else
            positions->items = position;
    }
    return true;
}

bool ForwardState::NextClear(QSqlDatabase& db, qint64 afterSeq, std::optional<Clear>* clear)
{
    QSqlQuery query(db);
    if (!StoreSql::Exec(query,
            QStringLiteral("SELECT seq,id,prjName,statsAfter,itemsAfter FROM KESTRO_FWD_CLEAR "
                           "WHERE seq>? ORDER BY seq LIMIT 1"),
            { afterSeq }))
        return false;
    // True with *clear empty means that no clear waits after afterSeq; false means the query
    // failed and *clear was not touched. Passing the seq of the clear just read walks the queue.
    clear->reset();
    if (query.next())
        *clear = Clear { { query.value(0).toLongLong(), query.value(1).toString(),
                             query.value(2).toString() },
            { query.value(3).toLongLong(), query.value(4).toLongLong() } };
    return true;
}

bool ForwardState::LastRowids(QSqlDatabase& db, Positions* last)
{
    QSqlQuery query(db);
    // max() over an empty table gives NULL, which ifnull turns into 0, the position before the
    // first row.
    if (!StoreSql::Exec(query,
            QStringLiteral("SELECT (SELECT ifnull(max(rowid),0) FROM TBL_STATS),"
                           "(SELECT ifnull(max(rowid),0) FROM TBL_ITEM)"))
        || !query.next())
        return false;
    last->stats = query.value(0).toLongLong();
    last->items = query.value(1).toLongLong();
    return true;
}

bool ForwardState::NoteClear(QSqlDatabase& db, const QString& prj, Positions* after)
{
    QSqlQuery query(db);
    // LastRowids goes first because both statements bind what it puts in *after. With a position
    // of 120 and a last rowid of 80 left by the deletes, min gives 80, so the next row, 81, still
    // gets shipped. A position of 50 stays 50, as rows 51 to 80 have yet to go.
    return LastRowids(db, after)
        && StoreSql::Exec(query,
            QStringLiteral("UPDATE KESTRO_FWD_POSITION SET position=min(position,CASE tbl WHEN "
                           "'TBL_STATS' THEN ? ELSE ? END)"),
            { after->stats, after->items })
        && StoreSql::Exec(query,
            QStringLiteral("INSERT INTO KESTRO_FWD_CLEAR(id,prjName,statsAfter,itemsAfter,"
                           "clearedAt) VALUES(?,?,?,?,?)"),
            { QUuid::createUuid().toString(QUuid::WithoutBraces), prj, after->stats, after->items,
                Now() });
}

bool ForwardState::Record(QSqlDatabase& db, const Positions& positions,
    const QVector<ForwardRejected>& rejected, const QVector<qint64>& clearsSent)
{
    QSqlQuery query(db);
    // IMMEDIATE takes the write lock at the start, so a lock held by another connection shows here
    // and not halfway through the updates.
    bool ok = query.exec(QStringLiteral("BEGIN IMMEDIATE"))
        && SetPosition(query, StoreTable::Stats, positions.stats)
        && SetPosition(query, StoreTable::Items, positions.items);
    const QString when = Now();
    for (const ForwardRejected& row : rejected) {
        // Once ok is false the remaining rows run no statement. OR REPLACE lets a row number that
        // is already set aside take the new reason; a plain INSERT would fail on the primary key
        // and undo the positions as well.
        ok = ok
            && StoreSql::Exec(query,
                QStringLiteral("INSERT OR REPLACE INTO KESTRO_FWD_ASIDE VALUES(?,?,?,?,?,?)"),
                { TableName(row.table), row.rowid, row.key, row.prjName, row.reason, when });
    }
    for (const qint64 seq : clearsSent)
        ok = ok
            && StoreSql::Exec(
                query, QStringLiteral("DELETE FROM KESTRO_FWD_CLEAR WHERE seq=?"), { seq });
    if (ok && query.exec(QStringLiteral("COMMIT")))
        return true;
    // A failed COMMIT lands here too, since SQLite can leave the transaction open when the file is
    // busy. The rollback's own result does not matter, as the answer is false either way.
    query.finish();
    StoreSql::Run(db, QStringLiteral("ROLLBACK"));
    return false;
}

} // namespace kestro
