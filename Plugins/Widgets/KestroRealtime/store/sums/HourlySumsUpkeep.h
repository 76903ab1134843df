#pragma once

#include "StoredRow.h"
#include "SumsStep.h"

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
// short transaction.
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
    bool HasWork() const;
    // A pass verifying every hour against its rows has not ended: until it
    // has, the sums may not match the rows anywhere.
    bool Verifying() const;

    using StepResult = SumsStep::Result;
    StepResult Step();

private:
    struct TableWork {
        bool catchUp = false;
        bool check = false;
        // The last hour checked, as the file holds it.
        bool started = false;
        QByteArray cursor;
        // Hours marked to be read from their rows are summed again.
        bool healRaw = false;
    };
    TableWork& Work(StoreTable table) { return work[table == StoreTable::Stats ? 0 : 1]; }

    bool CatchUpStep(QSqlDatabase& db, StoreTable table, bool* done);
    bool CheckStep(QSqlDatabase& db, StoreTable table, bool* done);
    bool CheckHour(
        QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64 watermark, bool healRaw);

    StoreConnection& connection;
    TableWork work[2];
};

} // namespace kestro
