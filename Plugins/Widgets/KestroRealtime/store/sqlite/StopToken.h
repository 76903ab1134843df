#pragma once

#include <QtGlobal>

#include <atomic>
#include <limits>
#include <mutex>

struct sqlite3;

namespace kestro {

// Shared by the facade and its worker: once the facade is closing, waits for
// a locked file and long reads give up at the deadline, so closing never
// blocks the host for long.
class StopToken {
public:
    // Steady milliseconds, comparable with Now().
    static qint64 Now();

    // Also interrupts at once the statement of the connection set with
    // SetInterruptible, if any.
    void StopBy(qint64 deadlineMs);
    bool Requested() const { return deadline.load() != NotRequested; }
    bool Expired() const { return Requested() && Now() >= deadline.load(); }

    // While set, a stop request interrupts the connection's running statement
    // from the closing thread; null clears it. The connection stays open
    // until it is cleared.
    void SetInterruptible(sqlite3* connection) const;

private:
    static constexpr qint64 NotRequested = std::numeric_limits<qint64>::max();
    std::atomic<qint64> deadline { NotRequested };
    mutable std::mutex interruptMutex;
    mutable sqlite3* interruptible = nullptr;
};

} // namespace kestro
