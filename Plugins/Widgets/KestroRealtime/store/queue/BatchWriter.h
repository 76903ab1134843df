#pragma once

#include "PendingBatch.h"

#include <QSet>
#include <QSqlError>

class QSqlDatabase;

namespace kestro {

// Writes one batch into its table and, in the same transaction, into the
// hourly sums, so a crash leaves both consistent. A failure of the sums never
// keeps the row out: the row is written and its sums caught up later. A key
// already taken moves to the next free millisecond, a bounded number of times;
// a row the table's rules refuse is reported as refused at once.
class BatchWriter {
public:
    struct Result {
        bool written = false;
        // Rows appended behind the store's back wait below this one; the sums
        // catch up with them separately.
        bool backlog = false;
        QSqlError error;
        // The table's own rules refuse the batch: no retry on this file takes it.
        bool refused = false;
    };
    // Keys of the rows already matched with a batch. A replayed batch is
    // found in the file only in a row no other batch claimed, so two panels'
    // batches of equal counts under one key stay two rows.
    class Claims {
    public:
        bool Has(StoreTable table, const QString& key) const { return Of(table).contains(key); }
        void Add(StoreTable table, const QString& key) { Of(table).insert(key); }
        void Clear() { keys[0].clear(), keys[1].clear(); }

    private:
        QSet<QString>& Of(StoreTable table) { return keys[table == StoreTable::Stats ? 0 : 1]; }
        const QSet<QString>& Of(StoreTable table) const
        {
            return keys[table == StoreTable::Stats ? 0 : 1];
        }
        QSet<QString> keys[2];
    };
    static Result Write(QSqlDatabase& db, PendingBatch& batch, Claims& claims);

private:
    static bool AlreadyStored(QSqlDatabase& db, PendingBatch& batch, Claims& claims, bool* stored);
    static bool Insert(QSqlDatabase& db, PendingBatch& batch, qint64* rowid, Result* result);
    static bool KeepSums(QSqlDatabase& db, const PendingBatch& batch, qint64 rowid, Result* result);
    static bool FoldIntoSums(
        QSqlDatabase& db, const PendingBatch& batch, qint64 rowid, bool* backlog);
};

} // namespace kestro
