#pragma once

#include "PendingBatch.h"

#include <QSqlError>

class QSqlDatabase;

// Writes one batch into its table and, in the same transaction, into the
// hourly sums, so a crash leaves both consistent. A failure of the sums never
// keeps the row out: the row is written and its sums caught up later. A key
// already taken moves to the next free millisecond, a bounded number of times.
class BatchWriter {
public:
    static const QString InsertStats;
    static const QString InsertItem;

    struct Result {
        bool written = false;
        // Rows appended behind the store's back wait below this one; the sums
        // catch up with them separately.
        bool backlog = false;
        QSqlError error;
    };
    static Result Write(QSqlDatabase& db, PendingBatch& batch);

private:
    static bool AlreadyStored(QSqlDatabase& db, const PendingBatch& batch, bool* stored);
    static bool Insert(QSqlDatabase& db, PendingBatch& batch, qint64* rowid, QSqlError* error);
    static bool KeepSums(QSqlDatabase& db, const PendingBatch& batch, qint64 rowid, bool* backlog);
    static bool FoldIntoSums(
        QSqlDatabase& db, const PendingBatch& batch, qint64 rowid, bool* backlog);
};
