#pragma once

#include <QString>
#include <QtGlobal>

// How every rate of the plug-in is computed and shown, so the live panel, the
// store and the history dialog always agree on the same two counts.
class RateRule {
public:
    // part / whole in percent: the ratio in single precision, scaled by 100.0
    // in double precision. The caller decides what a zero whole means.
    static double Percent(qint64 part, qint64 whole);
    // The store's rate: 0 when there is nothing to divide by (whole <= 0).
    static float StoreRate(qint64 part, qint64 whole);
    // "%1%" in fixed notation with one decimal: 97.5 shows as "97.5%".
    static QString Text(double percent);
};
