/*
 * Hands the arguments to Google Benchmark, runs the benchmarks through a GoalReporter that gathers
 * their figures, then has it turn the goals into summary lines. The same lines go to standard
 * output and, if named, to the summary file. A missed goal shows in its line but leaves the exit
 * value alone.
 */
#include "BenchRunner.h"

#include "GoalReporter.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>

int BenchRunner::Run(
    int argc, char** argv, const std::vector<Goal>& goals, const std::string& summaryFile)
{
    // Figures of a debug or unoptimised build say little; the report tells.
    benchmark::AddCustomContext("kestro_build_type", KESTRO_BUILD_TYPE);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::vector<std::string> lines = reporter.SummaryLines(goals);
    if (!lines.empty()) {
        std::cout << '\n' << GoalReporter::Header() << '\n';
        for (const std::string& line : lines)
            std::cout << line << '\n';
    }
    if (!summaryFile.empty()) {
        std::ofstream summary(summaryFile, std::ios::app);
        // Position 0 means a new or empty file, so the header is written once and later runs add
        // only their lines.
        if (summary.tellp() == 0)
            summary << GoalReporter::Header() << '\n';
        for (const std::string& line : lines)
            summary << line << '\n';
    }
    return reporter.Failed() ? 1 : 0;
}
