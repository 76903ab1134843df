#include "MessageGuard.h"
#include "MinuteRates.h"
#include "RateRule.h"

#include <QtTest>

using kestro::MinuteRates;
namespace RateRule = kestro::RateRule;

namespace {

constexpr int LastCompleted = MinuteRates::Minutes - 1;

int PointCount(const QVector<std::optional<double>>& rates)
{
    return int(std::count_if(rates.cbegin(), rates.cend(), [](auto rate) { return bool(rate); }));
}

} // namespace

class tst_MinuteRates : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void completedMinutesOfTheLastHour();
    void longIdleForgetsEverything();
    void clockSetBackLosesNoPiece();
};

void tst_MinuteRates::completedMinutesOfTheLastHour()
{
    MinuteRates rates;
    QCOMPARE(rates.Rates(7), QVector<std::optional<double>>(MinuteRates::Minutes));
    rates.Add(10, 9, 10);
    // Two calls for one minute add up to 17 of 20 pieces; the later one does not replace the
    // earlier.
    rates.Add(10, 8, 10);
    rates.Add(12, 10, 10);
    // The current minute is not shown until it is complete.
    QVector<std::optional<double>> shown = rates.Rates(12);
    QCOMPARE(shown.size(), MinuteRates::Minutes);
    QCOMPARE(shown.at(LastCompleted), std::optional<double>());
    QCOMPARE(shown.at(LastCompleted - 1), std::optional<double>(RateRule::Percent(17, 20)));
    QCOMPARE(PointCount(shown), 1);

    shown = rates.Rates(13);
    QCOMPARE(shown.at(LastCompleted), std::optional<double>(100.0));
    QCOMPARE(shown.at(LastCompleted - 1), std::optional<double>());
    QCOMPARE(shown.at(LastCompleted - 2), std::optional<double>(RateRule::Percent(17, 20)));

    // Minute 10 is the oldest of the hour before minute 70, and gone at 71.
    QCOMPARE(rates.Rates(70).at(0), std::optional<double>(RateRule::Percent(17, 20)));
    shown = rates.Rates(71);
    QCOMPARE(shown.at(1), std::optional<double>(100.0));
    QCOMPARE(PointCount(shown), 1);
}

// A ring slot last used an hour or more ago must not show its old counts.
void tst_MinuteRates::longIdleForgetsEverything()
{
    MinuteRates rates;
    // Minutes 0 to 60 are one more than the hour holds; seen from minute 61, minutes 1 to 60 fill
    // every point.
    for (qint64 minute = 0; minute < 61; ++minute)
        rates.Add(minute, 1, 2);
    QCOMPARE(PointCount(rates.Rates(61)), MinuteRates::Minutes);
    rates.Add(61 + 3 * 60 + 5, 3, 4);
    const QVector<std::optional<double>> shown = rates.Rates(61 + 3 * 60 + 6);
    QCOMPARE(PointCount(shown), 1);
    QCOMPARE(shown.at(LastCompleted), std::optional<double>(75.0));
}

void tst_MinuteRates::clockSetBackLosesNoPiece()
{
    MinuteRates rates;
    rates.Add(20, 5, 10);
    rates.Add(18, 5, 10);
    QCOMPARE(rates.Rates(21).at(LastCompleted), std::optional<double>(50.0));
    rates.Add(21, 1, 1);
    // Minute 3 lies behind the newest minute 21, so its NG piece counts there: 1 OK of 2 is 50
    // percent, where a dropped piece would leave 100.
    rates.Add(3, 0, 1);
    QCOMPARE(rates.Rates(22).at(LastCompleted), std::optional<double>(50.0));
}

KESTRO_TEST_GUILESS_MAIN(tst_MinuteRates)
#include "tst_minuterates.moc"
