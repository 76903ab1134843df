#pragma once

#include "Counts.h"
#include "WideSum.h"

namespace kestro {

// Exact sums of Counts: each added in 128 bits and clamped to 64 only when
// read, so every grouping of the same rows reads the same.
struct CountSums {
    WideSum total;
    WideSum ng;
    WideSum ok;

    void Add(const Counts& counts)
    {
        total.Add(counts.total);
        ng.Add(counts.ng);
        ok.Add(counts.ok);
    }
    void Add(const CountSums& other)
    {
        total.Add(other.total);
        ng.Add(other.ng);
        ok.Add(other.ok);
    }
    bool FitsInt64() const { return total.FitsInt64() && ng.FitsInt64() && ok.FitsInt64(); }
    // Each sum clamped to the 64-bit range.
    Counts Saturated() const { return { total.Saturated(), ng.Saturated(), ok.Saturated() }; }
};

} // namespace kestro
