#pragma once

#include <string>

// The project's own flags of a benchmark program, taken out of argv before
// Google Benchmark reads the rest.
//   --tiny           smallest sizes, for smoke runs; never touches the cache
//   --year           also the 365-day cases, on the cached year file
//   --summary=FILE   append the goal lines to FILE
struct BenchOptions {
    bool tiny = false;
    bool year = false;
    std::string summaryFile;

    static BenchOptions Take(int* argc, char** argv);
};
