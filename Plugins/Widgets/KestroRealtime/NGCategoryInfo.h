#pragma once

#include <QString>

// One inspection item of a station's NG-category table: the item's name and
// its NG count as last set.
struct NGCategoryInfo {
    QString name;
    int count = 0;
};
