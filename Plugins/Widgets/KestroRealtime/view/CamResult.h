#pragma once

#include "PendingPositions.h"

#include <QtGlobal>

namespace kestro {

// Pending position verdicts of one camera, waiting for product results.
struct CamResult {
    // Camera images received since the record was created; image k starts
    // at position rowsPerDetect * k. 64-bit: it only grows between resets.
    quint64 imageCount = 0;
    PendingPositions prodResults;
    // The camera ran too far ahead of the product results; logged once.
    bool backlogWarned = false;
};

} // namespace kestro
