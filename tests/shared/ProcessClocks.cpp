#include "ProcessClocks.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

// Milliseconds added to every clock, and to the wall clocks beside that.
std::atomic<qint64> passed { 0 };
std::atomic<qint64> timeOfDaySet { 0 };

constexpr qint64 NsPerMs = 1000000;
constexpr qint64 NsPerSecond = 1000000000;

qint64 ShiftMs(clockid_t id)
{
    switch (id) {
    case CLOCK_REALTIME:
    case CLOCK_REALTIME_COARSE:
    case CLOCK_REALTIME_ALARM:
    case CLOCK_TAI:
        return passed + timeOfDaySet;
    case CLOCK_MONOTONIC:
    case CLOCK_MONOTONIC_RAW:
    case CLOCK_MONOTONIC_COARSE:
    case CLOCK_BOOTTIME:
    case CLOCK_BOOTTIME_ALARM:
        return passed;
    default: // CPU-time clocks measure work, not time passing
        return 0;
    }
}

} // namespace

void ProcessClocks::Advance(qint64 ms)
{
    passed += ms;
}

void ProcessClocks::SetTimeOfDayBy(qint64 ms)
{
    timeOfDaySet += ms;
}

void ProcessClocks::RestoreTimeOfDay()
{
    timeOfDaySet = 0;
}

// The kernel's reading, straight from the system call: the C library's own
// functions are the ones these replace.
extern "C" int clock_gettime(clockid_t id, struct timespec* tp) noexcept
{
    if (syscall(SYS_clock_gettime, id, tp) != 0)
        return -1;
    const qint64 ns = qint64(tp->tv_sec) * NsPerSecond + tp->tv_nsec + ShiftMs(id) * NsPerMs;
    tp->tv_sec = time_t(ns / NsPerSecond);
    tp->tv_nsec = long(ns % NsPerSecond);
    return 0;
}

extern "C" int gettimeofday(struct timeval* tv, void* /*tz*/) noexcept
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    tv->tv_sec = now.tv_sec;
    tv->tv_usec = suseconds_t(now.tv_nsec / 1000);
    return 0;
}

extern "C" time_t time(time_t* seconds) noexcept
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (seconds)
        *seconds = now.tv_sec;
    return now.tv_sec;
}
