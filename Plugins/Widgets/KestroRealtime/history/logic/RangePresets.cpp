#include "RangePresets.h"

#include <QDate>
#include <QTime>

namespace kestro {

namespace {

using Range = RangePresets::Range;

// ShiftStartOf tests the night start first and the day start second, so the day hour has to stay
// below the night hour.
const QTime DayShiftStart(RangePresets::DayShiftHour, 0);
const QTime NightShiftStart(RangePresets::NightShiftHour, 0);

// Keeps now's time zone handling (local, UTC or a zone), at another date and time.
QDateTime At(const QDateTime& now, const QDate& date, const QTime& time)
{
    QDateTime result = now;
    result.setDate(date);
    result.setTime(time);
    return result;
}

QDateTime Midnight(const QDateTime& now, const QDate& date)
{
    return At(now, date, QTime(0, 0));
}

QDateTime ShiftStartOf(const QDateTime& moment)
{
    // 21:30 belongs to the shift from 20:00 that day, 14:00 to the one from 08:00, and 03:00 on
    // the 5th to the one from 20:00 on the 4th. Exactly 08:00 already opens the day shift.
    const QDate day = moment.date();
    const QTime time = moment.time();
    if (time >= NightShiftStart)
        return At(moment, day, NightShiftStart);
    if (time >= DayShiftStart)
        return At(moment, day, DayShiftStart);
    return At(moment, day.addDays(-1), NightShiftStart);
}

QDateTime NextShiftStart(const QDateTime& shiftStart)
{
    // Expects a shift start: a time other than the day start is taken for the night start and
    // leads to the next morning.
    if (shiftStart.time() == DayShiftStart)
        return At(shiftStart, shiftStart.date(), NightShiftStart);
    return At(shiftStart, shiftStart.date().addDays(1), DayShiftStart);
}

Range Shift(const QDateTime& moment)
{
    const QDateTime start = ShiftStartOf(moment);
    return { start, NextShiftStart(start) };
}

Range Day(const QDateTime& now, const QDate& date)
{
    return { Midnight(now, date), Midnight(now, date.addDays(1)) };
}

Range Month(const QDateTime& now)
{
    // Counting on from the 1st keeps addMonths from shortening the day, and December runs on to 1
    // January.
    const QDate first(now.date().year(), now.date().month(), 1);
    return { Midnight(now, first), Midnight(now, first.addMonths(1)) };
}

QDateTime WholeSeconds(const QDateTime& now)
{
    const QTime time = now.time();
    return At(now, now.date(), QTime(time.hour(), time.minute(), time.second()));
}

Range DaysBack(const QDateTime& now, int days)
{
    const QDateTime end = WholeSeconds(now);
    return { end.addDays(-days), end };
}

} // namespace

QVector<RangePresets::Preset> RangePresets::All()
{
    return { Preset::CurrentShift, Preset::PreviousShift, Preset::Today, Preset::Yesterday,
        Preset::Last7Days, Preset::Last30Days, Preset::ThisMonth, Preset::LastYear };
}

QString RangePresets::Label(Preset preset)
{
    switch (preset) {
    case Preset::CurrentShift:
        return QStringLiteral("本班");
    case Preset::PreviousShift:
        return QStringLiteral("上一班");
    case Preset::Today:
        return QStringLiteral("今天");
    case Preset::Yesterday:
        return QStringLiteral("昨天");
    case Preset::Last7Days:
        return QStringLiteral("最近7天");
    case Preset::Last30Days:
        return QStringLiteral("最近30天");
    case Preset::ThisMonth:
        return QStringLiteral("本月");
    case Preset::LastYear:
        return QStringLiteral("最近一年");
    }
    return QString();
}

RangePresets::Range RangePresets::Resolve(Preset preset, const QDateTime& now)
{
    switch (preset) {
    case Preset::CurrentShift:
        return Shift(now);
    // At 09:00 on the 5th the current shift began at 08:00; one millisecond earlier lies in the
    // night shift that began at 20:00 on the 4th.
    case Preset::PreviousShift:
        // The instant before the current shift lies in the previous one.
        return Shift(ShiftStartOf(now).addMSecs(-1));
    case Preset::Today:
        return Day(now, now.date());
    case Preset::Yesterday:
        return Day(now, now.date().addDays(-1));
    case Preset::Last7Days:
        return DaysBack(now, 7);
    case Preset::Last30Days:
        return DaysBack(now, 30);
    case Preset::ThisMonth:
        return Month(now);
    case Preset::LastYear: {
        const QDateTime end = WholeSeconds(now);
        // From 29 February this goes back to 28 February of the year before.
        return { end.addYears(-1), end };
    }
    }
    return {};
}

} // namespace kestro
