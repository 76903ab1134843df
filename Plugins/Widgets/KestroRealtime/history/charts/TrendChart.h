#pragma once

#include "HistoryTrendPoint.h"

#include <QChart>
#include <QDateTime>
#include <QString>
#include <QVector>

namespace kestro {

// Since when it got worse: the OK rate as a line on a percent axis over the
// totals as bars, along a date-time axis. QtCharts puts bar series only on
// category axes, so the bars are one area series whose outline rises and
// falls at each bucket's edges; both series then share the time axis.
class TrendChart : public QtCharts::QChart {
    Q_OBJECT

public:
    // Ranges longer than this are drawn per day, shorter ones per hour.
    static constexpr qint64 MaxHourlySpanSecs = 7 * 24 * 3600;

    explicit TrendChart(QGraphicsItem* parent = nullptr);

    // Redraws the hourly points over the range from..to, summed per day when
    // the range is longer than MaxHourlySpanSecs. A bucket with total 0 has
    // no rate point. Points whose hour text does not parse are skipped.
    void SetPoints(const QVector<HistoryTrendPoint>& points, const QDateTime& from,
        const QDateTime& to, const QString& title);
};

} // namespace kestro
