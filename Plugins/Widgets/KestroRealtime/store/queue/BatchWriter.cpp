#include "BatchWriter.h"

#include "HourPrints.h"
#include "HourlySums.h"
#include "OutsideWrites.h"
#include "RowRefusal.h"
#include "StoreKeys.h"
#include "StoreSql.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace kestro {

namespace {

// A clock step or a second store on the same file can hit an existing key.
// Rows are seconds apart, so a free key is near; the bound keeps a broken
// file from looping.
constexpr int MaxKeyRetries = 100;

// The last key Insert can have moved a batch to, so a batch replayed after it
// was written under a later key is still found.
QString LastKey(const QString& key)
{
    const QDateTime time = QDateTime::fromString(key, StoreKeys::TimeFormat);
    return time.isValid() ? time.addMSecs(MaxKeyRetries).toString(StoreKeys::TimeFormat) : key;
}

QVariantList Values(const PendingBatch& batch)
{
    if (batch.table == StoreTable::Stats)
        return { batch.total, batch.ng, batch.ok, batch.prjName, batch.text,
            QString(QLatin1String("")) };
    return { batch.prjName, batch.text };
}

StoredRow AsRow(const PendingBatch& batch, qint64 rowid)
{
    StoredRow row;
    row.rowid = rowid;
    row.textKey = true;
    row.time = batch.key;
    row.hour = batch.key.left(StoreKeys::HourLength);
    // The store's files are UTF-8, SQLite's default.
    row.key = row.time.toUtf8();
    row.hourKey = row.hour.toUtf8();
    row.prjName = batch.prjName;
    row.total = batch.total;
    row.ng = batch.ng;
    row.ok = batch.ok;
    row.text = batch.text;
    return row;
}

} // namespace

BatchWriter::Result BatchWriter::Write(QSqlDatabase& db, PendingBatch& batch, Claims& claims)
{
    Result result;
    QSqlQuery begin(db);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        result.error = begin.lastError();
        return result;
    }
    const OutsideWrites::Entries logged = OutsideWrites::Logged(db);
    bool stored = false;
    qint64 rowid = 0;
    bool ok = !batch.replayed || AlreadyStored(db, batch, claims, &stored);
    if (ok && !stored)
        ok = Insert(db, batch, &rowid, &result) && KeepSums(db, batch, rowid, &result);
    // A lock or a full disk often shows only here; its reason goes in the log.
    ok = ok && OutsideWrites::ForgetOwn(db, logged);
    QSqlQuery commit(db);
    if (ok && commit.exec(QStringLiteral("COMMIT"))) {
        result.written = true;
        claims.Add(batch.table, batch.key);
        return result;
    }
    if (!result.error.isValid())
        result.error = commit.lastError().isValid() ? commit.lastError() : db.lastError();
    commit.finish();
    StoreSql::Run(db, QStringLiteral("ROLLBACK"));
    return result;
}

// The stored row's key moves into batch.key, so the batch claims that row.
bool BatchWriter::AlreadyStored(QSqlDatabase& db, PendingBatch& batch, Claims& claims, bool* stored)
{
    QSqlQuery query(db);
    const QString last = LastKey(batch.key);
    const bool ok = batch.table == StoreTable::Stats
        ? StoreSql::Exec(query,
            QStringLiteral("SELECT time FROM TBL_STATS WHERE time>=? AND time<=? AND "
                           "pageTotalCount=? AND pageNGCount=? AND pageOKCount=? AND prjName=? "
                           "AND camData=? ORDER BY time"),
            { batch.key, last, batch.total, batch.ng, batch.ok, batch.prjName, batch.text })
        : StoreSql::Exec(query,
            QStringLiteral("SELECT time FROM TBL_ITEM WHERE time>=? AND time<=? AND prjName=? AND "
                           "detectItem=? ORDER BY time"),
            { batch.key, last, batch.prjName, batch.text });
    *stored = false;
    while (ok && !*stored && query.next()) {
        const QString key = query.value(0).toString();
        *stored = !claims.Has(batch.table, key);
        if (*stored)
            batch.key = key;
    }
    return ok;
}

bool BatchWriter::Insert(QSqlDatabase& db, PendingBatch& batch, qint64* rowid, Result* result)
{
    QSqlQuery query(db);
    if (!query.prepare(InsertStatement(batch.table))) {
        result->error = query.lastError();
        return false;
    }
    StoreSql::Bind(query, Values(batch), 1);
    QDateTime time = QDateTime::fromString(batch.key, StoreKeys::TimeFormat);
    for (int retry = 0;; ++retry) {
        query.bindValue(0, batch.key);
        if (query.exec()) {
            *rowid = query.lastInsertId().toLongLong();
            return true;
        }
        const RowRefusal::Kind kind = RowRefusal::Of(db, query.lastError());
        if (kind != RowRefusal::Kind::KeyTaken || retry == MaxKeyRetries || !time.isValid()) {
            result->error = query.lastError();
            result->refused = kind == RowRefusal::Kind::Refused;
            return false;
        }
        time = time.addMSecs(1);
        const QString next = time.toString(StoreKeys::TimeFormat);
        qInfo().noquote() << QStringLiteral("%1 时间键%2已被占用，改用%3写入。")
                                 .arg(TableName(batch.table), batch.key, next);
        batch.key = next;
    }
}

// The row joins the sums at once unless rows appended behind the store's back
// lie between the watermark and it; those are folded in rowid order first.
bool BatchWriter::FoldIntoSums(
    QSqlDatabase& db, const PendingBatch& batch, qint64 rowid, bool* backlog)
{
    const std::optional<qint64> watermark = HourlySums::Watermark(db, batch.table);
    if (!watermark)
        return false;
    if (rowid > *watermark + 1) {
        *backlog = true;
        return true;
    }
    // A rowid at or below the watermark (the newest rows were deleted) joins
    // its hour's print on its own.
    return HourlySums::Fold(db, batch.table, { AsRow(batch, rowid) })
        && (rowid <= *watermark ? HourPrints::AddRange(db, batch.table, rowid - 1, rowid)
                                : HourlySums::SetWatermark(db, batch.table, rowid));
}

// The sums' update runs in a savepoint of the row's transaction: when it
// fails, it alone is undone and the row is committed above the watermark,
// where every find reads it from the rows until the upkeep folds it in. The
// row and its sums still commit together, so a crash leaves them consistent.
bool BatchWriter::KeepSums(
    QSqlDatabase& db, const PendingBatch& batch, qint64 rowid, Result* result)
{
    if (!HourlySums::TablesPresent(db))
        return true;
    if (StoreSql::Run(db, QStringLiteral("SAVEPOINT kestro_sums"))) {
        if (FoldIntoSums(db, batch, rowid, &result->backlog))
            return StoreSql::Run(db, QStringLiteral("RELEASE kestro_sums"));
        const QSqlError failure = RowRefusal::LastError(db);
        // SQLite ends the whole transaction on some failures (a full disk, a
        // trigger's RAISE(ROLLBACK)): then the row is not written either, and
        // the batch waits for a retry, or is refused for good.
        if (!StoreSql::Run(db, QStringLiteral("ROLLBACK TO kestro_sums"))
            || !StoreSql::Run(db, QStringLiteral("RELEASE kestro_sums"))) {
            result->error = failure;
            result->refused = RowRefusal::Of(db, failure) == RowRefusal::Kind::Refused;
            return false;
        }
    }
    qWarning().noquote() << QStringLiteral("%1 %2的小时汇总未能更新，留待后台补算。")
                                .arg(TableName(batch.table), batch.key);
    result->backlog = true;
    return true;
}

} // namespace kestro
