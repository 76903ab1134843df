#include "PlantWriter.h"

#include <QSqlDatabase>
#include <QVariant>

namespace kestro {

namespace {

// Keys compare as bytes, as on the line, whatever the server's collation.
const QString StatsStatement = QStringLiteral(
    "WITH ins AS (INSERT INTO kestro.stats_rows(line,key,at,prj_name,total,ng,ok,cam_data,"
    "detect_item) VALUES(CAST(? AS text),CAST(? AS text),CAST(? AS timestamp),CAST(? AS text),"
    "CAST(? AS bigint),CAST(? AS bigint),CAST(? AS bigint),CAST(? AS text),'') "
    "ON CONFLICT DO NOTHING RETURNING line,prj_name,date_trunc('hour',at) AS hour,key,total,ng,ok),"
    "hs AS (INSERT INTO kestro.hour_stats(line,prj_name,hour,rows,total,ng,ok,first_key,last_key) "
    "SELECT line,prj_name,hour,1,total,ng,ok,key,key FROM ins "
    "ON CONFLICT(line,prj_name,hour) DO UPDATE SET rows=hour_stats.rows+1,"
    "total=hour_stats.total+excluded.total,ng=hour_stats.ng+excluded.ng,"
    "ok=hour_stats.ok+excluded.ok,"
    "first_key=LEAST(hour_stats.first_key COLLATE \"C\",excluded.first_key COLLATE \"C\"),"
    "last_key=GREATEST(hour_stats.last_key COLLATE \"C\",excluded.last_key COLLATE \"C\")) "
    "INSERT INTO kestro.hour_cams(line,prj_name,hour,cam,total,ng,ok) "
    "SELECT ins.line,ins.prj_name,ins.hour,c.cam,c.total,c.ng,c.ok FROM ins,"
    "json_to_recordset(CAST(? AS json)) AS c(cam integer,total bigint,ng bigint,ok bigint) "
    "ON CONFLICT(line,prj_name,hour,cam) DO UPDATE SET total=hour_cams.total+excluded.total,"
    "ng=hour_cams.ng+excluded.ng,ok=hour_cams.ok+excluded.ok");

// Both sums read from ins, which returns a row only when the insert was new, so a repeated row
// adds nothing. A new row adds 1 to rows, its 0 or 1 to object_rows, and each element of the JSON
// to its own station and item: a stored count of 3 and an incoming 2 give 5. One element per
// station and item is required, since PostgreSQL refuses to update the same row twice in one ON
// CONFLICT statement.
const QString ItemsStatement = QStringLiteral(
    "WITH ins AS (INSERT INTO kestro.item_rows(line,key,at,prj_name,detect_item) "
    "VALUES(CAST(? AS text),CAST(? AS text),CAST(? AS timestamp),CAST(? AS text),"
    "CAST(? AS text)) ON CONFLICT DO NOTHING "
    "RETURNING line,prj_name,date_trunc('hour',at) AS hour),"
    "hr AS (INSERT INTO kestro.hour_item_rows(line,prj_name,hour,rows,object_rows) "
    "SELECT line,prj_name,hour,1,CAST(? AS bigint) FROM ins "
    "ON CONFLICT(line,prj_name,hour) DO UPDATE SET rows=hour_item_rows.rows+1,"
    "object_rows=hour_item_rows.object_rows+excluded.object_rows) "
    "INSERT INTO kestro.hour_items(line,prj_name,hour,station,item,count) "
    "SELECT ins.line,ins.prj_name,ins.hour,t.station,t.item,t.count FROM ins,"
    "json_to_recordset(CAST(? AS json)) AS t(station integer,item text,count bigint) "
    "ON CONFLICT(line,prj_name,hour,station,item) DO UPDATE SET "
    "count=hour_items.count+excluded.count");

// A clear deletes only when its id is new: sent again, it leaves the rows
// shipped after it alone.
const QString ClearStatement = QStringLiteral(
    "WITH c AS (INSERT INTO kestro.line_clears(line,id,prj_name) "
    "VALUES(CAST(? AS text),CAST(? AS text),CAST(? AS text)) ON CONFLICT DO NOTHING "
    "RETURNING line,prj_name),"
    "d1 AS (DELETE FROM kestro.stats_rows r USING c WHERE r.line=c.line AND r.prj_name=c.prj_name),"
    "d2 AS (DELETE FROM kestro.item_rows r USING c WHERE r.line=c.line AND r.prj_name=c.prj_name),"
    "d3 AS (DELETE FROM kestro.hour_stats r USING c WHERE r.line=c.line AND r.prj_name=c.prj_name),"
    "d4 AS (DELETE FROM kestro.hour_cams r USING c WHERE r.line=c.line AND r.prj_name=c.prj_name),"
    "d5 AS (DELETE FROM kestro.hour_item_rows r USING c "
    "WHERE r.line=c.line AND r.prj_name=c.prj_name) "
    "DELETE FROM kestro.hour_items r USING c WHERE r.line=c.line AND r.prj_name=c.prj_name");

// Values are bound by position, so the list must follow the order of the question marks in the
// statement. *error is written only on failure.
bool Run(QSqlQuery& query, const QVariantList& values, QSqlError* error)
{
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (query.exec())
        return true;
    *error = query.lastError();
    return false;
}

// Table and rowid are compared together, because the two local tables number their rows
// separately.
bool Skipped(const QVector<ForwardRejected>& skip, const ForwardBatch& row)
{
    return std::any_of(skip.cbegin(), skip.cend(), [&row](const ForwardRejected& rejected) {
        return rejected.table == row.table && rejected.rowid == row.rowid;
    });
}

} // namespace

// Holds a reference to the caller's QSqlDatabase, not a copy, so that object must outlive the
// writer.
PlantWriter::PlantWriter(QSqlDatabase& db, QString line)
    : db(db)
    , line(std::move(line))
{
}

PlantWriter::~PlantWriter() = default;

bool PlantWriter::IsRejection(const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    // The length test keeps out the empty code of a lost connection. For example 22003, a number
    // out of range, blames the row, while 40P01, a deadlock, and 42501, a missing privilege, do
    // not.
    return code.size() == 5
        && (code.startsWith(QLatin1String("22")) || code.startsWith(QLatin1String("23"))
            || code.startsWith(QLatin1String("54")));
}

QString PlantWriter::Reason(const QSqlError& error)
{
    // Only the first line is kept, without its severity: "ERROR:  integer out of range" with code
    // 22003 becomes "integer out of range（22003）". A code without a text still gives an empty
    // answer, which PlantForwarder's ErrorText replaces with the Qt error.
    QString text = error.databaseText().section(QLatin1Char('\n'), 0, 0).trimmed();
    for (const QLatin1String prefix : { QLatin1String("ERROR:"), QLatin1String("FATAL:") }) {
        if (text.startsWith(prefix))
            text = text.mid(prefix.size()).trimmed();
    }
    const QString code = error.nativeErrorCode();
    if (!text.isEmpty() && !code.isEmpty())
        text += QStringLiteral("（%1）").arg(code);
    return text;
}

bool PlantWriter::Prepare(QSqlError* error)
{
    // The server looks up the table names while preparing, so the schema must exist by now;
    // PlantForwarder gets here only after PlantSchema::Ensure has answered Ready. The first
    // statement that fails ends the preparation.
    const auto prepare = [this, error](std::unique_ptr<QSqlQuery>& query, const QString& sql) {
        query = std::make_unique<QSqlQuery>(db);
        if (query->prepare(sql))
            return true;
        *error = query->lastError();
        return false;
    };
    return prepare(stats, StatsStatement) && prepare(items, ItemsStatement)
        && prepare(clears, ClearStatement);
}

bool PlantWriter::WriteRow(const ForwardBatch& row, QSqlError* error)
{
    if (row.table == StoreTable::Stats)
        return Run(*stats,
            { line, row.key, row.key, row.prjName, row.counts.total, row.counts.ng, row.counts.ok,
                row.text, row.parts },
            error);
    return Run(*items,
        { line, row.key, row.key, row.prjName, row.text, row.objectRow ? 1 : 0, row.parts }, error);
}

bool PlantWriter::WriteClear(const ForwardClear& clear, QSqlError* error)
{
    return Run(*clears, { line, clear.id, clear.prjName }, error);
}

PlantWriter::Attempt PlantWriter::Try(const ForwardChunk& chunk,
    const QVector<ForwardRejected>& skip, ForwardRejected* refused, QSqlError* error)
{
    if (!db.isOpen() || !db.transaction()) {
        *error = db.lastError();
        return Attempt::Failed;
    }
    for (const ForwardBatch& row : chunk.rows) {
        if (Skipped(skip, row) || WriteRow(row, error))
            continue;
        // After a failed statement PostgreSQL refuses everything else in the transaction, so the
        // rows written before this one are undone too. *error was filled before the rollback and
        // still describes the row.
        Rollback();
        if (!IsRejection(*error))
            return Attempt::Failed;
        *refused = { row.table, row.rowid, row.key, row.prjName, Reason(*error) };
        return Attempt::Rejected;
    }
    // A seq of 0 means the chunk carries no clear. The clear runs last because it also deletes its
    // project's rows from this same chunk. An error here belongs to no row, so it is Failed
    // whatever its code.
    if (chunk.clear.seq != 0 && !WriteClear(chunk.clear, error)) {
        Rollback();
        return Attempt::Failed;
    }
    // If the connection goes during the commit, the server may have kept the chunk all the same.
    // Failed has it sent again, and the rows already there are then not counted twice.
    if (db.isOpen() && db.commit())
        return Attempt::Done;
    *error = db.lastError();
    Rollback();
    return Attempt::Failed;
}

// A connection the server dropped is closed by the driver already.
void PlantWriter::Rollback()
{
    if (db.isOpen())
        db.rollback();
}

// A refused row is rare: the chunk is tried again without it rather than
// paying a savepoint for every row.
PlantWriter::Outcome PlantWriter::Write(
    const ForwardChunk& chunk, QVector<ForwardRejected>* rejected, QSqlError* error)
{
    // Each Rejected adds a row that the next pass skips, so n rows take at most n + 1 passes: 200
    // rows with two refused commit 198 on the third. Rows already in *rejected are skipped from
    // the first pass, so the caller should hand over an empty list.
    for (;;) {
        ForwardRejected refused;
        switch (Try(chunk, *rejected, &refused, error)) {
        case Attempt::Done:
            return Outcome::Committed;
        case Attempt::Failed:
            return Outcome::Wait;
        case Attempt::Rejected:
            rejected->append(refused);
            break;
        }
    }
}

} // namespace kestro
