#pragma once

#include "StoredRow.h"

#include <QString>

class QSqlDatabase;
class StoreConnection;

// Keeps the hourly sums true to the rows, in small steps on the store thread
// so writes and queries run between them: folds in rows appended above the
// watermark (a file written before the sums existed, or by another program),
// then compares every hour's row count and first and last key with its sums
// and sums again an hour that differs (rows deleted or changed behind the
// store's back). Each step is one short transaction.
class HourlySumsUpkeep {
public:
    // Rows folded and hours compared per step at the most. A step holds the
    // file's write lock, so it also ends once it has worked StepBudgetMs
    // (after a first slice of rows or a first hour): a slow machine takes more
    // steps, never a longer lock that another store's write would wait for.
    static constexpr int RowsPerStep = 1000;
    static constexpr int RowsPerSlice = 100;
    static constexpr int HoursPerStep = 24;
    static constexpr int StepBudgetMs = 20;

    explicit HourlySumsUpkeep(StoreConnection& connection);

    // Everything again: fold what lies above the watermark, then check all hours.
    void Restart();
    // Rows were seen above the watermark.
    void CatchUp();
    bool HasWork() const;

    enum class StepResult { Done, More, Failed };
    StepResult Step();

private:
    struct TableWork {
        bool catchUp = false;
        bool check = false;
        // The last hour checked, as the file holds it.
        bool started = false;
        QByteArray cursor;
    };
    TableWork& Work(StoreTable table) { return work[table == StoreTable::Stats ? 0 : 1]; }

    bool CatchUpStep(QSqlDatabase& db, StoreTable table, bool* done);
    bool CheckStep(QSqlDatabase& db, StoreTable table, bool* done);
    bool CheckHour(QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64 watermark);

    StoreConnection& connection;
    TableWork work[2];
};
