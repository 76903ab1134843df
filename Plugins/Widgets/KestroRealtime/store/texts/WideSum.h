#pragma once

#include <QtGlobal>

#include <limits>

namespace kestro {

// An exact sum of stored counts. A year of rows, or a file written by another
// program, can pass what 64 bits hold; adding in 128 bits and clamping only
// when the sum is read keeps every grouping of the same rows equal.
class WideSum {
public:
    void Add(qint64 value) { sum += value; }
    void Add(const WideSum& other) { sum += other.sum; }

    bool FitsInt64() const
    {
        return sum >= std::numeric_limits<qint64>::min()
            && sum <= std::numeric_limits<qint64>::max();
    }
    // The sum clamped to the 64-bit range.
    qint64 Saturated() const
    {
        if (sum > std::numeric_limits<qint64>::max())
            return std::numeric_limits<qint64>::max();
        if (sum < std::numeric_limits<qint64>::min())
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(sum);
    }

private:
    __extension__ typedef __int128 Int128;
    Int128 sum = 0;
};

} // namespace kestro
