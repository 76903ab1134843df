#pragma once

#include "Goal.h"

#include <string>
#include <vector>

// Runs the registered benchmarks with the goal reporter, then prints each
// goal with its measured figure and appends those lines to summaryFile when
// given. Returns non-zero when a benchmark failed, so smoke runs catch it.
class BenchRunner {
public:
    static int Run(
        int argc, char** argv, const std::vector<Goal>& goals, const std::string& summaryFile);
};
