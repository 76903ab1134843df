/*
 * Collects figures while the benchmarks run and compares them with goals afterwards. ReportRuns
 * files each batch of runs under its function name before passing it on to the console report.
 * SummaryLines then looks up each goal in those figures, so it is only useful once the runs are
 * over.
 */
#include "GoalReporter.h"

#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

benchmark::ConsoleReporter::OutputOptions ConsoleOptions()
{
    return isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                 : benchmark::ConsoleReporter::OO_Tabular;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...)
{
    // Longer text is cut to 255 characters, as vsnprintf writes no more than the buffer holds.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    return line;
}

std::string Number(double value)
{
    if (std::isnan(value))
        return "-";
    // Fewer decimals for larger values: 1234.5 prints without any, 12.3 as "12.30" and 0.5 as
    // "0.500".
    return Format(std::fabs(value) >= 100 ? "%.0f"
            : std::fabs(value) >= 1       ? "%.2f"
                                          : "%.3f",
        value);
}

} // namespace

GoalReporter::GoalReporter()
    : ConsoleReporter(ConsoleOptions())
{
}

void GoalReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs)
        Record(run);
    ConsoleReporter::ReportRuns(runs);
}

void GoalReporter::Record(const Run& run)
{
    // One failed run marks the whole session as failed, and its figures are not recorded.
    if (run.error_occurred) {
        failed = true;
        return;
    }
    const bool median = run.run_type == Run::RT_Aggregate;
    if (median && run.aggregate_name != "median")
        return;
    // The function name leaves out the arguments, so runs of one function with different arguments
    // share an entry and a later one replaces an earlier one.
    Figures& entry = figures[run.run_name.function_name];
    // Once a median is held, single repetitions no longer overwrite it; a newer median still does.
    if (entry.median && !median)
        return;
    entry.median = median;
    entry.counters.clear();
    for (const auto& [name, counter] : run.counters)
        entry.counters[name] = counter.value;
    // Set after the copy, so it replaces a user counter of the same name; the value is in the
    // run's own time unit.
    entry.counters["real_time"] = run.GetAdjustedRealTime();
}

std::string GoalReporter::Header()
{
    return Format("%-52s %12s %10s %8s  %s", "Goal", "Measured", "Limit", "Ratio", "Met");
}

std::vector<std::string> GoalReporter::SummaryLines(const std::vector<Goal>& goals) const
{
    std::vector<std::string> lines;
    for (const Goal& goal : goals) {
        const auto found = figures.find(goal.benchmark);
        if (found == figures.end())
            continue;
        const auto counter = found->second.counters.find(goal.counter);
        // A counter the run lacks becomes NaN: it prints as "-", and as NaN compares false, a goal
        // with a limit then reads "no".
        const double measured
            = counter == found->second.counters.end() ? std::nan("") : counter->second;
        const bool limited = !std::isnan(goal.limit);
        // A measured 30 against a limit of 40 gives 0.750 and "yes"; exactly 40 is still met.
        const double ratio = limited ? measured / goal.limit : std::nan("");
        const char* met = !limited ? "" : measured <= goal.limit ? "yes" : "no";
        // Value and unit together fill the header's columns: 9 + 1 + 2 = 12 for Measured, 7 + 1 +
        // 2 = 10 for Limit.
        lines.push_back(Format("%-52s %9s %-2s %7s %-2s %8s  %s", goal.what.c_str(),
            Number(measured).c_str(), goal.unit.c_str(), Number(goal.limit).c_str(),
            limited ? goal.unit.c_str() : "", Number(ratio).c_str(), met));
    }
    return lines;
}
