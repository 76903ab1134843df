#include "RateRule.h"

namespace kestro::RateRule {

double Percent(qint64 part, qint64 whole)
{
    const float ratio = static_cast<float>(part) / static_cast<float>(whole);
    return static_cast<double>(ratio) * 100.0;
}

float StoreRate(qint64 part, qint64 whole)
{
    if (whole <= 0)
        return 0.0f;
    return static_cast<float>(Percent(part, whole));
}

QString Text(double percent)
{
    return QStringLiteral("%1%").arg(percent, 0, 'f', 1);
}

} // namespace kestro::RateRule
