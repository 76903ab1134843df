#include "MessageGuard.h"
#include "RangePresets.h"

#include <QTest>

namespace RangePresets = kestro::RangePresets;

using Preset = RangePresets::Preset;

// QTest::addColumn and QFETCH carry values in a QVariant, which needs the enum known as a
// metatype. The macro has to stand at global scope, before the first use in a data function.
Q_DECLARE_METATYPE(RangePresets::Preset)

namespace {

const QString KeyFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
// Without milliseconds, a bound printed this way is a prefix of the keys within its second.
// Contains depends on that.
const QString BoundFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// The text must match KeyFormat exactly, milliseconds included, or the result is an invalid
// QDateTime. The moment is in the machine's local time.
QDateTime Local(const QString& text)
{
    return QDateTime::fromString(text, KeyFormat);
}

// Both bounds inclusive, compared as text, as the store does.
bool Contains(const RangePresets::Range& range, const QString& key)
{
    // A prefix sorts before the longer text. An end of "2025-06-01 20:00:00" is therefore less
    // than the key "2025-06-01 20:00:00.000", and a key in the end's second is outside although
    // the bound is inclusive. The same start is less than that key too, so the following range
    // holds it.
    return range.start.toString(BoundFormat) <= key && key <= range.end.toString(BoundFormat);
}

} // namespace

// Qt Test runs the private slots in declaration order, and a slot ending in _data fills the table
// for the slot of the same name, which then runs once per row.
class TestRangePresets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void labelsInOfferedOrder();
    void resolve_data();
    void resolve();
    void shiftsFollowEachOther_data();
    void shiftsFollowEachOther();
    void everyKeyInExactlyOneShift_data();
    void everyKeyInExactlyOneShift();
    void keepsTheClocksTimeSpec();
};

void TestRangePresets::labelsInOfferedOrder()
{
    // The labels are gathered by walking All(), so a preset that is added, dropped or moved fails
    // here as well as one that is renamed.
    QStringList labels;
    for (Preset preset : RangePresets::All())
        labels << RangePresets::Label(preset);
    QCOMPARE(labels,
        QStringList(
            { "本班", "上一班", "今天", "昨天", "最近7天", "最近30天", "本月", "最近一年" }));
}

void TestRangePresets::resolve_data()
{
    QTest::addColumn<Preset>("preset");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");

    // The values must go in the order of the columns above. The last three are all QString, so
    // swapping two of them would pass Qt Test's type check and only show as wrong bounds.
    auto row
        = [](const char* name, Preset preset, const char* now, const char* start, const char* end) {
              QTest::newRow(name) << preset << QString::fromLatin1(now)
                                  << QString::fromLatin1(start) << QString::fromLatin1(end);
          };
    // Shifts change at 08:00 and 20:00. The instant of change belongs to the shift that starts
    // then, so 08:00:00.000 is already day and 19:59:59.999 is still day.
    const Preset shift = Preset::CurrentShift;
    row("day shift", shift, "2025-06-01 12:00:00.000", "2025-06-01 08:00:00.000",
        "2025-06-01 20:00:00.000");
    row("day shift at its first instant", shift, "2025-06-01 08:00:00.000",
        "2025-06-01 08:00:00.000", "2025-06-01 20:00:00.000");
    row("day shift at its last instant", shift, "2025-06-01 19:59:59.999",
        "2025-06-01 08:00:00.000", "2025-06-01 20:00:00.000");
    row("night shift before midnight", shift, "2025-06-01 20:00:00.500", "2025-06-01 20:00:00.000",
        "2025-06-02 08:00:00.000");
    // Before 08:00 the night shift started on the previous date: 07:59:59.999 on June 2 gives a
    // start of June 1, 20:00.
    row("night shift after midnight", shift, "2025-06-02 07:59:59.999", "2025-06-01 20:00:00.000",
        "2025-06-02 08:00:00.000");
    row("night shift into the new year", shift, "2024-12-31 23:30:00.000",
        "2024-12-31 20:00:00.000", "2025-01-01 08:00:00.000");
    row("night shift from the old year", shift, "2025-01-01 03:00:00.000",
        "2024-12-31 20:00:00.000", "2025-01-01 08:00:00.000");
    row("night shift into a leap day", shift, "2024-02-28 22:00:00.000", "2024-02-28 20:00:00.000",
        "2024-02-29 08:00:00.000");

    // The previous shift is the one that ends where the current one starts, so its date depends on
    // which shift the moment is in.
    const Preset previous = Preset::PreviousShift;
    row("before a day shift, the night", previous, "2025-06-01 12:00:00.000",
        "2025-05-31 20:00:00.000", "2025-06-01 08:00:00.000");
    row("before a night shift, the day", previous, "2025-06-01 21:00:00.000",
        "2025-06-01 08:00:00.000", "2025-06-01 20:00:00.000");
    // At 03:00 on June 1 the current shift began on May 31 at 20:00, so the one before it is the
    // day shift of May 31, not the night just passing.
    row("after midnight, the day before", previous, "2025-06-01 03:00:00.000",
        "2025-05-31 08:00:00.000", "2025-05-31 20:00:00.000");
    row("the night that held a leap day's end", previous, "2024-03-01 09:00:00.000",
        "2024-02-29 20:00:00.000", "2024-03-01 08:00:00.000");
    // At exactly 08:00 the day shift has begun, and the night that ended at this very instant is
    // the previous one.
    row("the night of new year's eve", previous, "2025-01-01 08:00:00.000",
        "2024-12-31 20:00:00.000", "2025-01-01 08:00:00.000");

    // Calendar days end at the next midnight, not at the current moment, so the range can reach
    // past now.
    row("today", Preset::Today, "2025-06-01 15:16:17.180", "2025-06-01 00:00:00.000",
        "2025-06-02 00:00:00.000");
    row("today, a leap day", Preset::Today, "2024-02-29 15:00:00.000", "2024-02-29 00:00:00.000",
        "2024-03-01 00:00:00.000");
    row("today, the year's last", Preset::Today, "2024-12-31 23:59:59.999",
        "2024-12-31 00:00:00.000", "2025-01-01 00:00:00.000");
    row("yesterday, a leap day", Preset::Yesterday, "2024-03-01 00:00:00.000",
        "2024-02-29 00:00:00.000", "2024-03-01 00:00:00.000");
    row("yesterday, February 28", Preset::Yesterday, "2023-03-01 10:00:00.000",
        "2023-02-28 00:00:00.000", "2023-03-01 00:00:00.000");
    row("yesterday, last year", Preset::Yesterday, "2025-01-01 06:00:00.000",
        "2024-12-31 00:00:00.000", "2025-01-01 00:00:00.000");

    // Rolling ranges end at the current moment with its milliseconds cut, not rounded:
    // 10:23:45.678 becomes 10:23:45.000. The start keeps that time of day, seven dates earlier.
    row("last 7 days in whole seconds", Preset::Last7Days, "2025-06-01 10:23:45.678",
        "2025-05-25 10:23:45.000", "2025-06-01 10:23:45.000");
    row("last 7 days over a year end", Preset::Last7Days, "2025-01-03 00:00:00.999",
        "2024-12-27 00:00:00.000", "2025-01-03 00:00:00.000");
    // Thirty days are counted, not a month: from March 1, 2024, 29 days back is February 1 and one
    // more is January 31.
    row("last 30 days over a leap February", Preset::Last30Days, "2024-03-01 00:00:10.500",
        "2024-01-31 00:00:10.000", "2024-03-01 00:00:10.000");
    row("last 30 days over a plain February", Preset::Last30Days, "2023-03-15 12:00:00.000",
        "2023-02-13 12:00:00.000", "2023-03-15 12:00:00.000");

    // A month runs from its first day to the first day of the next month, whatever its length.
    row("this month, a leap February", Preset::ThisMonth, "2024-02-29 23:59:59.999",
        "2024-02-01 00:00:00.000", "2024-03-01 00:00:00.000");
    row("this month, a plain February", Preset::ThisMonth, "2023-02-28 08:00:00.000",
        "2023-02-01 00:00:00.000", "2023-03-01 00:00:00.000");
    // Adding a month to January 31 directly would land at the end of February. The expected end is
    // February 1, so the month has to be counted from its first day.
    row("this month, on the 31st", Preset::ThisMonth, "2025-01-31 12:00:00.000",
        "2025-01-01 00:00:00.000", "2025-02-01 00:00:00.000");
    row("this month, the year's last", Preset::ThisMonth, "2024-12-15 12:00:00.000",
        "2024-12-01 00:00:00.000", "2025-01-01 00:00:00.000");

    // A year back means the same calendar date, not 365 days. From February 29, 2024, 365 days
    // back would be March 1, 2023. The expected start is February 28, the last day of that month
    // in a year without a leap day.
    row("last year", Preset::LastYear, "2025-06-01 10:00:00.250", "2024-06-01 10:00:00.000",
        "2025-06-01 10:00:00.000");
    row("last year from a leap day", Preset::LastYear, "2024-02-29 12:00:00.000",
        "2023-02-28 12:00:00.000", "2024-02-29 12:00:00.000");
}

void TestRangePresets::resolve()
{
    QFETCH(Preset, preset);
    QFETCH(QString, now);
    QFETCH(QString, start);
    QFETCH(QString, end);

    // Printing both bounds with milliseconds makes a leftover fraction fail, which a comparison in
    // whole seconds would miss.
    const RangePresets::Range range = RangePresets::Resolve(preset, Local(now));
    QCOMPARE(range.start.toString(KeyFormat), start);
    QCOMPARE(range.end.toString(KeyFormat), end);
}

void TestRangePresets::shiftsFollowEachOther_data()
{
    QTest::addColumn<QString>("now");

    // Both sides of midnight and of the 08:00 change are covered, besides a leap day and a year
    // end. The text serves as the row's name too, so a failure shows its moment.
    for (const char* now : { "2025-06-01 00:00:00.000", "2025-06-01 07:59:59.999",
             "2025-06-01 08:00:00.000", "2025-06-01 13:00:00.000", "2025-06-01 20:00:00.000",
             "2024-02-29 23:59:59.999", "2024-12-31 21:00:00.000" })
        QTest::newRow(now) << QString::fromLatin1(now);
}

// The previous shift ends where the current starts, which ends where the next
// starts: twelve hours each, no gap, no overlap.
void TestRangePresets::shiftsFollowEachOther()
{
    QFETCH(QString, now);

    const RangePresets::Range current = RangePresets::Resolve(Preset::CurrentShift, Local(now));
    const RangePresets::Range previous = RangePresets::Resolve(Preset::PreviousShift, Local(now));
    // The end of a shift is the first instant of the next, so resolving the current preset at that
    // end must give the following shift.
    const RangePresets::Range next = RangePresets::Resolve(Preset::CurrentShift, current.end);
    QCOMPARE(previous.end, current.start);
    QCOMPARE(next.start, current.end);
    // secsTo counts elapsed time, so a night in which the local clocks change would not measure
    // twelve hours between 20:00 and 08:00.
    QCOMPARE(current.start.secsTo(current.end), 12 * 3600);
    QVERIFY(current.start <= Local(now) && Local(now) < current.end);
}

void TestRangePresets::everyKeyInExactlyOneShift_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("shiftStart");

    // The keys lie within a second or so of a change, or at midnight, where cutting milliseconds
    // or the date could pick the wrong shift.
    QTest::newRow("last millisecond of the day shift") << "2025-06-01 19:59:59.999"
                                                       << "2025-06-01 08:00:00.000";
    QTest::newRow("within the night shift's first second") << "2025-06-01 20:00:00.500"
                                                           << "2025-06-01 20:00:00.000";
    QTest::newRow("past midnight") << "2025-06-02 00:00:00.000"
                                   << "2025-06-01 20:00:00.000";
    QTest::newRow("within the day shift's first second") << "2025-06-02 08:00:00.001"
                                                         << "2025-06-02 08:00:00.000";
}

// Stored keys carry milliseconds, bounds do not: the shift whose end is the
// key's second does not hold the key, the shift that starts then does.
void TestRangePresets::everyKeyInExactlyOneShift()
{
    QFETCH(QString, key);
    QFETCH(QString, shiftStart);

    // The key is used twice: as a moment to find its shift, and below as text to test which ranges
    // hold it.
    const QDateTime moment = Local(key);
    const RangePresets::Range own = RangePresets::Resolve(Preset::CurrentShift, moment);
    const RangePresets::Range before = RangePresets::Resolve(Preset::PreviousShift, moment);
    const RangePresets::Range after = RangePresets::Resolve(Preset::CurrentShift, own.end);
    QCOMPARE(own.start.toString(KeyFormat), shiftStart);
    QVERIFY(Contains(own, key));
    // For the key 20:00:00.500 the day shift's end prints as 20:00:00, which sorts before the key
    // and leaves it out.
    QVERIFY(!Contains(before, key));
    QVERIFY(!Contains(after, key));
}

// A clock in another zone than the machine's gets bounds in its own zone.
void TestRangePresets::keepsTheClocksTimeSpec()
{
    constexpr int China = 8 * 3600;
    // 21:00 lies in the night shift, so the two bounds fall on different dates.
    const QDateTime now(QDate(2025, 6, 1), QTime(21, 0), Qt::OffsetFromUTC, China);
    const RangePresets::Range range = RangePresets::Resolve(Preset::CurrentShift, now);
    // KeyFormat prints no offset, so the texts below would look the same in a wrong zone. The spec
    // is checked besides the offset because on a machine that is itself at UTC+8 a local time
    // would have the same offset.
    for (const QDateTime& bound : { range.start, range.end }) {
        QCOMPARE(bound.timeSpec(), Qt::OffsetFromUTC);
        QCOMPARE(bound.offsetFromUtc(), China);
    }
    QCOMPARE(range.start.toString(KeyFormat), QStringLiteral("2025-06-01 20:00:00.000"));
    QCOMPARE(range.end.toString(KeyFormat), QStringLiteral("2025-06-02 08:00:00.000"));
}

// The moc output is included after this line because the Q_OBJECT class is defined in a source
// file, not in a header.
KESTRO_TEST_GUILESS_MAIN(TestRangePresets)
#include "tst_rangepresets.moc"
