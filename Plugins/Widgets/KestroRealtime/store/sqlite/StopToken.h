#pragma once

#include <QtGlobal>

#include <atomic>
#include <limits>

// Shared by the facade and its worker: once the facade is closing, waits for
// a locked file and long reads give up at the deadline, so closing never
// blocks the host for long.
class StopToken {
public:
    // Steady milliseconds, comparable with Now().
    static qint64 Now();

    void StopBy(qint64 deadlineMs) { deadline.store(deadlineMs); }
    bool Requested() const { return deadline.load() != NotRequested; }
    bool Expired() const { return Requested() && Now() >= deadline.load(); }

private:
    static constexpr qint64 NotRequested = std::numeric_limits<qint64>::max();
    std::atomic<qint64> deadline { NotRequested };
};
