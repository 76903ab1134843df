#pragma once

#include <QChart>
#include <QMap>
#include <QString>

namespace QtCharts {
class QBarCategoryAxis;
}

namespace kestro {

// Which defects drive a station's NG: its items as bars by count, largest
// first, with the cumulative share as a line on a percent axis.
class ParetoChart : public QtCharts::QChart {
    Q_OBJECT

public:
    explicit ParetoChart(QGraphicsItem* parent = nullptr);

    // Redraws from one station's tallies (item name -> count). Counts below 0
    // are shown and used as 0, as in the item tables; equal counts keep the
    // names in ascending order.
    void SetTallies(const QMap<QString, qint64>& tallies, const QString& title);

private:
    // Names stand upright while the widest fits under its bar; otherwise
    // they run upwards rather than being cut short.
    void FitNames();

    // The item-name axis of the current drawing; owned by the chart.
    QtCharts::QBarCategoryAxis* names = nullptr;
};

} // namespace kestro
