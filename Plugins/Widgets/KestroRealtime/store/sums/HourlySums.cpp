#include "HourlySums.h"

#include "HourPrints.h"

#include "CountColumns.h"
#include "HistorySums.h"
#include "ItemTallyBlob.h"
#include "KeptSums.h"
#include "KeySpan.h"
#include "OutsideWrites.h"
#include "RowSums.h"
#include "StoreKeys.h"
#include "StoreSql.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace kestro {

namespace HourlySums {

// Steps of its functions, kept to this file.
static bool CreateTables(QSqlDatabase& db);
static bool DropOtherVersion(QSqlDatabase& db);

} // namespace HourlySums

const QString HourlySums::Stats = QStringLiteral("KESTRO_SUM_STATS");
const QString HourlySums::Cams = QStringLiteral("KESTRO_SUM_CAM");
const QString HourlySums::ItemRows = QStringLiteral("KESTRO_SUM_ITEMROWS");
const QString HourlySums::RawHours = QStringLiteral("KESTRO_SUM_RAWHOUR");

namespace {

// Holds three kinds of numbers by name: the file's id, the schema version, and a watermark for
// each table under its TableName. Dropping it therefore also resets the watermarks to 0 and makes
// Prepare draw a new id.
const QString State = QStringLiteral("KESTRO_SUM_STATE");
const QString FileKey = QStringLiteral("@file");
const QString SchemaKey = QStringLiteral("@schema");
// Raised whenever the sums' tables change; sums of another version are
// dropped and built again from the rows.
constexpr int SchemaVersion = 4;

// Run at each Prepare, hence IF NOT EXISTS throughout. That clause leaves an existing table as it
// is, so an edited column list reaches old files only when SchemaVersion is raised too. The merges
// insert by position, so their value lists must follow the column order here.
const QStringList Schema {
    QStringLiteral("CREATE TABLE IF NOT EXISTS KESTRO_SUM_STATE(name TEXT PRIMARY KEY,"
                   "value INTEGER NOT NULL)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS KESTRO_SUM_STATS(hour TEXT NOT NULL,"
                   "prjName TEXT NOT NULL,rows INTEGER NOT NULL,firstTime TEXT NOT NULL,"
                   "lastTime TEXT NOT NULL,total INTEGER NOT NULL,ng INTEGER NOT NULL,"
                   "ok INTEGER NOT NULL,PRIMARY KEY(hour,prjName)) WITHOUT ROWID"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS KESTRO_SUM_CAM(hour TEXT NOT NULL,"
                   "prjName TEXT NOT NULL,camID INTEGER NOT NULL,total INTEGER NOT NULL,"
                   "ng INTEGER NOT NULL,ok INTEGER NOT NULL,PRIMARY KEY(hour,prjName,camID))"
                   " WITHOUT ROWID"),
    // An hour's item tallies are packed in one value (ItemTallyBlob), and are
    // always read for one model: its hours lie together.
    QStringLiteral("CREATE TABLE IF NOT EXISTS KESTRO_SUM_ITEMROWS(hour TEXT NOT NULL,"
                   "prjName TEXT NOT NULL,rows INTEGER NOT NULL,objectRows INTEGER NOT NULL,"
                   "firstTime TEXT NOT NULL,lastTime TEXT NOT NULL,items BLOB NOT NULL,"
                   "PRIMARY KEY(prjName,hour)) WITHOUT ROWID"),
    QStringLiteral(
        "CREATE INDEX IF NOT EXISTS KESTRO_SUM_ITEMROWS_HOUR ON KESTRO_SUM_ITEMROWS(hour)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS KESTRO_SUM_RAWHOUR(tbl TEXT NOT NULL,"
                   "hour TEXT NOT NULL,PRIMARY KEY(tbl,hour)) WITHOUT ROWID"),
    HourPrints::CreateStatement(),
};

using StatsBucket = RowSums::Stats;
using ItemBucket = RowSums::Items;
// Hour bytes first, then model name, then the bucket: the nesting Store and MergeHour walk
// through.
template <class Bucket> using Buckets = RowSums::Buckets<Bucket>;

// The sums' text columns hold no NULL: a missing name is the empty one,
// which the rows' reading does not tell apart either.
QString Text(const QString& text)
{
    // QtSql binds a null QString as NULL, which the NOT NULL columns would reject; an empty string
    // that is not null is stored as ''.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// A model name that is not text cannot be matched by a model filter the way
// the rows are, so its hour is read from the rows.
bool ExactModel(const QVariant& prjName)
{
    // NULL passes because Text turns it into the empty name. A number does not: 7 would become the
    // text "7" in Group and be added to the model of that name.
    return prjName.isNull() || prjName.userType() == QMetaType::QString;
}

// bucketOf returns a reference into the caller's RowSums, so Add changes those sums in place.
template <class BucketOf>
void Group(const QVector<StoredRow>& rows, QSet<QByteArray>* rawHours, BucketOf bucketOf)
{
    for (const StoredRow& row : rows) {
        // Such a row enters no bucket and marks no hour either.
        if (!row.textKey)
            continue;
        // A key that is not valid UTF-8 cannot be kept as a first or last
        // key the way the rows compare it, so its hour is read from the rows too.
        if (!ExactModel(row.prjName) || !row.ExactKey()) {
            // Other rows of the hour may already sit in a bucket. That does no harm, as Store
            // looks at rawHours before it merges anything.
            rawHours->insert(row.hourKey);
            continue;
        }
        bucketOf(row.hourKey, Text(row.prjName.toString())).Add(row);
    }
}

// Adds what the file holds for (hour, model) in one table of sums: its span
// to *span, its other columns through addStored, which may refuse them.
template <class AddStored>
bool AddStoredSums(QSqlQuery& query, const QString& sums, const QString& columns,
    const QByteArray& hour, const QString& prj, KeySpan* span, AddStored addStored)
{
    // The hour is passed as bytes and cast to text because SQLite never finds a BLOB equal to a
    // TEXT value. The caller's own columns come after the three fixed ones, so addStored reads
    // them from index 3.
    if (!StoreSql::Exec(query,
            QStringLiteral("SELECT rows,firstTime,lastTime,%1 FROM %2 WHERE hour=CAST(? AS TEXT) "
                           "AND prjName=?")
                .arg(columns, sums),
            { StoreKeys::Bytes(hour), prj }))
        return false;
    // The first merge for this hour and model finds no row; the bucket then stands as it is and
    // addStored is not called.
    if (!query.next())
        return true;
    KeySpan stored;
    stored.rows = query.value(0).toLongLong();
    stored.first = query.value(1).toString();
    stored.last = query.value(2).toString();
    span->Add(stored);
    // The query still stands on the row here. A refusal returns false without an SQL error, which
    // is how Failed tells undecodable sums from a failed statement.
    return addStored(query);
}

bool MarkRaw(QSqlDatabase& db, StoreTable table, const QByteArray& hour)
{
    // Forgetting comes first because it also deletes the hour's mark; the other way round it would
    // remove the mark just inserted.
    if (!HourlySums::ForgetHour(db, table, hour))
        return false;
    QSqlQuery query(db);
    return StoreSql::Exec(query,
        QStringLiteral("INSERT OR IGNORE INTO %1(tbl,hour) VALUES(?,CAST(? AS TEXT))")
            .arg(HourlySums::RawHours),
        { TableName(table), StoreKeys::Bytes(hour) });
}

// Why a merge stopped: the statement's error, or stored sums that could not be decoded.
bool Failed(const QSqlQuery& query, QString* failure)
{
    *failure
        = query.lastError().isValid() ? query.lastError().text() : QStringLiteral("汇总值无法解码");
    // Always false, so a merge can report and leave in one return statement.
    return false;
}

// Adds one bucket to what the file holds; false in *fits when a sum would
// pass 64 bits.
bool MergeStats(QSqlDatabase& db, const QByteArray& hour, const QString& prj, StatsBucket bucket,
    bool* fits, QString* failure)
{
    bucket.span = bucket.Span();
    QSqlQuery query(db);
    const bool read = AddStoredSums(query, HourlySums::Stats, QStringLiteral("total,ng,ok"), hour,
        prj, &bucket.span, [&bucket](const QSqlQuery& stored) {
            bucket.counts.Add(CountColumns::At(stored, 3));
            return true;
        });
    if (!read)
        return Failed(query, failure);
    if (!StoreSql::Exec(query,
            QStringLiteral(
                "SELECT camID,total,ng,ok FROM %1 WHERE hour=CAST(? AS TEXT) AND prjName=?")
                .arg(HourlySums::Cams),
            { StoreKeys::Bytes(hour), prj }))
        return Failed(query, failure);
    while (query.next())
        bucket.cams[query.value(0).toLongLong()].Add(CountColumns::At(query, 1));
    *fits = bucket.counts.FitsInt64();
    for (const CountSums& cam : qAsConst(bucket.cams))
        *fits = *fits && cam.FitsInt64();
    if (!*fits)
        return true;

    if (!StoreSql::Exec(query,
            QStringLiteral("INSERT OR REPLACE INTO %1 VALUES(CAST(? AS TEXT),?,?,?,?,?,?,?)")
                .arg(HourlySums::Stats),
            { StoreKeys::Bytes(hour), prj, bucket.span.rows, bucket.span.first, bucket.span.last,
                bucket.counts.total.Saturated(), bucket.counts.ng.Saturated(),
                bucket.counts.ok.Saturated() }))
        return Failed(query, failure);
    if (!query.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 VALUES(CAST(? AS TEXT),?,?,?,?,?)")
                           .arg(HourlySums::Cams)))
        return Failed(query, failure);
    for (auto cam = bucket.cams.cbegin(); cam != bucket.cams.cend(); ++cam) {
        if (!StoreSql::Rerun(query,
                { StoreKeys::Bytes(hour), prj, cam.key(), cam->total.Saturated(),
                    cam->ng.Saturated(), cam->ok.Saturated() }))
            return Failed(query, failure);
    }
    return true;
}

// Works as MergeStats does, except that the tallies share one packed value: it has to be decoded,
// added to and encoded whole, even for a single new row.
bool MergeItems(QSqlDatabase& db, const QByteArray& hour, const QString& prj, ItemBucket bucket,
    bool* fits, QString* failure)
{
    bucket.span = bucket.Span();
    QSqlQuery query(db);
    const bool read = AddStoredSums(query, HourlySums::ItemRows, QStringLiteral("objectRows,items"),
        hour, prj, &bucket.span, [&bucket](const QSqlQuery& stored) {
            bucket.objectRows.Add(stored.value(3).toLongLong());
            // False for a value that does not decode, which stops the merge and makes MergeHour
            // mark the hour.
            return ItemTallyBlob::AddDecoded(stored.value(4).toByteArray(), bucket.items);
        });
    if (!read)
        return Failed(query, failure);
    *fits = true;
    for (const auto& station : qAsConst(bucket.items)) {
        for (const WideSum& value : station)
            *fits = *fits && value.FitsInt64();
    }
    if (!*fits)
        return true;
    // objectRows goes before the first and last key, as in the table, although the reading above
    // takes it after them.
    if (!StoreSql::Exec(query,
            QStringLiteral("INSERT OR REPLACE INTO %1 VALUES(CAST(? AS TEXT),?,?,?,?,?,?)")
                .arg(HourlySums::ItemRows),
            { StoreKeys::Bytes(hour), prj, bucket.span.rows, bucket.objectRows.Saturated(),
                bucket.span.first, bucket.span.last, ItemTallyBlob::Encode(bucket.items) }))
        return Failed(query, failure);
    return true;
}

// Adds one hour's buckets to its stored sums. An hour whose stored sums
// cannot be read or written is marked to be read from its rows instead, so
// its rows never wait for its sums: true in *raw then.
template <class Bucket, class Merge>
bool MergeHour(QSqlDatabase& db, const QByteArray& hour, const QMap<QString, Bucket>& models,
    Merge merge, bool* raw)
{
    if (!StoreSql::Run(db, QStringLiteral("SAVEPOINT kestro_hour")))
        return false;
    QString failure;
    bool failed = false;
    for (auto prj = models.cbegin(); !*raw && !failed && prj != models.cend(); ++prj) {
        bool fits = true;
        failed = !merge(db, hour, prj.key(), prj.value(), &fits, &failure);
        *raw = !failed && !fits;
    }
    if (failed) {
        // A failure that ended the transaction stays the connection's last
        // error, so the writer can tell a refusal from a full disk.
        if (!StoreSql::InTransaction(db)
            || !StoreSql::Run(db, QStringLiteral("ROLLBACK TO kestro_hour")))
            return false;
        qWarning().noquote() << QStringLiteral(
            "小时%1的汇总无法更新（%2），该小时改从记录读取，待重建。")
                                    .arg(QString::fromUtf8(hour), failure);
        *raw = true;
    }
    return StoreSql::Run(db, QStringLiteral("RELEASE kestro_hour"));
}

template <class Bucket, class Merge>
bool Store(QSqlDatabase& db, StoreTable table, const Buckets<Bucket>& buckets,
    QSet<QByteArray> rawHours, Merge merge)
{
    for (auto hour = buckets.cbegin(); hour != buckets.cend(); ++hour) {
        bool raw = rawHours.contains(hour.key());
        // An hour marked earlier stays marked. Merging into it would store sums of the new rows
        // alone, which would pass for the whole hour.
        if (!raw && !HourlySums::IsRawHour(db, table, hour.key(), &raw))
            return false;
        if (!raw && !MergeHour(db, hour.key(), hour.value(), merge, &raw))
            return false;
        if (raw)
            rawHours.insert(hour.key());
    }
    // A loop of its own, because an hour whose rows were all turned away by Group has no bucket
    // above. Hours that already had a mark go through it again and lose their prints once more.
    for (const QByteArray& hour : qAsConst(rawHours)) {
        if (!MarkRaw(db, table, hour))
            return false;
    }
    return true;
}

} // namespace

std::optional<qint64> HourlySums::Prepare(QSqlDatabase& db)
{
    // One transaction: two stores starting on one file must not take each
    // other's half-made tables for another layout to drop.
    if (!StoreSql::Run(db, QStringLiteral("BEGIN IMMEDIATE")))
        return std::nullopt;
    const OutsideWrites::Entries logged = OutsideWrites::Logged(db);
    std::optional<qint64> id;
    if (CreateTables(db)) {
        id = FileId(db);
        if (!id) {
            const qint64 fresh = qint64(QRandomGenerator::global()->generate64() >> 1);
            QSqlQuery query(db);
            if (StoreSql::Exec(query, QStringLiteral("INSERT INTO %1 VALUES(?,?)").arg(State),
                    { FileKey, fresh }))
                id = fresh;
        }
    }
    if (id && OutsideWrites::ForgetOwn(db, logged) && StoreSql::Run(db, QStringLiteral("COMMIT")))
        return id;
    StoreSql::Run(db, QStringLiteral("ROLLBACK"));
    return std::nullopt;
}

bool HourlySums::CreateTables(QSqlDatabase& db)
{
    if (!DropOtherVersion(db))
        return false;
    for (const QString& statement : Schema + OutsideWrites::Schema()) {
        if (!StoreSql::Run(db, statement))
            return false;
    }
    // The kept sums are no cache: a rebuild of the live ones leaves them.
    if (!KeptSums::Create(db) || !OutsideWrites::Watch(db))
        return false;
    QSqlQuery query(db);
    return StoreSql::Exec(query, QStringLiteral("INSERT OR REPLACE INTO %1 VALUES(?,?)").arg(State),
        { SchemaKey, SchemaVersion });
}

bool HourlySums::DropOtherVersion(QSqlDatabase& db)
{
    const QStringList tables = db.tables();
    // Sums without their state, with a table of them dropped, or of another
    // layout cannot be trusted.
    if (TablesPresent(db)) {
        // The query lives only in this block. SQLite refuses to drop a table while a SELECT is
        // still open, so it must be gone before the loop below.
        QSqlQuery query(db);
        if (!StoreSql::Exec(query, QStringLiteral("SELECT value FROM %1 WHERE name=?").arg(State),
                { SchemaKey }))
            return false;
        // A missing version row counts as another version, and the sums are dropped.
        if (query.next() && query.value(0).toInt() == SchemaVersion)
            return true;
    }
    // The kept sums of pruned hours are the only record of them: never dropped.
    for (const QString& table : tables) {
        // Goes by prefix rather than by the names in Schema, so tables that only another layout
        // had go too. The state table is among them, which takes the watermarks back to 0 and has
        // the rows folded in from the start.
        if (table.startsWith(QLatin1String("KESTRO_SUM_")) && !KeptSums::Owns(table)
            && !StoreSql::Run(db, QStringLiteral("DROP TABLE %1").arg(table)))
            return false;
    }
    return true;
}

bool HourlySums::TablesPresent(QSqlDatabase& db)
{
    return TablesPresent(db.tables());
}

bool HourlySums::TablesPresent(const QStringList& tables)
{
    return tables.contains(State) && tables.contains(Stats) && tables.contains(Cams)
        && tables.contains(ItemRows) && tables.contains(RawHours)
        && tables.contains(HourPrints::Table);
}

const QString& HourlySums::SpanTable(StoreTable table)
{
    // Cams has no columns for rows, first or last key, so Stats answers for both tables of that
    // kind.
    return table == StoreTable::Stats ? Stats : ItemRows;
}

std::optional<qint64> HourlySums::Watermark(QSqlDatabase& db, StoreTable table)
{
    QSqlQuery query(db);
    if (!StoreSql::Exec(query, QStringLiteral("SELECT value FROM %1 WHERE name=?").arg(State),
            { TableName(table) }))
        return std::nullopt;
    // A missing entry is 0, while an empty optional means the query failed; callers must not take
    // one for the other.
    return query.next() ? query.value(0).toLongLong() : 0;
}

QString HourlySums::CoveredRows(const QByteArray& hour, qint64 watermark, QVariantList* values)
{
    // Placeholders are filled in order, so the hour's values have to be in the list before the
    // watermark is appended.
    const QString condition = StoreKeys::HourCondition(hour, values);
    values->append(watermark);
    return condition + QStringLiteral(" AND rowid<=?");
}

bool HourlySums::SetWatermark(QSqlDatabase& db, StoreTable table, qint64 rowid)
{
    // The rows between the old watermark and the new one were just folded in.
    const std::optional<qint64> old = Watermark(db, table);
    // The old watermark has to be read and its range printed before it is overwritten: with 100
    // stored and 140 given, the prints take in the rows between those two.
    if (!old || !HourPrints::AddRange(db, table, *old, rowid))
        return false;
    QSqlQuery query(db);
    return StoreSql::Exec(query, QStringLiteral("INSERT OR REPLACE INTO %1 VALUES(?,?)").arg(State),
        { TableName(table), rowid });
}

std::optional<qint64> HourlySums::FileId(QSqlDatabase& db)
{
    QSqlQuery query(db);
    // Unlike Watermark, a failed query and a missing entry both give an empty result here.
    if (!StoreSql::Exec(
            query, QStringLiteral("SELECT value FROM %1 WHERE name=?").arg(State), { FileKey })
        || !query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

bool HourlySums::Fold(QSqlDatabase& db, StoreTable table, const QVector<StoredRow>& rows)
{
    // Starts with empty sums, so all the rows go through Group.
    RowSums sums(RowSums::Grouping::HourAndModel);
    return Fold(db, table, sums, rows);
}

bool HourlySums::Fold(
    QSqlDatabase& db, StoreTable table, RowSums& sums, const QVector<StoredRow>& rows)
{
    // sums may already hold buckets of rows the caller added itself; the rows given here join
    // them, and each hour is merged once. Passing the same RowSums again would add its buckets a
    // second time. The watermark is not moved, which lets an hour below it be summed again.
    QSet<QByteArray> rawHours;
    if (table == StoreTable::Stats) {
        Group(rows, &rawHours, [&sums](const QByteArray& hour, const QString& prj) -> StatsBucket& {
            return sums.StatsOf(hour, prj);
        });
        return Store(db, table, sums.AllStats(), rawHours, MergeStats);
    }
    Group(rows, &rawHours, [&sums](const QByteArray& hour, const QString& prj) -> ItemBucket& {
        return sums.ItemsOf(hour, prj);
    });
    return Store(db, table, sums.AllItems(), rawHours, MergeItems);
}

bool HourlySums::ForgetHour(QSqlDatabase& db, StoreTable table, const QByteArray& hour)
{
    if (!HourPrints::Forget(db, table, hour))
        return false;
    // Stats rows are summed in two tables, and both must lose the hour, or a later merge would add
    // to the camera sums left behind.
    const QStringList sums
        = table == StoreTable::Stats ? QStringList { Stats, Cams } : QStringList { ItemRows };
    QSqlQuery query(db);
    for (const QString& sum : sums) {
        if (!StoreSql::Exec(query,
                QStringLiteral("DELETE FROM %1 WHERE hour=CAST(? AS TEXT)").arg(sum),
                { StoreKeys::Bytes(hour) }))
            return false;
    }
    return StoreSql::Exec(query,
        QStringLiteral("DELETE FROM %1 WHERE tbl=? AND hour=CAST(? AS TEXT)").arg(RawHours),
        { TableName(table), StoreKeys::Bytes(hour) });
}

bool HourlySums::IsRawHour(QSqlDatabase& db, StoreTable table, const QByteArray& hour, bool* raw)
{
    QSqlQuery query(db);
    if (!StoreSql::Exec(query,
            QStringLiteral("SELECT 1 FROM %1 WHERE tbl=? AND hour=CAST(? AS TEXT)").arg(RawHours),
            { TableName(table), StoreKeys::Bytes(hour) }))
        return false;
    *raw = query.next();
    return true;
}

bool HourlySums::AnySums(QSqlDatabase& db, StoreTable table, bool* any)
{
    QSqlQuery query(db);
    // A mark counts as well: with a watermark of 0 and one marked hour the answer is true, so the
    // upkeep does not take the file for one without sums. RawHours is shared by both tables, hence
    // the filter on tbl.
    if (!StoreSql::Exec(query,
            QStringLiteral(
                "SELECT EXISTS(SELECT 1 FROM %1) OR EXISTS(SELECT 1 FROM %2 WHERE tbl=?)")
                .arg(SpanTable(table), RawHours),
            { TableName(table) })
        || !query.next())
        return false;
    *any = query.value(0).toBool();
    return true;
}

bool HourlySums::DeleteModel(QSqlDatabase& db, const QString& prj)
{
    QSqlQuery query(db);
    // Covers the sums of both row tables. Marks in RawHours carry no model name and stay.
    for (const QString& sum : { Stats, Cams, ItemRows }) {
        if (!StoreSql::Exec(
                query, QStringLiteral("DELETE FROM %1 WHERE prjName=?").arg(sum), { prj }))
            return false;
    }
    return true;
}

bool HourlySums::Decodable(
    QSqlDatabase& db, StoreTable table, const QByteArray& hour, bool* decodable)
{
    *decodable = true;
    // These sums are plain integer columns with nothing packed in them.
    if (table == StoreTable::Stats)
        return true;
    QSqlQuery query(db);
    if (!StoreSql::Exec(query,
            QStringLiteral("SELECT items FROM %1 WHERE hour=CAST(? AS TEXT)").arg(ItemRows),
            { StoreKeys::Bytes(hour) }))
        return false;
    while (*decodable && query.next()) {
        // A fresh target for each model's value; only the success of decoding matters and the
        // tallies are thrown away.
        ItemSums sums;
        *decodable = ItemTallyBlob::AddDecoded(query.value(0).toByteArray(), sums);
    }
    // next() returns false both at the end and on an error, and only lastError tells them apart. A
    // value that does not decode is no error: the result is true with *decodable false.
    return !query.lastError().isValid();
}

bool HourlySums::HoursBetween(QSqlDatabase& db, StoreTable table, const QByteArray& after,
    bool fromAfter, const QByteArray& before, QVector<QByteArray>* hours)
{
    QString condition = fromAfter ? QStringLiteral("hour>=CAST(? AS TEXT)")
                                  : QStringLiteral("hour>CAST(? AS TEXT)");
    QVariantList values { StoreKeys::Bytes(after) };
    if (!before.isNull()) {
        condition += QStringLiteral(" AND hour<CAST(? AS TEXT)");
        values.append(StoreKeys::Bytes(before));
    }
    QSqlQuery query(db);
    if (!StoreSql::Exec(query,
            QStringLiteral("SELECT DISTINCT CAST(hour AS BLOB) FROM %1 WHERE %2 ORDER BY hour")
                .arg(SpanTable(table), condition),
            values))
        return false;
    hours->clear();
    while (query.next())
        hours->append(query.value(0).toByteArray());
    return true;
}

} // namespace kestro
