#include "TestSettings.h"

#include <QtGlobal>

namespace kestro {

namespace {

std::optional<int> EnvironmentMs(const char* name)
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue(name, &ok);
    return ok && ms > 0 ? std::optional<int>(ms) : std::nullopt;
}

} // namespace

TestSettings TestSettings::FromEnvironment()
{
    TestSettings settings;
    settings.batchIntervalMs = EnvironmentMs("KESTRO_BATCH_INTERVAL_MS");
    settings.busyTimeoutMs = EnvironmentMs("KESTRO_BUSY_TIMEOUT_MS");
    settings.retryIntervalMs = EnvironmentMs("KESTRO_RETRY_INTERVAL_MS");
    settings.plantRetryMs = EnvironmentMs("KESTRO_PLANT_RETRY_MS");
    return settings;
}

} // namespace kestro
