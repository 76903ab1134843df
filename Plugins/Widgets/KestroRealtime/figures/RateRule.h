#pragma once

#include <QString>
#include <QtGlobal>

// How every rate of the plug-in is computed and shown, so the live panel, the
// store and the history dialog always agree on the same two counts.
namespace kestro::RateRule {

// part / whole in percent: the ratio in single precision, scaled by 100.0
// in double precision. The caller decides what a zero whole means.
double Percent(qint64 part, qint64 whole);
// The store's rate: 0 when there is nothing to divide by (whole <= 0).
float StoreRate(qint64 part, qint64 whole);
// "%1%" in fixed notation with one decimal: 97.5 shows as "97.5%".
QString Text(double percent);

} // namespace kestro::RateRule
