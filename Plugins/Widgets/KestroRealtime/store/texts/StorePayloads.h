#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

namespace kestro {

// Builds the two JSON texts a batch is stored as. Both are compact UTF-8 JSON
// whose member order follows Qt's JSON object (names in ascending order), so
// equal batches always give byte-equal texts.
namespace StorePayloads {
// A window's sums, 64-bit. The texts' numbers are JSON doubles, exact
// up to 2^53.
using Tallies = QMap<int, QMap<QString, qint64>>;

// camera → (counter name → sum) as an array of one object per camera,
// each with its counters and "camID"; "[]" when there is no camera.
QString CamDataText(const Tallies& cams);

// station → (item name → count) as an object keyed by the station number,
// each member an array of {"name","value"} objects; a station without
// items keeps its member with an empty array.
QString DetectItemText(const Tallies& stations);
} // namespace StorePayloads

} // namespace kestro
