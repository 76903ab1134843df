#pragma once

#include "BenchOptions.h"

#include <QCoreApplication>

#include <memory>

// What every benchmark program does first: take its own options off the
// command line, make the application (widgets on the offscreen platform
// unless another is chosen) and keep debug and info lines out of the
// figures' output.
class BenchApplication {
public:
    enum Kind { Console, Widgets };

    BenchApplication(int& argc, char** argv, Kind kind);
    ~BenchApplication();

    const BenchOptions& Options() const { return options; }

private:
    BenchOptions options;
    std::unique_ptr<QCoreApplication> app;
};
