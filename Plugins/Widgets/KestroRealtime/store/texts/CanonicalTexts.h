#pragma once

#include "HistorySums.h"

#include <QByteArray>

// Reads the stored texts in exactly the compact form the store writes them,
// many times faster than a general JSON parser. A text in any other form
// (spaces, escapes, other members or orders, repeated stations, numbers that
// are not plain integers) is declined untouched and left to the general
// rules of StoredTexts, which give the same sums for the texts read here.
class CanonicalTexts {
public:
    // [{"camID":n,"camNGCount":n,"camOKCount":n,"camTotalCount":n},...]
    static bool AddCamData(const QByteArray& text, CamSums& sums);
    // {"0":[{"name":"..","value":n},...],"1":[...],...}
    static bool AddDetectItems(const QByteArray& text, ItemSums& sums);
};
