#include "PendingPositions.h"

namespace kestro {

bool PendingPositions::isEmpty() const
{
    return pending == 0;
}

int PendingPositions::size() const
{
    return pending;
}

quint64 PendingPositions::firstKey() const
{
    return first;
}

QVector<ProdResult*> PendingPositions::Window(quint64 base, int count)
{
    QVector<ProdResult*> window(count);
    if (count <= 0)
        return window;
    Extend(base, count);
    auto slot = runSlots.begin() + std::ptrdiff_t(base - first);
    // A slot nothing is pending in was never used: it already reads OK with
    // no category.
    for (ProdResult*& result : window) {
        if (!slot->pending) {
            slot->pending = true;
            ++pending;
        }
        result = &slot->result;
        ++slot;
    }
    return window;
}

// Makes room for base .. base + count - 1; a deque keeps the references to
// its elements when it grows at either end.
void PendingPositions::Extend(quint64 base, int count)
{
    if (runSlots.empty()) {
        first = base;
        runSlots.resize(size_t(count));
        return;
    }
    for (; base < first; --first)
        runSlots.emplace_front();
    const quint64 end = base + quint64(count);
    while (first + runSlots.size() < end)
        runSlots.emplace_back();
}

int PendingPositions::DropBefore(quint64 key)
{
    const int before = pending;
    while (!runSlots.empty() && first < key) {
        if (runSlots.front().pending)
            --pending;
        runSlots.pop_front();
        ++first;
    }
    TrimFront();
    return before - pending;
}

void PendingPositions::TrimFront()
{
    while (!runSlots.empty() && !runSlots.front().pending) {
        runSlots.pop_front();
        ++first;
    }
}

} // namespace kestro
