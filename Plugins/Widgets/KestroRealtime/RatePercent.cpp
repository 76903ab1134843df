/*
 * Turns two counts into a percentage; Text() formats what Value() computes, so 1 of 3 reads
 * "33.3%".
 */
#include "RatePercent.h"

double RatePercent::Value(qint64 part, qint64 whole)
{
    if (whole == 0)
        return 0.0;
    const float ratio = static_cast<float>(part) / static_cast<float>(whole);
    return static_cast<double>(ratio) * 100.0;
}

QString RatePercent::Text(qint64 part, qint64 whole)
{
    if (whole == 0)
        return QStringLiteral("0%");
    return QStringLiteral("%1%").arg(Value(part, whole), 0, 'f', 1);
}
