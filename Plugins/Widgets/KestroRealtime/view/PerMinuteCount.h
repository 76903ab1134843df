#pragma once

#include <QtGlobal>

namespace kestro {

// One product result in the one-minute capacity window.
struct PerMinuteCount {
    // Milliseconds of the view's monotonic clock, so the window survives
    // midnight and changes of the wall clock.
    qint64 tm = 0;
    int pieceCount = 0;
};

} // namespace kestro
