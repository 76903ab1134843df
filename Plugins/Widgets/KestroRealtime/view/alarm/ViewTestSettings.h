#pragma once

#include <QtGlobal>

#include <optional>

namespace kestro {

// The panel's times as the environment overrides them: a seam for the demo
// and the soak runs, which show a sparkline's hour in seconds. A positive
// number of milliseconds; absent or invalid leaves the default.
struct ViewTestSettings {
    std::optional<qint64> sparklineMinuteMs; // KESTRO_SPARKLINE_MINUTE_MS: one sparkline minute

    static ViewTestSettings FromEnvironment();
};

} // namespace kestro
