#pragma once

#include "StoredRow.h"
#include "SumsStep.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

class QSqlDatabase;

namespace kestro {

class StoreConnection;

// Retention: deletes the rows of TBL_STATS and TBL_ITEM older than the kept
// days, whole hours at a time, keeping each hour's sums for good (KeptSums).
// An hour is pruned only while its live sums are true to its rows: not
// marked to be read from its rows, no row of it above the watermark, its rows
// and sums matching their prints; and only once (an hour kept already that
// gets rows again keeps them). Steps run between requests on the store thread,
// each one short transaction, like those of HourlySumsUpkeep.
class RowPruning {
public:
    // A step prunes hours in key order, at least one, and another only while
    // one as long as the longest of the step, with its share of the commit,
    // still fits in PlanMs, a margin below StepBudgetMs; an
    // hour holding more than MaxHourRows rows in a table would take longer
    // and is kept whole.
    static constexpr int StepBudgetMs = 20;
    static constexpr int PlanMs = StepBudgetMs * 3 / 4;
    static constexpr int MaxHourRows = 4000;

    explicit RowPruning(StoreConnection& connection);

    // Rows above the rowid it answers for a table must stay in the file (the
    // plant server has not taken them yet); without a hold none are held.
    using Hold = std::function<qint64(StoreTable)>;
    void SetHold(Hold newHold);

    // 0 keeps every row.
    void SetKeepDays(int days);
    int KeepDays() const { return keepDays; }
    // Starts a pass when the oldest hour to keep has moved since the last one.
    void Arm(const QDateTime& now);
    bool HasWork() const;
    // Hours of the table pruned since the pass began.
    int PrunedInPass(StoreTable table) const
    {
        return work[table == StoreTable::Stats ? 0 : 1].pruned;
    }

    using StepResult = SumsStep::Result;
    StepResult Step();

    // The first hour kept at now: every hour before it is older than the kept days.
    static QString CutoffHour(const QDateTime& now, int keepDays);

private:
    struct TableWork {
        bool active = false;
        bool started = false;
        // The last hour looked at, as the file holds it.
        QByteArray cursor;
        int pruned = 0;
    };
    TableWork& Work(StoreTable table) { return work[table == StoreTable::Stats ? 0 : 1]; }

    bool TableStep(QSqlDatabase& db, StoreTable table, bool* done);
    // Commits a step and learns what its commit cost per hour pruned.
    bool Commit(QSqlDatabase& db);
    bool NextHour(QSqlDatabase& db, StoreTable table, QByteArray* hour, bool* found);
    bool Prunable(QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64 watermark,
        qint64 heldAbove, bool* prunable);
    bool PruneHour(QSqlDatabase& db, StoreTable table, const QByteArray& hour);

    StoreConnection& connection;
    Hold hold;
    int keepDays = 0;
    QString cutoff;
    QString armedCutoff;
    TableWork work[2];
    int prunedInStep = 0;
    qint64 commitNsPerHour = 0;
};

} // namespace kestro
