#pragma once

#include "PerMinuteCount.h"

#include <QtGlobal>

#include <deque>

namespace kestro {

// The last minute of product results, behind the capacity per hour and the
// average detection time. Times are milliseconds of the view's clock.
class CapacityWindow {
public:
    // Ages are whole seconds; an entry older than this leaves the window.
    static constexpr qint64 WindowSecs = 60;

    // Also drops what has aged out: a host inspecting without the view's
    // one-second tick (stopped) would otherwise grow the window for good.
    void Add(qint64 now, int pieces);
    void Prune(qint64 now);

    bool IsEmpty() const;
    int Size() const;
    // Pieces of every entry; a negative count adds 0.
    qint64 Pieces() const;
    // Whole seconds from the oldest entry to now; 0 for an empty window.
    qint64 AgeSecs(qint64 now) const;

private:
    std::deque<PerMinuteCount> entries;
};

} // namespace kestro
