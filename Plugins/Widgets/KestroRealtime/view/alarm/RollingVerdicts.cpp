#include "RollingVerdicts.h"

#include <algorithm>
#include <numeric>

namespace kestro {

RollingVerdicts::RollingVerdicts(int capacity)
    : verdicts(size_t(std::max(capacity, 1)))
{
}

void RollingVerdicts::Add(bool ok)
{
    unsigned char& slot = verdicts[size_t(next)];
    // In a full ring the slot still holds the oldest verdict, which must leave the count before it
    // is overwritten.
    if (size == Capacity())
        okCount -= slot;
    else
        ++size;
    slot = ok ? 1 : 0;
    okCount += slot;
    if (++next == Capacity())
        next = 0;
}

void RollingVerdicts::SetCapacity(int capacity)
{
    capacity = std::max(capacity, 1);
    if (capacity == Capacity())
        return;
    const int kept = std::min(size, capacity);
    std::vector<unsigned char> resized(static_cast<size_t>(capacity));
    // With capacity 5, next 2 and 3 kept, oldest is (2 - 3 + 5) % 5 = 4, so slots 4, 0 and 1 are
    // copied.
    const int oldest = (next - kept + Capacity()) % Capacity();
    for (int i = 0; i < kept; ++i)
        resized[size_t(i)] = verdicts[size_t((oldest + i) % Capacity())];
    verdicts = std::move(resized);
    size = kept;
    next = kept % capacity;
    okCount = std::accumulate(verdicts.cbegin(), verdicts.cbegin() + kept, 0);
}

int RollingVerdicts::Capacity() const
{
    return int(verdicts.size());
}

int RollingVerdicts::Size() const
{
    return size;
}

bool RollingVerdicts::IsFull() const
{
    return size == Capacity();
}

int RollingVerdicts::OkCount() const
{
    return okCount;
}

} // namespace kestro
