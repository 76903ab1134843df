#pragma once

#include "HistoryProDatas.h"

#include <QMap>
#include <QString>

#include <memory>

namespace kestro {

// What a find says when its range reaches into hours whose rows were pruned:
// those hours are answered from their kept hourly sums, and an edge hour only
// partly inside the range is counted whole. The dialog's label and
// kestro-report say it alike.
namespace PrunedHoursNote {
// Empty when no hour of the answer came from pruned time.
QString Text(const QMap<QString, std::shared_ptr<HistoryProDatas>>& models);
} // namespace PrunedHoursNote

} // namespace kestro
