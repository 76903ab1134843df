#include "HistoryChartAxes.h"

#include <QChart>
#include <QValueAxis>

#include <cmath>

namespace kestro {

using namespace QtCharts;

namespace {

constexpr qint64 CountSteps = 5;

// The smallest 1, 2 or 5 times a power of ten that covers max in five steps: 23 gives rough 5 and
// step 5, so Counts() runs to 25 with 6 ticks.
qint64 NiceStep(qint64 max)
{
    const qint64 rough = qMax<qint64>(1, (max + CountSteps - 1) / CountSteps);
    for (qint64 power = 1;; power *= 10) {
        for (qint64 factor : { 1, 2, 5 }) {
            if (factor * power >= rough)
                return factor * power;
        }
    }
}

} // namespace

QValueAxis* HistoryChartAxes::Counts(qint64 max)
{
    const qint64 step = NiceStep(max);
    const qint64 steps = qMax<qint64>(1, (max + step - 1) / step);
    auto* axis = new QValueAxis;
    axis->setRange(0, static_cast<qreal>(steps * step));
    axis->setTickCount(static_cast<int>(steps) + 1);
    axis->setLabelFormat(QStringLiteral("%.0f"));
    return axis;
}

QValueAxis* HistoryChartAxes::Percent(double lowest)
{
    const bool zoomed = lowest >= 50.0;
    // 87.5 starts the axis at 80; 100 is held to 90, or the range would be empty.
    const int bottom = zoomed ? qMin(90, static_cast<int>(std::floor(lowest / 10.0)) * 10) : 0;
    const int step = zoomed ? 10 : 20;
    auto* axis = new QValueAxis;
    axis->setRange(bottom, 100);
    axis->setTickCount((100 - bottom) / step + 1);
    axis->setLabelFormat(QStringLiteral("%.0f%%"));
    // The count axis draws the grid; a second grid would cross it.
    axis->setGridLineVisible(false);
    return axis;
}

void HistoryChartAxes::Clear(QChart* chart)
{
    chart->removeAllSeries();
    const QList<QAbstractAxis*> axes = chart->axes();
    for (QAbstractAxis* axis : axes) {
        // removeAxis() hands ownership back, so the axis is deleted here.
        chart->removeAxis(axis);
        delete axis;
    }
}

} // namespace kestro
