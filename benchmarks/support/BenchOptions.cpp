/*
 * Compacts argv in place: known flags are recorded in the result, and the other arguments slide
 * down in their old order.
 */
#include "BenchOptions.h"

#include <cstring>

BenchOptions BenchOptions::Take(int* argc, char** argv)
{
    BenchOptions options;
    const char summary[] = "--summary=";
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--tiny") == 0)
            options.tiny = true;
        else if (std::strcmp(arg, "--year") == 0)
            options.year = true;
        else if (std::strncmp(arg, summary, sizeof(summary) - 1) == 0)
            options.summaryFile = arg + sizeof(summary) - 1;
        else
            argv[kept++] = argv[i];
    }
    *argc = kept;
    // Keeps argv null-terminated at its new count: "prog --tiny --foo" leaves kept at 2 and sets
    // argv[2] to null.
    argv[kept] = nullptr;
    return options;
}
