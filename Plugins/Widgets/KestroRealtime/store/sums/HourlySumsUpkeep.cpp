#include "HourlySumsUpkeep.h"

#include "HourPrints.h"
#include "HourlySums.h"
#include "OutsideWrites.h"
#include "RowBytesReader.h"
#include "RowSums.h"
#include "StoreKeys.h"
#include "StoreSql.h"
#include "StoredRowReader.h"
#include "SumsStep.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QVector>

namespace kestro {

namespace {

bool ReadRows(QSqlDatabase& db, StoreTable table, const QString& condition,
    const QVariantList& values, QVector<StoredRow>* rows)
{
    StoredRowReader reader(db, table);
    if (!reader.Select(condition, values))
        return false;
    StoredRow row;
    while (reader.Next(row))
        rows->append(row);
    return !reader.Query().lastError().isValid();
}

// Sums an hour again from its rows under the watermark, and prints it anew.
bool Resum(QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64 watermark)
{
    QVariantList values;
    const QString condition = HourlySums::CoveredRows(hour, watermark, &values);
    QVector<StoredRow> hourRows;
    return HourlySums::ForgetHour(db, table, hour)
        && ReadRows(db, table, condition, values, &hourRows)
        && HourlySums::Fold(db, table, hourRows)
        && HourPrints::PrintHour(db, table, hour, watermark);
}

} // namespace

HourlySumsUpkeep::HourlySumsUpkeep(StoreConnection& connection)
    : connection(connection)
{
}

void HourlySumsUpkeep::Reset(bool check, bool healRaw)
{
    for (TableWork& table : work) {
        table = TableWork();
        table.catchUp = true;
        table.check = check;
        table.healRaw = healRaw;
    }
}

void HourlySumsUpkeep::Restart()
{
    Reset(true, true);
}

void HourlySumsUpkeep::Verify()
{
    // Healing marked hours is left to the next start: a pass that writes
    // would make another store on the file answer with a pass again.
    Reset(true, false);
}

void HourlySumsUpkeep::Trust()
{
    Reset(false, false);
}

void HourlySumsUpkeep::Focus(StoreTable table, const QByteArray& from, const QByteArray& through)
{
    TableWork& current = Work(table);
    if (!current.check)
        return;
    current.walk = Walk();
    current.walk.start = from;
    current.walk.focus = true;
    current.walk.through = through;
}

const VerifiedHours* HourlySumsUpkeep::VerifiedSoFar(StoreTable table) const
{
    const TableWork& current = Work(table);
    return current.check ? &current.verified : nullptr;
}

void HourlySumsUpkeep::CatchUp()
{
    for (TableWork& table : work)
        table.catchUp = true;
}

bool HourlySumsUpkeep::HasWork() const
{
    for (const TableWork& table : work) {
        if (table.catchUp || table.check)
            return true;
    }
    return false;
}

HourlySumsUpkeep::StepResult HourlySumsUpkeep::Step()
{
    return SumsStep::Run(
        connection, [this](StoreTable table) { return Work(table).catchUp || Work(table).check; },
        [this](QSqlDatabase& db, StoreTable table) {
            TableWork& current = Work(table);
            // A step rolled back verified nothing: its hours stay unverified.
            const TableWork before = current;
            bool done = false;
            if (!(current.catchUp ? CatchUpStep(db, table, &done) : CheckStep(db, table, &done))
                || !SumsStep::Commit(db)) {
                current = before;
                return false;
            }
            if (done)
                (current.catchUp ? current.catchUp : current.check) = false;
            return true;
        });
}

bool HourlySumsUpkeep::CatchUpStep(QSqlDatabase& db, StoreTable table, bool* done)
{
    const std::optional<qint64> watermark = HourlySums::Watermark(db, table);
    if (!watermark)
        return false;
    bool summed = true;
    if (*watermark == 0 && !HourlySums::AnySums(db, table, &summed))
        return false;
    const bool fresh = *watermark == 0 && !summed;
    // Sums built from nothing cover every row, whatever its rowid: there is
    // nothing to check against the rows afterwards.
    if (fresh)
        Work(table).check = false;
    RowBytesReader reader(db, table);
    if (!(fresh ? reader.Select(QStringLiteral("1 ORDER BY rowid"), {})
                : reader.Select(QStringLiteral("rowid>? ORDER BY rowid"), { *watermark })))
        return false;
    QElapsedTimer clock;
    clock.start();
    RowSums sums(RowSums::Grouping::HourAndModel);
    QVector<qint64> declined;
    RowBytes row;
    qint64 last = *watermark;
    *done = true;
    for (int count = 1; reader.Next(row); ++count) {
        if (!sums.Add(table, row))
            declined.append(row.rowid);
        last = row.rowid;
        if (declined.size() == DeclinedPerStep
            || (count % ClockCheckRows == 0 && clock.elapsed() >= StepBudgetMs)) {
            *done = false;
            break;
        }
    }
    if (reader.Error().isValid())
        return false;
    // Rows the fast reader declined never come from the store, so they are
    // few: each is read the general way on its own.
    QVector<StoredRow> declinedRows;
    StoredRowReader generally(db, table);
    return generally.ReadEach(declined, [&](const StoredRow& row) { declinedRows.append(row); })
        && HourlySums::Fold(db, table, sums, declinedRows)
        && (last == *watermark || HourlySums::SetWatermark(db, table, last));
}

bool HourlySumsUpkeep::CheckStep(QSqlDatabase& db, StoreTable table, bool* done)
{
    const std::optional<qint64> watermark = HourlySums::Watermark(db, table);
    if (!watermark || !OutsideWrites::Ensure(db))
        return false;
    TableWork& current = Work(table);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < HoursPerStep && (i == 0 || clock.elapsed() < StepBudgetMs); ++i) {
        bool more = false;
        if (!WalkStep(db, table, *watermark, &more))
            return false;
        if (!more && current.walk.focus) {
            // Back to the pass, where it stood.
            current.walk = Walk();
            continue;
        }
        if (!more) {
            *done = current.verified.Whole();
            Q_ASSERT(*done);
            // Every hour of both tables verified: a change of the sums is answered too.
            const StoreTable other
                = table == StoreTable::Stats ? StoreTable::Items : StoreTable::Stats;
            return Work(other).check || OutsideWrites::ForgetSums(db);
        }
    }
    return true;
}

void HourlySumsUpkeep::BeginWalk(TableWork& current)
{
    Walk& walk = current.walk;
    walk.started = false;
    if (const VerifiedHours::Span* span = current.verified.SpanOf(walk.start)) {
        walk.start = span->from;
        walk.cursor = span->through;
        walk.started = true;
    }
}

bool HourlySumsUpkeep::WalkStep(QSqlDatabase& db, StoreTable table, qint64 watermark, bool* more)
{
    TableWork& current = Work(table);
    Walk& walk = current.walk;
    if (!walk.started)
        BeginWalk(current);
    *more = false;
    // A walk ends past the last hour, and a focus past its own.
    if (walk.started && (walk.cursor.isNull() || (walk.focus && !(walk.cursor < walk.through))))
        return true;
    // The first hour after the last one checked: keys at or above its end,
    // below the next hours already verified.
    const QByteArray after = walk.started ? walk.cursor : walk.start;
    const QByteArray from = walk.started ? StoreKeys::HourEnd(walk.cursor) : walk.start;
    const QByteArray limit = current.verified.NextVerifiedAbove(after);
    QByteArray hour;
    bool found = false;
    if (!from.isNull()
        && !SumsStep::NextHour(
            db, table, from, limit.isNull() ? QVariant() : QVariant(limit), &hour, &found))
        return false;
    // Sums of hours that no longer have a single row.
    QVector<QByteArray> orphans;
    if (!HourlySums::HoursBetween(db, table, after, !walk.started, found ? hour : limit, &orphans))
        return false;
    for (const QByteArray& orphan : qAsConst(orphans)) {
        if (!CheckHour(db, table, orphan, watermark, current.healRaw))
            return false;
    }
    if (found && !CheckHour(db, table, hour, watermark, current.healRaw))
        return false;
    // Nothing left below the next span: the walk joins it and goes on from its end.
    current.verified.Add(walk.start, found ? hour : limit);
    const VerifiedHours::Span* joined = current.verified.SpanOf(walk.start);
    Q_ASSERT(joined);
    walk.start = joined->from;
    walk.cursor = found ? hour : joined->through;
    walk.started = true;
    *more = !walk.cursor.isNull() && !StoreKeys::HourEnd(walk.cursor).isNull();
    if (!*more)
        current.verified.Add(walk.start, QByteArray());
    return true;
}

bool HourlySumsUpkeep::CheckHour(
    QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64 watermark, bool healRaw)
{
    // An hour marked to be read from its rows is summed again: its mark may
    // stand for a failure that is gone.
    // What another program logged of the hour is answered by this check.
    bool raw = false;
    if (!OutsideWrites::ForgetHour(db, table, hour)
        || !HourlySums::IsRawHour(db, table, hour, &raw))
        return false;
    if (raw && healRaw)
        return Resum(db, table, hour, watermark);
    bool sound = false;
    if (!SumsStep::TrueToRows(db, table, hour, watermark, &sound))
        return false;
    return sound || Resum(db, table, hour, watermark);
}

bool HourlySumsUpkeep::Verifying() const
{
    for (const TableWork& table : work) {
        if (table.check)
            return true;
    }
    return false;
}

} // namespace kestro
