#pragma once

#include <optional>

namespace kestro {

// The store's times as the environment overrides them: seams for the soak,
// crash and lock tests and the demo, which cannot reach the facade. Each is a
// positive number of milliseconds; absent or invalid leaves the default.
struct TestSettings {
    std::optional<int> batchIntervalMs; // KESTRO_BATCH_INTERVAL_MS: both batch windows
    std::optional<int> busyTimeoutMs; // KESTRO_BUSY_TIMEOUT_MS: the wait for a locked file
    std::optional<int> retryIntervalMs; // KESTRO_RETRY_INTERVAL_MS: retrying a failed write
    std::optional<int> plantRetryMs; // KESTRO_PLANT_RETRY_MS: retrying the plant server

    static TestSettings FromEnvironment();
};

} // namespace kestro
