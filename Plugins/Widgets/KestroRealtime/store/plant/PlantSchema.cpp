#include "PlantSchema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace kestro {

namespace {

// pg_advisory_xact_lock key of the schema's creation: "kestro" in ASCII.
constexpr qint64 SchemaLockKey = 0x6b657374726f;

// Order counts: the schema comes before its tables and a table before its index. The row tables'
// primary keys contain "at" because PostgreSQL requires the partition column in them. The hour
// indexes are needed because the primary keys start with line and model. A server that already
// stores a version never runs this list again, so an edit here does not reach it.
const QStringList CreateStatements {
    QStringLiteral("CREATE SCHEMA IF NOT EXISTS kestro"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS kestro.schema_info(version integer NOT NULL)"),
    // A row is its line and its key; "at" is the key's time, which the
    // month partitions split by.
    QStringLiteral("CREATE TABLE IF NOT EXISTS kestro.stats_rows(line text NOT NULL,"
                   "key text NOT NULL,at timestamp NOT NULL,prj_name text NOT NULL,"
                   "total bigint NOT NULL,ng bigint NOT NULL,ok bigint NOT NULL,"
                   "cam_data text NOT NULL,detect_item text NOT NULL,"
                   "PRIMARY KEY(line,at,key)) PARTITION BY RANGE(at)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS kestro.item_rows(line text NOT NULL,"
                   "key text NOT NULL,at timestamp NOT NULL,prj_name text NOT NULL,"
                   "detect_item text NOT NULL,"
                   "PRIMARY KEY(line,at,key)) PARTITION BY RANGE(at)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS kestro.hour_stats(line text NOT NULL,"
                   "prj_name text NOT NULL,hour timestamp NOT NULL,rows bigint NOT NULL,"
                   "total bigint NOT NULL,ng bigint NOT NULL,ok bigint NOT NULL,"
                   "first_key text NOT NULL,last_key text NOT NULL,"
                   "PRIMARY KEY(line,prj_name,hour))"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS hour_stats_hour ON kestro.hour_stats(hour)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS kestro.hour_cams(line text NOT NULL,"
                   "prj_name text NOT NULL,hour timestamp NOT NULL,cam integer NOT NULL,"
                   "total bigint NOT NULL,ng bigint NOT NULL,ok bigint NOT NULL,"
                   "PRIMARY KEY(line,prj_name,hour,cam))"),
    // Plant finds look up an edge hour of every line at once.
    QStringLiteral("CREATE INDEX IF NOT EXISTS hour_cams_hour ON kestro.hour_cams(hour)"),
    // object_rows counts the rows whose text was a JSON object: without one
    // a model keeps no item tallies, as on the line.
    QStringLiteral("CREATE TABLE IF NOT EXISTS kestro.hour_item_rows(line text NOT NULL,"
                   "prj_name text NOT NULL,hour timestamp NOT NULL,rows bigint NOT NULL,"
                   "object_rows bigint NOT NULL,PRIMARY KEY(line,prj_name,hour))"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS hour_item_rows_hour ON kestro.hour_item_rows(hour)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS kestro.hour_items(line text NOT NULL,"
                   "prj_name text NOT NULL,hour timestamp NOT NULL,station integer NOT NULL,"
                   "item text NOT NULL,count bigint NOT NULL,"
                   "PRIMARY KEY(line,prj_name,hour,station,item))"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS hour_items_hour ON kestro.hour_items(hour)"),
    // The clears of a model each line made, by the id the line gave it, so
    // a clear sent twice deletes rows only once.
    QStringLiteral("CREATE TABLE IF NOT EXISTS kestro.line_clears(line text NOT NULL,"
                   "id text NOT NULL,prj_name text NOT NULL,"
                   "cleared_at timestamptz NOT NULL DEFAULT now(),PRIMARY KEY(line,id))"),
};

bool Run(QSqlQuery& query, const QString& sql, QString* error)
{
    if (query.exec(sql))
        return true;
    *error = query.lastError().text();
    return false;
}

// to_regclass gives null for a missing table where a plain select would fail. That matters inside
// Ensure's transaction, since PostgreSQL refuses further statements after an error.
bool SchemaExists(QSqlDatabase& db, bool* exists, QString* error)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"));
    query.addBindValue(QStringLiteral("kestro.schema_info"));
    if (!query.exec() || !query.next()) {
        *error = query.lastError().text();
        return false;
    }
    *exists = query.value(0).toBool();
    return true;
}

// Must run inside the caller's transaction: PostgreSQL rolls back table creation too, so a failure
// halfway leaves nothing behind.
bool CreateAll(QSqlDatabase& db, QString* error)
{
    QSqlQuery query(db);
    for (const QString& statement : CreateStatements) {
        if (!Run(query, statement, error))
            return false;
    }
    query.prepare(QStringLiteral("INSERT INTO kestro.schema_info(version) VALUES(?)"));
    query.addBindValue(PlantSchema::Version);
    if (!query.exec()) {
        *error = query.lastError().text();
        return false;
    }
    return true;
}

// For March 2024 and stats_rows this gives "kestro.stats_rows_2024_03". EnsureMonth and
// MonthExists both build names here, so they agree on what to look for.
QString PartitionName(const QString& table, const QDate& month)
{
    return QStringLiteral("kestro.%1_%2").arg(table, month.toString(QStringLiteral("yyyy_MM")));
}

} // namespace

const QStringList& PlantSchema::Statements()
{
    return CreateStatements;
}

// Zero stands for no schema, for a version table without rows and for a failed read. The error
// text separates the last from the others, so it must be empty on entry.
int PlantSchema::StoredVersion(QSqlDatabase& db, QString* error)
{
    bool exists = false;
    if (!SchemaExists(db, &exists, error) || !exists)
        return 0;
    QSqlQuery query(db);
    if (!Run(query, QStringLiteral("SELECT max(version) FROM kestro.schema_info"), error)
        || !query.next())
        return 0;
    return query.value(0).toInt();
}

PlantSchema::State PlantSchema::Ensure(QSqlDatabase& db, QString* error)
{
    int version = StoredVersion(db, error);
    if (version == Version)
        return State::Ready;
    if (!error->isEmpty())
        return State::Failed;
    // The first look took no lock, so another client may be creating the schema at this moment.
    if (version == 0) {
        if (!db.transaction()) {
            *error = db.lastError().text();
            return State::Failed;
        }
        QSqlQuery lock(db);
        lock.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
        lock.addBindValue(SchemaLockKey);
        bool created = lock.exec();
        if (!created)
            *error = lock.lastError().text();
        // Read again once the lock is held: if two clients both saw 0, the second waits here until
        // the first commits, then finds its version and creates nothing.
        version = created ? StoredVersion(db, error) : 0;
        if (created && version == 0)
            created = CreateAll(db, error);
        // Ending the transaction also releases the lock. A failed commit has left no text yet, so
        // it is fetched before the rollback can replace it.
        if (!created || !db.commit()) {
            if (error->isEmpty())
                *error = db.lastError().text();
            db.rollback();
            return State::Failed;
        }
        // Still 0 means this call did the creating. Otherwise the version another client stored is
        // kept, and it may differ from ours.
        version = version == 0 ? Version : version;
    }
    return version == Version ? State::Ready : State::OtherVersion;
}

// Takes a date anywhere in the month and makes both partitions or neither.
bool PlantSchema::EnsureMonth(QSqlDatabase& db, const QDate& month, QString* error)
{
    const QDate first(month.year(), month.month(), 1);
    const QString from = first.toString(Qt::ISODate);
    // The upper bound is exclusive in PostgreSQL, so months meet without gap or overlap: December
    // 2024 runs from 2024-12-01 to 2025-01-01.
    const QString to = first.addMonths(1).toString(Qt::ISODate);
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    QSqlQuery query(db);
    // Shares the lock with schema creation, so clients that need the same new month make it one
    // after another.
    query.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
    query.addBindValue(SchemaLockKey);
    bool made = query.exec();
    if (!made)
        *error = query.lastError().text();
    // Partition bounds cannot be bound values; both are dates this code formats.
    for (const QString& table : { QStringLiteral("stats_rows"), QStringLiteral("item_rows") }) {
        const QString sql = QStringLiteral(
            "CREATE TABLE IF NOT EXISTS %1 PARTITION OF kestro.%2 FOR VALUES FROM ('%3') TO ('%4')")
                                .arg(PartitionName(table, first), table, from, to);
        // After a failure the remaining statement is skipped, which keeps the first error text.
        made = made && Run(query, sql, error);
    }
    if (made && db.commit())
        return true;
    if (error->isEmpty())
        *error = db.lastError().text();
    db.rollback();
    return false;
}

// The return value says whether the question could be answered, and exists holds the answer. One
// partition of the two is not enough, since both row tables need theirs. It takes no lock and
// creates nothing.
bool PlantSchema::MonthExists(QSqlDatabase& db, const QDate& month, bool* exists, QString* error)
{
    const QDate first(month.year(), month.month(), 1);
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("SELECT to_regclass(?) IS NOT NULL AND to_regclass(?) IS NOT NULL"));
    query.addBindValue(PartitionName(QStringLiteral("stats_rows"), first));
    query.addBindValue(PartitionName(QStringLiteral("item_rows"), first));
    if (!query.exec() || !query.next()) {
        *error = query.lastError().text();
        return false;
    }
    *exists = query.value(0).toBool();
    return true;
}

} // namespace kestro
