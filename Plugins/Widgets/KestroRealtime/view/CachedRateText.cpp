#include "CachedRateText.h"

#include "RateRule.h"

namespace kestro {

const QString& CachedRateText::Of(double percent)
{
    // NaN never compares equal, so it is reformatted.
    if (shown != percent) {
        shown = percent;
        text = RateRule::Text(percent);
    }
    return text;
}

} // namespace kestro
