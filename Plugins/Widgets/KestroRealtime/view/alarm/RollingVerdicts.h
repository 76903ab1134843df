#pragma once

#include <vector>

namespace kestro {

// The verdicts of the last pieces, a ring that overwrites its oldest entry,
// with a running count of the OK ones: adding a verdict and reading the count
// cost the same whatever the window's length.
class RollingVerdicts {
public:
    // capacity >= 1.
    explicit RollingVerdicts(int capacity);

    void Add(bool ok);
    // Keeps the newest verdicts that fit, so a new window length needs no
    // pieces counted again.
    void SetCapacity(int capacity);

    int Capacity() const;
    int Size() const;
    bool IsFull() const;
    int OkCount() const;

private:
    std::vector<unsigned char> verdicts;
    int next = 0; // the slot the next verdict goes to: the oldest once full
    int size = 0;
    int okCount = 0;
};

} // namespace kestro
