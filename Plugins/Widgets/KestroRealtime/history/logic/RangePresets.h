#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

namespace kestro {

// Named time ranges of the history query, resolved against a given "now".
// Bounds are compared as text with stored keys and both are inclusive, so a
// period ends at the start of the next one: consecutive periods then share
// no stored key (a key at 20:00:00.500 belongs to the shift starting 20:00).
namespace RangePresets {
enum class Preset {
    CurrentShift,
    PreviousShift,
    Today,
    Yesterday,
    Last7Days,
    Last30Days,
    ThisMonth,
    LastYear,
};

struct Range {
    QDateTime start;
    QDateTime end;
};

// The two shifts of a day start at these hours: day 08:00-20:00, night
// 20:00-08:00.
inline constexpr int DayShiftHour = 8;
inline constexpr int NightShiftHour = 20;

// In the order the user is offered them.
QVector<Preset> All();
QString Label(Preset preset);
// Start and end keep now's time zone handling; the rolling ranges end at now in
// whole seconds.
Range Resolve(Preset preset, const QDateTime& now);
} // namespace RangePresets

} // namespace kestro
