#pragma once

#include "PendingBatch.h"

#include <QVector>

#include <deque>

namespace kestro {

// Batches not yet in the file, oldest first. A failed write keeps its batch
// here and every later batch waits behind it, so the table keeps its order.
// Bounded per table at one day of batches; past that the oldest of the
// table is dropped with a critical line naming its counts.
class WriteQueue {
public:
    // One day of 4-second batches.
    static constexpr int MaxBatchesPerTable = 24 * 3600 / 4;

    void Append(PendingBatch batch);
    // Puts older batches (read back from the side file) before the rest.
    void Prepend(const QVector<PendingBatch>& older);

    bool IsEmpty() const { return batches.empty(); }
    int Size() const { return int(batches.size()); }
    PendingBatch& Front() { return batches.front(); }
    void PopFront();
    void Clear();
    std::deque<PendingBatch>::iterator begin() { return batches.begin(); }
    std::deque<PendingBatch>::iterator end() { return batches.end(); }

private:
    int& CountOf(StoreTable table) { return counts[table == StoreTable::Stats ? 0 : 1]; }
    void DropOldest(StoreTable table);

    std::deque<PendingBatch> batches;
    int counts[2] = { 0, 0 };
};

} // namespace kestro
