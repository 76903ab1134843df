#include "StopToken.h"

#include <sqlite3.h>

#include <chrono>

namespace kestro {

qint64 StopToken::Now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void StopToken::StopBy(qint64 deadlineMs)
{
    deadline.store(deadlineMs);
    std::lock_guard<std::mutex> lock(interruptMutex);
    if (interruptible)
        sqlite3_interrupt(interruptible);
}

void StopToken::SetInterruptible(sqlite3* connection) const
{
    std::lock_guard<std::mutex> lock(interruptMutex);
    interruptible = connection;
}

} // namespace kestro
