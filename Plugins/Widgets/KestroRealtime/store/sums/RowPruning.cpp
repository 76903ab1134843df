#include "RowPruning.h"

#include "HourlySums.h"
#include "KeptSums.h"
#include "StoreKeys.h"
#include "StoreSql.h"
#include "SumsStep.h"

#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

namespace kestro {

namespace {

const QString HourFormat = QStringLiteral("yyyy-MM-dd hh");

// Only hours that name a real hour are pruned: a key that is no time text
// has no age.
bool RealHour(const QByteArray& hour)
{
    return QDateTime::fromString(QString::fromLatin1(hour), HourFormat).isValid();
}

// The hour's rows and those of them above the rowid, in one walk of the hour.
bool CountRows(QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64 aboveRowid,
    qint64* rows, qint64* above)
{
    QVariantList values;
    const QString condition = StoreKeys::HourCondition(hour, &values);
    QSqlQuery query(db);
    if (!StoreSql::Exec(query,
            QStringLiteral("SELECT count(*),count(CASE WHEN rowid>? THEN 1 END) FROM %1 WHERE %2")
                .arg(TableName(table), condition),
            QVariantList { aboveRowid } + values)
        || !query.next())
        return false;
    *rows = query.value(0).toLongLong();
    *above = query.value(1).toLongLong();
    return true;
}

} // namespace

RowPruning::RowPruning(StoreConnection& connection)
    : connection(connection)
{
}

QString RowPruning::CutoffHour(const QDateTime& now, int keepDays)
{
    return now.addDays(-keepDays).toString(HourFormat);
}

void RowPruning::SetHold(Hold newHold)
{
    hold = std::move(newHold);
}

void RowPruning::SetKeepDays(int days)
{
    keepDays = days;
    armedCutoff.clear();
    if (keepDays <= 0) {
        for (TableWork& table : work)
            table = TableWork();
    }
}

void RowPruning::Arm(const QDateTime& now)
{
    if (keepDays <= 0)
        return;
    const QString hour = CutoffHour(now, keepDays);
    if (hour == armedCutoff)
        return;
    armedCutoff = hour;
    cutoff = hour;
    for (TableWork& table : work)
        table = TableWork { true, false, QByteArray(), 0 };
}

bool RowPruning::HasWork() const
{
    for (const TableWork& table : work) {
        if (table.active)
            return true;
    }
    return false;
}

RowPruning::StepResult RowPruning::Step()
{
    return SumsStep::Run(
        connection, [this](StoreTable table) { return Work(table).active; },
        [this](QSqlDatabase& db, StoreTable table) {
            // Kept sums dropped from outside are made again, empty, before an hour goes.
            bool done = false;
            if (!KeptSums::Create(db) || !TableStep(db, table, &done) || !Commit(db))
                return false;
            if (done)
                Work(table).active = false;
            return true;
        });
}

bool RowPruning::TableStep(QSqlDatabase& db, StoreTable table, bool* done)
{
    const std::optional<qint64> watermark = HourlySums::Watermark(db, table);
    if (!watermark)
        return false;
    const qint64 heldAbove
        = std::min(*watermark, hold ? hold(table) : std::numeric_limits<qint64>::max());
    TableWork& current = Work(table);
    QElapsedTimer clock;
    clock.start();
    *done = false;
    // Another hour only if one as long as the longest so far still fits, with
    // the commit of every hour pruned: its pages are written to the WAL and
    // checkpointed. Until a commit was timed a step prunes one hour. The plan
    // ends short of the bound: a commit's sync varies.
    qint64 longestNs = 0;
    prunedInStep = 0;
    const auto fits = [&] {
        return commitNsPerHour > 0
            && clock.nsecsElapsed() + longestNs + (prunedInStep + 1) * commitNsPerHour
            < PlanMs * 1000000LL;
    };
    for (bool first = true; first || fits(); first = false) {
        const qint64 hourStart = clock.nsecsElapsed();
        QByteArray hour;
        bool found = false;
        if (!NextHour(db, table, &hour, &found))
            return false;
        if (!found) {
            *done = true;
            return true;
        }
        bool prunable = false;
        if (!Prunable(db, table, hour, *watermark, heldAbove, &prunable)
            || (prunable && !PruneHour(db, table, hour)))
            return false;
        prunedInStep += prunable ? 1 : 0;
        current.pruned += prunable ? 1 : 0;
        current.cursor = hour;
        current.started = true;
        longestNs = std::max(longestNs, clock.nsecsElapsed() - hourStart);
    }
    return true;
}

bool RowPruning::Commit(QSqlDatabase& db)
{
    QElapsedTimer clock;
    clock.start();
    if (!SumsStep::Commit(db))
        return false;
    if (prunedInStep > 0)
        commitNsPerHour = clock.nsecsElapsed() / prunedInStep;
    return true;
}

bool RowPruning::NextHour(QSqlDatabase& db, StoreTable table, QByteArray* hour, bool* found)
{
    const TableWork& current = Work(table);
    const QByteArray from = current.started ? StoreKeys::HourEnd(current.cursor) : QByteArray("");
    *found = false;
    return from.isNull() || SumsStep::NextHour(db, table, from, QVariant(cutoff), hour, found);
}

bool RowPruning::Prunable(QSqlDatabase& db, StoreTable table, const QByteArray& hour,
    qint64 watermark, qint64 heldAbove, bool* prunable)
{
    // heldAbove is at most the watermark: no row above either may go.
    *prunable = false;
    bool raw = true;
    bool kept = true;
    if (!RealHour(hour) || !HourlySums::IsRawHour(db, table, hour, &raw) || raw
        || !KeptSums::Kept(db, table, hour, &kept) || kept)
        return true;
    qint64 rows = 0;
    qint64 above = 0;
    if (!CountRows(db, table, hour, heldAbove, &rows, &above))
        return false;
    if (rows > MaxHourRows || above > 0)
        return true;
    return SumsStep::TrueToRows(db, table, hour, watermark, prunable);
}

bool RowPruning::PruneHour(QSqlDatabase& db, StoreTable table, const QByteArray& hour)
{
    QVariantList values;
    const QString condition = StoreKeys::HourCondition(hour, &values);
    QSqlQuery query(db);
    return KeptSums::Keep(db, table, hour)
        && StoreSql::Exec(query,
            QStringLiteral("DELETE FROM %1 WHERE %2").arg(TableName(table), condition), values)
        && HourlySums::ForgetHour(db, table, hour);
}

} // namespace kestro
