#pragma once

#include <limits>
#include <string>

// A figure a benchmark run must stay at or under, read from one counter of
// the run ("real_time" reads the run's own time). Without a limit the figure
// is only shown.
struct Goal {
    std::string what;
    std::string benchmark;
    std::string counter;
    std::string unit;
    double limit = std::numeric_limits<double>::quiet_NaN();
};
