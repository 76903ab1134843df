#pragma once

#include "WideSum.h"

#include <QMap>
#include <QString>

namespace kestro {

// Per-camera sums of the stored camData texts.
struct CamWideSums {
    WideSum total;
    WideSum ng;
    WideSum ok;
};

// Camera number -> sums; a camera appears once any text names it.
using CamSums = QMap<qint64, CamWideSums>;
// Station index -> item name -> sum of the stored detect-item texts.
using ItemSums = QMap<int, QMap<QString, WideSum>>;

} // namespace kestro
