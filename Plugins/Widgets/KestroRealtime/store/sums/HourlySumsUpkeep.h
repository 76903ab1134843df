#pragma once

#include "StoredRow.h"
#include "SumsStep.h"
#include "VerifiedHours.h"

#include <QString>

class QSqlDatabase;

namespace kestro {

class StoreConnection;

// Keeps the hourly sums true to the rows, in small steps on the store thread
// so writes and queries run between them: folds in rows appended above the
// watermark (a file written before the sums existed, or by another program),
// then verifies every hour: the number and print of its rows and the print
// of its sums against those kept beside the sums (HourPrints), summing again
// an hour that differs (rows changed, deleted, moved or put in below the
// watermark, or sums garbled, behind the store's back). Each step is one
// short transaction. The hours verified so far are known (VerifiedHours), so
// a find may use their sums while the pass goes on; the hours a find needs
// can be put first.
class HourlySumsUpkeep {
public:
    // A step holds the file's write lock and keeps requests waiting, so it
    // ends once it has worked StepBudgetMs: folding rows reads them in rowid
    // order for that long (looking at the clock every ClockCheckRows rows)
    // and writes their sums once; checking compares at most HoursPerStep
    // hours, and at least one. A slow machine takes more steps, never a
    // longer lock that another store's write or a find would wait for. Rows
    // the fast reader declines are read again one by one, so a step takes
    // at most DeclinedPerStep of them.
    static constexpr int ClockCheckRows = 256;
    static constexpr int DeclinedPerStep = 256;
    static constexpr int HoursPerStep = 24;
    static constexpr int StepBudgetMs = 20;

    explicit HourlySumsUpkeep(StoreConnection& connection);

    // Everything again: fold what lies above the watermark, then check all
    // hours, summing again those marked to be read from their rows.
    void Restart();
    // After another connection's commit: fold what lies above the watermark
    // and check all hours, summing again only those that differ. A pass that
    // finds nothing changed writes nothing, so two stores on one file that
    // answer each other's commits this way come to rest.
    void Verify();
    // Rows were seen above the watermark.
    void CatchUp();
    // The file lies as a store's close left it with every hour verified:
    // only what lies above the watermark is folded in.
    void Trust();
    // The hours from..through are verified next, before the rest of the pass.
    void Focus(StoreTable table, const QByteArray& from, const QByteArray& through);
    // The hours of the table verified so far while its pass goes on; null
    // once every hour is.
    const VerifiedHours* VerifiedSoFar(StoreTable table) const;
    bool HasWork() const;
    // A pass verifying every hour against its rows has not ended: until it
    // has, the sums may not match the rows anywhere.
    bool Verifying() const;

    using StepResult = SumsStep::Result;
    StepResult Step();

private:
    // The pass walks up from a start hour, growing the span [start, cursor]
    // of hours verified; a focus walks from the hours a find needs first.
    struct Walk {
        bool started = false;
        QByteArray start { "" };
        // The last hour checked, as the file holds it.
        QByteArray cursor;
        // A focus ends once its walk passed through.
        bool focus = false;
        QByteArray through;
    };
    struct TableWork {
        bool catchUp = false;
        bool check = false;
        // Hours marked to be read from their rows are summed again.
        bool healRaw = false;
        VerifiedHours verified;
        Walk walk;
    };
    TableWork& Work(StoreTable table) { return work[table == StoreTable::Stats ? 0 : 1]; }
    const TableWork& Work(StoreTable table) const
    {
        return work[table == StoreTable::Stats ? 0 : 1];
    }
    void Reset(bool check, bool healRaw);

    bool CatchUpStep(QSqlDatabase& db, StoreTable table, bool* done);
    bool CheckStep(QSqlDatabase& db, StoreTable table, bool* done);
    // Checks the next hour of the walk and what lies between; false in
    // *more once the walk has ended.
    bool WalkStep(QSqlDatabase& db, StoreTable table, qint64 watermark, bool* more);
    // Begins the walk where a span already verified does not hold its start.
    void BeginWalk(TableWork& current);
    bool CheckHour(
        QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64 watermark, bool healRaw);

    StoreConnection& connection;
    TableWork work[2];
};

} // namespace kestro
