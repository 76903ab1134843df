#pragma once

#include "CountSums.h"
#include "WideSum.h"

#include <QMap>
#include <QString>

namespace kestro {

// Camera number -> sums of the stored camData texts; a camera appears once
// any text names it.
using CamSums = QMap<qint64, CountSums>;
// Station index -> item name -> sum of the stored detect-item texts.
using ItemSums = QMap<int, QMap<QString, WideSum>>;

} // namespace kestro
