#pragma once

#include "ProdResult.h"

#include <QVector>
#include <QtGlobal>

#include <deque>

namespace kestro {

// The positions of one camera waiting for product results, by position
// number. An image's positions are consecutive and images follow each other
// closely, so they are kept in one run from the oldest to the newest, where
// a map would allocate and rebalance for every position.
class PendingPositions {
public:
    bool isEmpty() const;
    // Positions pending.
    int size() const;
    // The oldest pending position; the run must not be empty.
    quint64 firstKey() const;
    // The positions base .. base + count - 1, created (OK, no category)
    // where missing. The pointers hold until the run next changes.
    QVector<ProdResult*> Window(quint64 base, int count);
    // Removes up to count oldest positions, oldest first, handing each to
    // take; returns how many were taken.
    template <class Take> int TakeOldest(int count, Take take);
    // Removes every position older than key; returns how many went.
    int DropBefore(quint64 key);

private:
    // A slot leaves the run only from the front, so one not pending was
    // never touched.
    struct Slot {
        bool pending = false;
        ProdResult result;
    };

    // Drops the front slots no position is pending in.
    void TrimFront();
    void Extend(quint64 base, int count);

    // Slot i holds position first + i; the first and last slots are pending.
    std::deque<Slot> runSlots;
    quint64 first = 0;
    int pending = 0;
};

template <class Take> int PendingPositions::TakeOldest(int count, Take take)
{
    int taken = 0;
    while (taken < count && !runSlots.empty()) {
        take(static_cast<const ProdResult&>(runSlots.front().result));
        ++taken;
        --pending;
        runSlots.pop_front();
        ++first;
        TrimFront();
    }
    return taken;
}

} // namespace kestro
