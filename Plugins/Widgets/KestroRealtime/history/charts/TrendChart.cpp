#include "TrendChart.h"

#include "HistoryChartAxes.h"
#include "RateRule.h"

#include <QAreaSeries>
#include <QDateTimeAxis>
#include <QFont>
#include <QLegend>
#include <QLineSeries>
#include <QMap>
#include <QValueAxis>

#include <initializer_list>
#include <utility>

namespace kestro {

using namespace QtCharts;

namespace {

constexpr qint64 HourSecs = 3600;
constexpr qint64 DaySecs = 24 * HourSecs;
// At most this many intervals between labels on the time axis.
constexpr qint64 MaxTimeTicks = 6;
// A bar covers this share of its bucket, centred, leaving gaps between bars.
constexpr double BarShare = 0.8;

struct Bucket {
    qint64 total = 0;
    qint64 ok = 0;
};

struct TimeScale {
    qint64 bucketSecs;
    std::initializer_list<qint64> tickBuckets;
};

const TimeScale Hourly { HourSecs, { 1, 2, 3, 4, 6, 12, 24, 48 } };
const TimeScale Daily { DaySecs, { 1, 2, 5, 7, 14, 30, 61, 92, 183, 365 } };

// Keeps the moment's time zone handling (local, UTC or a zone), at its hour or midnight.
QDateTime BucketStart(const QDateTime& moment, const TimeScale& scale)
{
    QDateTime start = moment;
    start.setTime(scale.bucketSecs == DaySecs ? QTime(0, 0) : QTime(moment.time().hour(), 0));
    return start;
}

QDateTime BucketEnd(const QDateTime& moment, const TimeScale& scale)
{
    const QDateTime start = BucketStart(moment, scale);
    return start == moment ? start : start.addSecs(scale.bucketSecs);
}

QMap<QDateTime, Bucket> Buckets(const QVector<HistoryTrendPoint>& points, const TimeScale& scale)
{
    QMap<QDateTime, Bucket> buckets;
    for (const HistoryTrendPoint& point : points) {
        const QDateTime hour = point.HourStart();
        if (!hour.isValid())
            continue;
        Bucket& bucket = buckets[BucketStart(hour, scale)];
        bucket.total += point.total;
        bucket.ok += point.ok;
    }
    return buckets;
}

// The axis runs from..to widened to whole buckets and to every bucket shown.
std::pair<QDateTime, QDateTime> AxisSpan(const QDateTime& from, const QDateTime& to,
    const QMap<QDateTime, Bucket>& buckets, const TimeScale& scale)
{
    QDateTime first = from.isValid() ? BucketStart(from, scale) : QDateTime();
    QDateTime last = to.isValid() ? BucketEnd(to, scale) : QDateTime();
    if (!buckets.isEmpty()) {
        const QDateTime lastBucketEnd = buckets.lastKey().addSecs(scale.bucketSecs);
        first = first.isValid() ? qMin(first, buckets.firstKey()) : buckets.firstKey();
        last = last.isValid() ? qMax(last, lastBucketEnd) : lastBucketEnd;
    }
    return { first, last };
}

// Labels are rich text: a date above the time keeps them narrow enough for
// their tick spacing, and a time alone is enough within one day.
QString LabelFormat(const QDateTime& first, const QDateTime& end, const TimeScale& scale)
{
    if (scale.bucketSecs == DaySecs)
        return QStringLiteral("yyyy<br>MM-dd");
    if (first.date() == end.addSecs(-1).date())
        return QStringLiteral("hh:mm");
    return QStringLiteral("MM-dd<br>hh:mm");
}

// Ticks land on bucket edges: the axis end is moved out to a whole number of
// tick steps, each a whole number of buckets.
void SetTimeTicks(
    QDateTimeAxis* axis, const QDateTime& first, const QDateTime& last, const TimeScale& scale)
{
    const qint64 buckets
        = qMax<qint64>(1, (first.secsTo(last) + scale.bucketSecs - 1) / scale.bucketSecs);
    qint64 step = buckets;
    for (qint64 candidate : scale.tickBuckets) {
        if ((buckets + candidate - 1) / candidate <= MaxTimeTicks) {
            step = candidate;
            break;
        }
    }
    const qint64 ticks = (buckets + step - 1) / step;
    const QDateTime end = first.addSecs(ticks * step * scale.bucketSecs);
    axis->setRange(first, end);
    axis->setTickCount(static_cast<int>(ticks) + 1);
    axis->setFormat(LabelFormat(first, end, scale));
}

qreal Msecs(const QDateTime& moment)
{
    return static_cast<qreal>(moment.toMSecsSinceEpoch());
}

QFont ArialFont(int pointSize)
{
    return QFont(QStringLiteral("Arial"), pointSize);
}

} // namespace

TrendChart::TrendChart(QGraphicsItem* parent)
    : QChart(parent)
{
    setFont(ArialFont(12));
    setTitleFont(ArialFont(12));
    legend()->setFont(ArialFont(12));
    legend()->setAlignment(Qt::AlignBottom);
}

void TrendChart::SetPoints(const QVector<HistoryTrendPoint>& points, const QDateTime& from,
    const QDateTime& to, const QString& title)
{
    HistoryChartAxes::Clear(this);
    setTitle(title);
    const bool daily = from.isValid() && to.isValid() && from.secsTo(to) > MaxHourlySpanSecs;
    const TimeScale& scale = daily ? Daily : Hourly;
    const QMap<QDateTime, Bucket> buckets = Buckets(points, scale);
    const auto [first, last] = AxisSpan(from, to, buckets, scale);
    if (!first.isValid() || !last.isValid())
        return;

    auto* totals = new QAreaSeries;
    totals->setName(QStringLiteral("总数"));
    // Owned by the area series, which the chart deletes with its series.
    auto* outline = new QLineSeries(totals);
    totals->setUpperSeries(outline);
    auto* rate = new QLineSeries;
    rate->setName(QStringLiteral("合格率"));
    rate->setPointsVisible(true);
    const qreal bucketMs = static_cast<qreal>(scale.bucketSecs) * 1000.0;
    const qreal margin = bucketMs * (1.0 - BarShare) / 2.0;
    qint64 largest = 0;
    double lowestRate = 100.0;
    for (auto it = buckets.cbegin(); it != buckets.cend(); ++it) {
        if (it->total == 0)
            continue;
        const qreal start = Msecs(it.key());
        const qreal height = static_cast<qreal>(it->total);
        outline->append({ { start + margin, 0 }, { start + margin, height },
            { start + bucketMs - margin, height }, { start + bucketMs - margin, 0 } });
        const double percent = RateRule::Percent(it->ok, it->total);
        rate->append(start + bucketMs / 2.0, percent);
        lowestRate = qMin(lowestRate, percent);
        largest = qMax(largest, it->total);
    }
    addSeries(totals);
    addSeries(rate);
    // An outline would cover bars only a few pixels wide; the fill suffices.
    totals->setPen(Qt::NoPen);

    auto* timeAxis = new QDateTimeAxis;
    SetTimeTicks(timeAxis, first, last, scale);
    QValueAxis* countAxis = HistoryChartAxes::Counts(largest);
    QValueAxis* percentAxis = HistoryChartAxes::Percent(rate->count() > 0 ? lowestRate : 0.0);
    addAxis(timeAxis, Qt::AlignBottom);
    addAxis(countAxis, Qt::AlignLeft);
    addAxis(percentAxis, Qt::AlignRight);
    totals->attachAxis(timeAxis);
    totals->attachAxis(countAxis);
    rate->attachAxis(timeAxis);
    rate->attachAxis(percentAxis);
}

} // namespace kestro
