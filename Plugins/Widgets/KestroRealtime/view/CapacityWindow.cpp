#include "CapacityWindow.h"

#include <algorithm>

namespace kestro {

void CapacityWindow::Add(qint64 now, int pieces)
{
    entries.push_back(PerMinuteCount { now, pieces });
    Prune(now);
}

void CapacityWindow::Prune(qint64 now)
{
    // Ages drop the fraction: 60,999 ms counts as 60 and stays, 61,000 ms goes.
    while (!entries.empty() && AgeSecs(now) > WindowSecs)
        entries.pop_front();
}

bool CapacityWindow::IsEmpty() const
{
    return entries.empty();
}

int CapacityWindow::Size() const
{
    return int(entries.size());
}

qint64 CapacityWindow::Pieces() const
{
    qint64 pieces = 0;
    for (const PerMinuteCount& entry : entries)
        pieces += std::max(entry.pieceCount, 0);
    return pieces;
}

qint64 CapacityWindow::AgeSecs(qint64 now) const
{
    return entries.empty() ? 0 : (now - entries.front().tm) / 1000;
}

} // namespace kestro
