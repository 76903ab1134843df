#include "MinuteRates.h"

#include "RateRule.h"

#include <algorithm>

namespace kestro {

void MinuteRates::Add(qint64 minute, qint64 ok, qint64 total)
{
    MoveTo(minute);
    Bucket& bucket = At(*current);
    bucket.ok += ok;
    bucket.total += total;
}

QVector<std::optional<double>> MinuteRates::Rates(qint64 minute)
{
    QVector<std::optional<double>> rates;
    // Asking for rates does not start the count.
    if (!current)
        return QVector<std::optional<double>>(Minutes);
    MoveTo(minute);
    rates.reserve(Minutes);
    for (qint64 m = *current - Minutes; m < *current; ++m) {
        const Bucket& bucket = At(m);
        rates.append(bucket.total > 0
                ? std::optional<double>(RateRule::Percent(bucket.ok, bucket.total))
                : std::nullopt);
    }
    return rates;
}

void MinuteRates::MoveTo(qint64 minute)
{
    if (!current) {
        current = minute;
        return;
    }
    if (minute <= *current)
        return;
    // A jump from minute 100 to 500 starts at 440 and empties 61 buckets, the whole ring.
    const qint64 first = std::max(*current + 1, minute - Minutes);
    for (qint64 m = first; m <= minute; ++m)
        At(m) = Bucket();
    current = minute;
}

MinuteRates::Bucket& MinuteRates::At(qint64 minute)
{
    const qint64 slots = qint64(buckets.size());
    // The second modulo keeps negative minutes in range: -1 gives slot 60.
    return buckets[size_t(((minute % slots) + slots) % slots)];
}

} // namespace kestro
