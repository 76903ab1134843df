#include "VerifiedHours.h"

#include <algorithm>

namespace kestro {

namespace {

// A null through lies above every hour value.
bool BelowEnd(const QByteArray& hour, const QByteArray& through)
{
    return through.isNull() || hour <= through;
}

bool EndsBefore(const QByteArray& through, const QByteArray& hour)
{
    return !through.isNull() && through < hour;
}

const QByteArray& LaterEnd(const QByteArray& a, const QByteArray& b)
{
    return a.isNull() || (!b.isNull() && b < a) ? a : b;
}

} // namespace

bool VerifiedHours::Whole() const
{
    return spans.size() == 1 && spans.first().from.isEmpty() && spans.first().through.isNull();
}

bool VerifiedHours::Contains(const QByteArray& hour) const
{
    return SpanOf(hour) != nullptr;
}

const VerifiedHours::Span* VerifiedHours::SpanOf(const QByteArray& hour) const
{
    for (const Span& span : spans) {
        if (hour < span.from)
            return nullptr;
        if (BelowEnd(hour, span.through))
            return &span;
    }
    return nullptr;
}

QByteArray VerifiedHours::NextVerifiedAbove(const QByteArray& after) const
{
    for (const Span& span : spans) {
        if (after < span.from)
            return span.from;
    }
    return QByteArray();
}

void VerifiedHours::Add(const QByteArray& from, const QByteArray& through)
{
    Span joined { from, through };
    QVector<Span> kept;
    for (const Span& span : qAsConst(spans)) {
        const bool apart
            = EndsBefore(span.through, joined.from) || EndsBefore(joined.through, span.from);
        if (apart) {
            kept.append(span);
            continue;
        }
        joined.from = std::min(joined.from, span.from);
        joined.through = LaterEnd(joined.through, span.through);
    }
    const auto at = std::lower_bound(kept.begin(), kept.end(), joined,
        [](const Span& a, const Span& b) { return a.from < b.from; });
    kept.insert(at, joined);
    spans = kept;
}

QVector<VerifiedHours::Gap> VerifiedHours::Gaps(
    const QByteArray& after, const QByteArray& before) const
{
    QVector<Gap> gaps;
    QByteArray low = after;
    for (const Span& span : spans) {
        if (!(low < before))
            break;
        if (EndsBefore(span.through, low) || span.through == low)
            continue;
        if (low < span.from)
            gaps.append({ low, std::min(span.from, before) });
        if (span.through.isNull())
            return gaps;
        low = std::max(low, span.through);
    }
    if (low < before)
        gaps.append({ low, before });
    return gaps;
}

} // namespace kestro
