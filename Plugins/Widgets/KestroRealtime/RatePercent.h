#pragma once

#include <QString>
#include <QtGlobal>

// The one rate rule every figure follows: the ratio of two counts in single
// precision, widened to double and scaled to percent, so charts, tables and
// exports show the same digits.
class RatePercent {
public:
    // 0 when whole is 0.
    static double Value(qint64 part, qint64 whole);
    // "%1%" with one decimal; "0%" when whole is 0.
    static QString Text(qint64 part, qint64 whole);
};
