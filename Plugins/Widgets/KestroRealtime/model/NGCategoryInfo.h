#pragma once

#include <QString>
#include <QtGlobal>

// One inspection item of a station's NG-category table: the item's name and
// its NG count as last set.
struct NGCategoryInfo {
    QString name;
    // 64-bit: the panel's counts are cumulative over a whole run.
    qint64 count = 0;
};
