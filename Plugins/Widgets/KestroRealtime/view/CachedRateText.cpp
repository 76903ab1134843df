#include "CachedRateText.h"

#include "RateRule.h"

const QString& CachedRateText::Of(double percent)
{
    if (shown != percent) {
        shown = percent;
        text = kestro::RateRule::Text(percent);
    }
    return text;
}
