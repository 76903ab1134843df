#pragma once

#include <QChart>
#include <QMap>
#include <QString>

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
};
