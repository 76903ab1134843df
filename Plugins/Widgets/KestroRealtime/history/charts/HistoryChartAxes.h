#pragma once

#include <QtGlobal>

namespace QtCharts {
class QChart;
class QValueAxis;
} // namespace QtCharts

namespace kestro {

// The axes the history's bar-and-line charts share: whole counts on the left,
// percent on the right.
namespace HistoryChartAxes {
// 0 to at least max, in steps of 1, 2 or 5 times a power of ten, so
// every tick is a whole count.
QtCharts::QValueAxis* Counts(qint64 max);
// Up to 100 %: from 0 % in steps of 20, or, when the lowest value shown
// is at least 50 %, from the ten below it in steps of 10, so that a drop
// of a few points on a high rate still shows.
QtCharts::QValueAxis* Percent(double lowest = 0.0);
// Removes and deletes every series and axis of the chart.
void Clear(QtCharts::QChart* chart);
} // namespace HistoryChartAxes

} // namespace kestro
