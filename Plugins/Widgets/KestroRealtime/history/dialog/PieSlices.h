#pragma once

#include <QMap>
#include <QPair>
#include <QString>
#include <QVector>

namespace kestro {

// The slices of a station's pie: one per item with a count above 0, valued
// at its percent of the station's NG count, in item-name order. A chart's
// cost grows with the square of its slices, so past MaxItems the largest
// items keep their slices and the rest share one slice at the end, named
// "其他" or, beside an item really named so, "其他（N项）" for N items.
namespace PieSlices {
inline constexpr int MaxItems = 12;

struct Slice {
    QString label;
    double percent = 0.0;
};
QVector<Slice> Build(const QMap<QString, qint64>& tally, qint64 stationNG);
} // namespace PieSlices

} // namespace kestro
