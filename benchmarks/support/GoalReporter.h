#pragma once

#include "Goal.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// The console report, plus what the goal summary needs: each benchmark's
// counters (the median when repeated) and whether any run failed.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    GoalReporter();

    void ReportRuns(const std::vector<Run>& runs) override;

    bool Failed() const { return failed; }
    static std::string Header();
    // One line per goal whose benchmark ran.
    std::vector<std::string> SummaryLines(const std::vector<Goal>& goals) const;

private:
    struct Figures {
        std::map<std::string, double> counters;
        bool median = false;
    };

    void Record(const Run& run);

    std::map<std::string, Figures> figures;
    bool failed = false;
};
