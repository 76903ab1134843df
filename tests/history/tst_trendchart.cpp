#include "MessageGuard.h"
#include "TrendChart.h"

#include <QAreaSeries>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QTest>
#include <QValueAxis>

using kestro::TrendChart;

using namespace QtCharts;

using Points = QVector<HistoryTrendPoint>;
// A drawn bar: its bucket start, its height.
using Bar = QPair<QString, qint64>;
// A drawn rate point: the bucket centre, the rate.
using RatePoint = QPair<QString, double>;

// Lets the vector be a test data column. The lists of Bar and RatePoint need no such line, because
// Qt registers QList and QPair of known types by itself.
Q_DECLARE_METATYPE(Points)

namespace {

const QString KeyFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

// Range bounds are written to the minute here, unlike the millisecond texts that Text produces.
QDateTime Local(const QString& text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm"));
}

// Takes a qreal because chart coordinates are qreal. Milliseconds since the epoch are turned into
// local time, matching how Local reads the bounds.
QString Text(qreal msecs)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(msecs)).toString(KeyFormat);
}

// The division goes through float on purpose. A RatePoint compares its double exactly, and 9 of 10
// gives about 89.9999976 this way, not 90, so an expectation computed in double would fail. The
// whole must not be zero.
double Percent(qint64 part, qint64 whole)
{
    return double(float(part) / float(whole)) * 100.0;
}

// The third value, the NG count, is derived so that the counts always add up: a total of 10 with 9
// OK gives 10, 1, 9.
HistoryTrendPoint Point(const char* hour, qint64 total, qint64 ok)
{
    return { QString::fromLatin1(hour), total, total - ok, ok };
}

// Returns null if no area series has been added. The chart keeps ownership, so the pointer is only
// borrowed.
QAreaSeries* Totals(const QChart& chart)
{
    for (QAbstractSeries* series : chart.series()) {
        if (auto* area = qobject_cast<QAreaSeries*>(series))
            return area;
    }
    return nullptr;
}

// The outline of the area is a line series as well, but it belongs to the area and is not listed
// by the chart, so the first line found is the rate.
QLineSeries* Rate(const QChart& chart)
{
    for (QAbstractSeries* series : chart.series()) {
        if (auto* line = qobject_cast<QLineSeries*>(series))
            return line;
    }
    return nullptr;
}

// Each bar is four outline points: up at its left edge, across, down at its
// right edge; it covers the middle 80 % of its bucket.
QList<Bar> Bars(const QAreaSeries& area, qint64 bucketMs)
{
    QList<Bar> bars;
    // The bars are one area series whose upper line rises and falls, so they have to be cut out of
    // a single list of points.
    const QVector<QPointF> outline = area.upperSeries()->pointsVector();
    // Steps through the outline four points at a time. An empty outline gives an empty list, which
    // the row without points expects.
    for (int i = 0; i + 3 < outline.size(); i += 4) {
        const QPointF left = outline.at(i);
        // Checks the shape before it is trusted: the first two points share an x, the middle two
        // share a height, and the outer two lie on zero. Otherwise a single entry with height -1
        // is returned, which no data row expects, so the comparison fails.
        if (outline.at(i + 1) != QPointF(left.x(), outline.at(i + 1).y())
            || outline.at(i + 2).y() != outline.at(i + 1).y() || outline.at(i + 3).y() != 0
            || left.y() != 0)
            return { { QStringLiteral("<not a bar at %1>").arg(i), -1 } };
        // An hourly bar must be 2,880,000 ms wide and a daily one 69,120,000 ms. One millisecond
        // of slack allows for rounding of the coordinates.
        const qreal width = outline.at(i + 2).x() - left.x();
        if (qAbs(width - 0.8 * bucketMs) > 1)
            return { { QStringLiteral("<bar %1 is %2 ms wide>").arg(i).arg(width), -1 } };
        // The bar begins a tenth of a bucket after the bucket does. An hourly bar at 08:06 is
        // moved back by 360,000 ms and reported as 08:00.
        bars.append({ Text(left.x() - 0.1 * bucketMs), qint64(outline.at(i + 1).y()) });
    }
    return bars;
}

QList<RatePoint> RatePoints(const QLineSeries& line)
{
    QList<RatePoint> points;
    // The x values are taken as they stand, so the expected times are bucket centres: half past
    // for an hour, noon for a day.
    for (const QPointF& point : line.pointsVector())
        points.append({ Text(point.x()), point.y() });
    return points;
}

} // namespace

class TestTrendChart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void buckets_data();
    void buckets();
    void timeAxis_data();
    void timeAxis();
    void valueAxes_data();
    void valueAxes();
    void redrawReplacesEverything();
};

void TestTrendChart::buckets_data()
{
    QTest::addColumn<Points>("points");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QList<Bar>>("bars");
    QTest::addColumn<QList<RatePoint>>("rates");

    // Hour 09 is present with a zero total and hour 10 is absent, and both must leave a gap. A
    // rate for 09 would mean dividing by zero.
    QTest::newRow("hours; an hour without pieces has neither bar nor rate")
        << Points { Point("2025-06-01 08", 10, 9), Point("2025-06-01 09", 0, 0),
               Point("2025-06-01 11", 3, 2) }
        << "2025-06-01 08:00"
        << "2025-06-01 20:00"
        << QList<Bar> { { "2025-06-01 08:00:00.000", 10 }, { "2025-06-01 11:00:00.000", 3 } }
        << QList<RatePoint> { { "2025-06-01 08:30:00.000", Percent(9, 10) },
               { "2025-06-01 11:30:00.000", Percent(2, 3) } };
    // Points arrive in any order and are drawn in time order. The 23:00 hour has pieces but none
    // OK, so it keeps its rate point at 0 %, unlike an hour without pieces.
    QTest::newRow("hours across midnight, out of order")
        << Points { Point("2025-06-02 01", 4, 4), Point("2025-06-01 23", 5, 0) }
        << "2025-06-01 20:00"
        << "2025-06-02 08:00"
        << QList<Bar> { { "2025-06-01 23:00:00.000", 5 }, { "2025-06-02 01:00:00.000", 4 } }
        << QList<RatePoint> { { "2025-06-01 23:30:00.000", 0.0 },
               { "2025-06-02 01:30:00.000", 100.0 } };
    // The limit itself still counts as hourly: daily buckets start only when the span is greater.
    QTest::newRow("exactly seven days stays hourly")
        << Points { Point("2025-06-01 00", 2, 1), Point("2025-06-07 23", 8, 6) }
        << "2025-06-01 00:00"
        << "2025-06-08 00:00"
        << QList<Bar> { { "2025-06-01 00:00:00.000", 2 }, { "2025-06-07 23:00:00.000", 8 } }
        << QList<RatePoint> { { "2025-06-01 00:30:00.000", 50.0 },
               { "2025-06-07 23:30:00.000", 75.0 } };
    // May 3 adds up to 10 pieces with 5 OK, so its rate comes from the sums: 50 %. May 20 has only
    // an empty hour and gets no bar.
    QTest::newRow("longer than seven days sums each day's hours")
        << Points { Point("2025-05-03 10", 5, 5), Point("2025-05-03 15", 5, 0),
               Point("2025-05-04 00", 3, 1), Point("2025-05-20 23", 0, 0) }
        << "2025-05-01 00:00"
        << "2025-06-01 00:00"
        << QList<Bar> { { "2025-05-03 00:00:00.000", 10 }, { "2025-05-04 00:00:00.000", 3 } }
        << QList<RatePoint> { { "2025-05-03 12:00:00.000", 50.0 },
               { "2025-05-04 12:00:00.000", Percent(1, 3) } };
    // The hour needs two digits, so "2025-06-01 8" is dropped just like the garbage text, and the
    // valid point beside them is still drawn.
    QTest::newRow("an hour text that does not parse is skipped")
        << Points { Point("2025-06-01 8", 4, 4), Point("garbage", 9, 9),
               Point("2025-06-01 09", 4, 3) }
        << "2025-06-01 08:00"
        << "2025-06-01 20:00" << QList<Bar> { { "2025-06-01 09:00:00.000", 4 } }
        << QList<RatePoint> { { "2025-06-01 09:30:00.000", 75.0 } };
    QTest::newRow("no points") << Points() << "2025-06-01 08:00"
                               << "2025-06-01 20:00" << QList<Bar>() << QList<RatePoint>();
}

void TestTrendChart::buckets()
{
    QFETCH(Points, points);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QList<Bar>, bars);
    QFETCH(QList<RatePoint>, rates);

    TrendChart chart;
    chart.SetPoints(points, Local(from), Local(to), QStringLiteral("型号:modelB"));
    QCOMPARE(chart.title(), QStringLiteral("型号:modelB"));
    // Only tells Bars which width to expect. The data rows state the bucket starts themselves, so
    // a chart that switched at another length would still fail.
    const bool daily = Local(from).secsTo(Local(to)) > TrendChart::MaxHourlySpanSecs;
    QAreaSeries* totals = Totals(chart);
    QLineSeries* rate = Rate(chart);
    // QVERIFY returns from the test on failure, so the dereferences below never meet a null
    // pointer. It also demands both series when there are no points.
    QVERIFY(totals && rate);
    QCOMPARE(totals->name(), QStringLiteral("总数"));
    QCOMPARE(rate->name(), QStringLiteral("合格率"));
    QCOMPARE(Bars(*totals, daily ? 86400000 : 3600000), bars);
    QCOMPARE(RatePoints(*rate), rates);
}

void TestTrendChart::timeAxis_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("format");

    // Twelve hours in steps of two make six gaps, and the tick count includes both ends: seven.
    QTest::newRow("a day shift, every 2 hours, times only")
        << "2025-06-01 08:00"
        << "2025-06-01 20:00"
        << "2025-06-01 08:00:00.000"
        << "2025-06-01 20:00:00.000" << 7 << "hh:mm";
    QTest::newRow("a night shift shows the dates")
        << "2025-06-01 20:00"
        << "2025-06-02 08:00"
        << "2025-06-01 20:00:00.000"
        << "2025-06-02 08:00:00.000" << 7 << "MM-dd<br>hh:mm";
    // The start is moved down from 07:15 to 07:00 and the end up from 10:45 to 11:00. Four hours
    // in steps of one give five ticks.
    QTest::newRow("rolling bounds widen to whole hours")
        << "2025-06-01 07:15"
        << "2025-06-01 10:45"
        << "2025-06-01 07:00:00.000"
        << "2025-06-01 11:00:00.000" << 5 << "hh:mm";
    // Seven days do not divide by two, so the axis takes four steps and ends on June 9, a day past
    // the range.
    QTest::newRow("seven days, every 2 days") << "2025-06-01 00:00"
                                              << "2025-06-08 00:00"
                                              << "2025-06-01 00:00:00.000"
                                              << "2025-06-09 00:00:00.000" << 5 << "MM-dd<br>hh:mm";
    // Thirty-one days need five weekly steps, 35 days, which puts the end on June 5.
    QTest::newRow("a month, weekly, the axis end moved out to whole weeks")
        << "2025-05-01 00:00"
        << "2025-06-01 00:00"
        << "2025-05-01 00:00:00.000"
        << "2025-06-05 00:00:00.000" << 6 << "yyyy<br>MM-dd";
    // Both ends widen to midnight, from June 1, 2024 to June 2, 2025. These 366 days are six steps
    // of 61.
    QTest::newRow("a year, every 61 days") << "2024-06-01 10:00"
                                           << "2025-06-01 10:00"
                                           << "2024-06-01 00:00:00.000"
                                           << "2025-06-02 00:00:00.000" << 7 << "yyyy<br>MM-dd";
}

void TestTrendChart::timeAxis()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, min);
    QFETCH(QString, max);
    QFETCH(int, ticks);
    QFETCH(QString, format);

    TrendChart chart;
    // No points are passed, so the axis must follow the requested range and not the data.
    chart.SetPoints({}, Local(from), Local(to), QString());
    const QList<QAbstractAxis*> horizontal = chart.axes(Qt::Horizontal);
    // Checked before first(), which must not be called on an empty list.
    QCOMPARE(horizontal.size(), 1);
    auto* axis = qobject_cast<QDateTimeAxis*>(horizontal.first());
    QVERIFY(axis);
    QCOMPARE(axis->min().toString(KeyFormat), min);
    QCOMPARE(axis->max().toString(KeyFormat), max);
    QCOMPARE(axis->tickCount(), ticks);
    QCOMPARE(axis->format(), format);
    // Both series have to hang on the same axis object. With separate axes the rate points could
    // drift away from their bars.
    QCOMPARE(chart.axes(Qt::Horizontal, Totals(chart)), horizontal);
    QCOMPARE(chart.axes(Qt::Horizontal, Rate(chart)), horizontal);
}

// The totals on a whole-count axis on the left, the rate on a percent axis
// on the right that starts at the ten below the lowest rate when that is 50 %
// or more, so a drop of a few points shows.
void TestTrendChart::valueAxes_data()
{
    QTest::addColumn<Points>("points");
    QTest::addColumn<qreal>("countMax");
    QTest::addColumn<int>("countTicks");
    QTest::addColumn<qreal>("rateMin");
    QTest::addColumn<int>("rateTicks");

    // 30 of 37 is about 81 %, so the rate axis runs 80, 90, 100. The count axis rounds 37 up to 40
    // in steps of 10.
    QTest::newRow("rates from 81 %")
        << Points { Point("2025-06-01 08", 37, 30) } << 40.0 << 5 << 80.0 << 3;
    // Exactly 50 % already moves the start up, giving six ticks from 50 to 100. The count of 7
    // rounds up to 8 in steps of 2.
    QTest::newRow("a rate of exactly 50 %")
        << Points { Point("2025-06-01 08", 4, 2), Point("2025-06-01 09", 7, 7) } << 8.0 << 5 << 50.0
        << 6;
    // 499 of 1000 is 49.9 %, just under the limit, so the axis keeps its full range in steps of
    // 20. The lowest rate decides, although the other hour is at 100 %.
    QTest::newRow("a rate below 50 % keeps 0 %")
        << Points { Point("2025-06-01 08", 1000, 499), Point("2025-06-01 09", 10, 10) } << 1000.0
        << 6 << 0.0 << 6;
    // A lowest rate of 100 % starts the axis at 90, since starting at 100 would leave it no
    // length. Three pieces give whole steps of 1.
    QTest::newRow("every piece OK")
        << Points { Point("2025-06-01 08", 3, 3) } << 3.0 << 4 << 90.0 << 2;
    // With nothing to scale by, the axes fall back to 0 to 1 and 0 to 100, so neither collapses.
    QTest::newRow("no rate at all")
        << Points { Point("2025-06-01 08", 0, 0) } << 1.0 << 2 << 0.0 << 6;
}

void TestTrendChart::valueAxes()
{
    QFETCH(Points, points);
    QFETCH(qreal, countMax);
    QFETCH(int, countTicks);
    QFETCH(qreal, rateMin);
    QFETCH(int, rateTicks);

    TrendChart chart;
    chart.SetPoints(points, Local("2025-06-01 08:00"), Local("2025-06-01 20:00"), QString());
    // Both vertical axes are QValueAxis, so they are told apart by the series they are attached to
    // and not by type or position in the list.
    const QList<QAbstractAxis*> countAxes = chart.axes(Qt::Vertical, Totals(chart));
    const QList<QAbstractAxis*> rateAxes = chart.axes(Qt::Vertical, Rate(chart));
    QCOMPARE(countAxes.size(), 1);
    QCOMPARE(rateAxes.size(), 1);
    auto* counts = qobject_cast<QValueAxis*>(countAxes.first());
    auto* rate = qobject_cast<QValueAxis*>(rateAxes.first());
    QVERIFY(counts && rate);
    QCOMPARE(counts->alignment(), Qt::AlignLeft);
    QCOMPARE(rate->alignment(), Qt::AlignRight);
    QCOMPARE(counts->min(), 0.0);
    QCOMPARE(counts->max(), countMax);
    QCOMPARE(counts->tickCount(), countTicks);
    QCOMPARE(rate->min(), rateMin);
    QCOMPARE(rate->max(), 100.0);
    QCOMPARE(rate->tickCount(), rateTicks);
}

void TestTrendChart::redrawReplacesEverything()
{
    TrendChart chart;
    chart.SetPoints({ Point("2025-06-01 08", 4, 4) }, Local("2025-06-01 08:00"),
        Local("2025-06-01 20:00"), QStringLiteral("first"));
    // The same chart is used again over the same range, so whatever the first call left behind
    // would show in the counts below.
    chart.SetPoints({ Point("2025-06-01 09", 2, 1) }, Local("2025-06-01 08:00"),
        Local("2025-06-01 20:00"), QStringLiteral("second"));
    // Two series and three axes, one for time and two for values, are a single drawing. Leftovers
    // would raise these numbers.
    QCOMPARE(chart.series().size(), 2);
    QCOMPARE(chart.axes().size(), 3);
    QCOMPARE(chart.title(), QStringLiteral("second"));
    // The 08:00 bar of the first call must be gone, not merged with the new one.
    QCOMPARE(Bars(*Totals(chart), 3600000), QList<Bar>({ { "2025-06-01 09:00:00.000", 2 } }));
}

// A QChart is a graphics widget and needs a full application object.
KESTRO_TEST_MAIN(TestTrendChart)
#include "tst_trendchart.moc"
