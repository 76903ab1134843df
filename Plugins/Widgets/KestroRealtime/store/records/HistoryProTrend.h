#pragma once

#include "HistoryTrendPoint.h"

#include <QMetaType>
#include <QString>
#include <QVector>

#include <memory>

// Hourly production of one model over one queried range, summed on the store
// thread: one point per hour that has rows, in hour order.
struct HistoryProTrend {
    QString prjName;
    QString tmStart;
    QString tmEnd;
    QVector<HistoryTrendPoint> points;
};

Q_DECLARE_METATYPE(std::shared_ptr<HistoryProTrend>)
