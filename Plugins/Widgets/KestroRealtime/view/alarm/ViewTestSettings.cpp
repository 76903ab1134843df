#include "ViewTestSettings.h"

namespace kestro {

ViewTestSettings ViewTestSettings::FromEnvironment()
{
    ViewTestSettings settings;
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("KESTRO_SPARKLINE_MINUTE_MS", &ok);
    if (ok && ms > 0)
        settings.sparklineMinuteMs = ms;
    return settings;
}

} // namespace kestro
