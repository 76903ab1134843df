#include "WriteQueue.h"

#include <QDebug>

#include <algorithm>

namespace kestro {

void WriteQueue::Append(PendingBatch batch)
{
    if (CountOf(batch.table) >= MaxBatchesPerTable)
        DropOldest(batch.table);
    ++CountOf(batch.table);
    batches.push_back(std::move(batch));
}

void WriteQueue::Prepend(const QVector<PendingBatch>& older)
{
    // Walking backwards keeps the order: 1, 2 put before 3 gives 1, 2, 3.
    for (auto batch = older.crbegin(); batch != older.crend(); ++batch) {
        ++CountOf(batch->table);
        batches.push_front(*batch);
    }
    for (StoreTable table : { StoreTable::Stats, StoreTable::Items }) {
        while (CountOf(table) > MaxBatchesPerTable)
            DropOldest(table);
    }
}

void WriteQueue::PopFront()
{
    --CountOf(batches.front().table);
    batches.pop_front();
}

void WriteQueue::Clear()
{
    batches.clear();
    counts[0] = counts[1] = 0;
}

void WriteQueue::DropOldest(StoreTable table)
{
    // Callers have seen a positive count for the table, so a match exists and can be dereferenced.
    const auto oldest = std::find_if(batches.begin(), batches.end(),
        [table](const PendingBatch& batch) { return batch.table == table; });
    qCritical().noquote() << QStringLiteral("写入队列已满，丢弃最早的批次：") + oldest->Describe();
    --CountOf(table);
    batches.erase(oldest);
}

} // namespace kestro
