#pragma once

#include <QtGlobal>

// The clocks of a test program, in the test's hands; the system's clock is
// never touched. A program linking ProcessClocks defines the C library's
// clock_gettime, gettimeofday and time itself, so every clock that Qt and the
// standard library read (QDateTime, QTime, QElapsedTimer, std::chrono) reads
// the system's clocks moved by what the test set. Qt Test's own timings of
// the functions read them too, so they count the time the test made pass.
namespace ProcessClocks {

// Time passes: every clock, steady or wall, moves ms ahead.
void Advance(qint64 ms);

// The time of day is set by ms, as an operator or a time server sets it: only
// the wall clocks jump; the steady ones go on as they were.
void SetTimeOfDayBy(qint64 ms);

// Takes back every SetTimeOfDayBy; what Advance added stays.
void RestoreTimeOfDay();

} // namespace ProcessClocks
