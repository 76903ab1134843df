#include "MessageGuard.h"
#include "ParetoChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChartView>
#include <QLineSeries>
#include <QTest>
#include <QValueAxis>

using kestro::ParetoChart;

using namespace QtCharts;

using Tallies = QMap<QString, qint64>;

namespace {

// The project's rate rule, spelled out: single-precision ratio, then double.
double Percent(qint64 part, qint64 whole)
{
    // The float division matters: QCOMPARE allows doubles a relative difference of about 1e-12,
    // while 3/7 in single precision is off by about 1e-8, so a plain double ratio would not match.
    return whole == 0 ? 0.0 : double(float(part) / float(whole)) * 100.0;
}

template <class T> T* OnlySeries(const QChart& chart)
{
    T* found = nullptr;
    const QList<QAbstractSeries*> series = chart.series();
    for (QAbstractSeries* one : series) {
        if (auto* typed = qobject_cast<T*>(one)) {
            // A second series of the type makes the result null as well, so a non-null result
            // proves there is exactly one.
            if (found)
                return nullptr;
            found = typed;
        }
    }
    return found;
}

template <class T> T* OnlyAxis(QAbstractSeries& series, Qt::Orientation orientation)
{
    const QList<QAbstractAxis*> axes = series.attachedAxes();
    for (QAbstractAxis* axis : axes) {
        // The first axis of this orientation decides: if it is of another type than T, the cast
        // gives null and no later axis is tried.
        if (axis->orientation() == orientation)
            return qobject_cast<T*>(axis);
    }
    return nullptr;
}

} // namespace

class TestParetoChart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void bars_data();
    void bars();
    void axes();
    void redrawReplacesEverything();
    void namesFitTheirBars();
};

void TestParetoChart::bars_data()
{
    QTest::addColumn<Tallies>("tallies");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<qint64>>("counts");

    QTest::newRow("by count, ties by name, negatives as 0")
        << Tallies { { "脏污", 1 }, { "缺料", 3 }, { "划痕", 3 }, { "压伤", 0 }, { "负数", -5 } }
        << QStringList({ "划痕", "缺料", "脏污", "压伤", "负数" })
        << QList<qint64>({ 3, 3, 1, 0, 0 });
    QTest::newRow("one item") << Tallies { { "划痕", 7 } } << QStringList({ "划痕" })
                              << QList<qint64>({ 7 });
    // The clamp to 0 has to come before the sort. By raw counts b (0) would lead a (-1); as two
    // zeros they tie and go by name.
    QTest::newRow("nothing counted") << Tallies { { "b", 0 }, { "a", -1 } }
                                     << QStringList({ "a", "b" }) << QList<qint64>({ 0, 0 });
    // As floats both 4294967294 and the sum 4294967295 round to 2^32, so the line is expected at
    // 100 % from the first point on.
    QTest::newRow("past 2^31") << Tallies { { "x", 4294967294 }, { "y", 1 } }
                               << QStringList({ "x", "y" }) << QList<qint64>({ 4294967294, 1 });
    QTest::newRow("an item without a name keeps its bar") << Tallies { { QString(), 2 },
        { "划痕", 5 } } << QStringList({ "划痕", "" }) << QList<qint64>({ 5, 2 });
    // With empty counts both comparing loops are skipped, but the series and the category axis
    // must still exist.
    QTest::newRow("no items") << Tallies() << QStringList() << QList<qint64>();
}

void TestParetoChart::bars()
{
    QFETCH(Tallies, tallies);
    QFETCH(QStringList, names);
    QFETCH(QList<qint64>, counts);

    ParetoChart chart;
    chart.SetTallies(tallies, QStringLiteral("型号:modelB,  工位:1"));
    QCOMPARE(chart.title(), QStringLiteral("型号:modelB,  工位:1"));

    auto* bars = OnlySeries<QBarSeries>(chart);
    QVERIFY(bars);
    QCOMPARE(bars->count(), 1);
    const QBarSet* set = bars->barSets().first();
    auto* categories = OnlyAxis<QBarCategoryAxis>(*bars, Qt::Horizontal);
    QVERIFY(categories);
    QCOMPARE(categories->categories(), names);
    QCOMPARE(set->count(), counts.size());
    // The whole is the sum of the clamped counts. In the first row that is 3 + 3 + 1 = 7, not the
    // raw total 2, so the line runs 3/7, 6/7 and then stays at 100 %.
    qint64 sum = 0;
    for (int i = 0; i < counts.size(); ++i) {
        QCOMPARE(set->at(i), qreal(counts.at(i)));
        sum += counts.at(i);
    }

    auto* line = OnlySeries<QLineSeries>(chart);
    QVERIFY(line);
    const QVector<QPointF> points = line->pointsVector();
    QCOMPARE(points.size(), counts.size());
    qint64 running = 0;
    for (int i = 0; i < points.size(); ++i) {
        running += counts.at(i);
        QCOMPARE(points.at(i).x(), qreal(i));
        QCOMPARE(points.at(i).y(), Percent(running, sum));
    }
    // When everything is 0 the line stays at 0, and with no items last() would have no element to
    // return; a positive sum rules out both.
    if (sum > 0)
        QCOMPARE(points.last().y(), 100.0);
}

// Counts on the left in whole steps, the cumulative share on a 0-100 % axis
// on the right, both series along the item names.
void TestParetoChart::axes()
{
    ParetoChart chart;
    chart.SetTallies({ { "划痕", 7 }, { "脏污", 2 } }, QString());
    auto* bars = OnlySeries<QBarSeries>(chart);
    auto* line = OnlySeries<QLineSeries>(chart);
    QVERIFY(bars && line);

    auto* counts = OnlyAxis<QValueAxis>(*bars, Qt::Vertical);
    auto* percent = OnlyAxis<QValueAxis>(*line, Qt::Vertical);
    QVERIFY(counts && percent && counts != percent);
    QCOMPARE(chart.axes(Qt::Vertical, bars).first()->alignment(), Qt::AlignLeft);
    QCOMPARE(percent->alignment(), Qt::AlignRight);
    QCOMPARE(counts->min(), 0.0);
    // The largest count, 7, is rounded up to 8, and five ticks then fall on 0, 2, 4, 6 and 8, all
    // whole numbers.
    QCOMPARE(counts->max(), 8.0);
    QCOMPARE(counts->tickCount(), 5);
    QCOMPARE(percent->min(), 0.0);
    QCOMPARE(percent->max(), 100.0);
    // This compares pointers: the line must hang on the very axis object the bars use, not on one
    // with equal categories.
    QCOMPARE(OnlyAxis<QBarCategoryAxis>(*line, Qt::Horizontal),
        OnlyAxis<QBarCategoryAxis>(*bars, Qt::Horizontal));
}

void TestParetoChart::redrawReplacesEverything()
{
    ParetoChart chart;
    chart.SetTallies({ { "a", 1 }, { "b", 2 } }, QStringLiteral("first"));
    chart.SetTallies({ { "c", 5 } }, QStringLiteral("second"));
    // Two series (bars and line) and three axes (names, counts, percent) are what a single draw
    // leaves. Leftovers of the first call would raise these numbers.
    QCOMPARE(chart.series().size(), 2);
    QCOMPARE(chart.axes().size(), 3);
    QCOMPARE(chart.title(), QStringLiteral("second"));
    auto* bars = OnlySeries<QBarSeries>(chart);
    QCOMPARE(OnlyAxis<QBarCategoryAxis>(*bars, Qt::Horizontal)->categories(), QStringList({ "c" }));
}

// Names stand while the widest fits under its bar, else they run upwards;
// a view that grows or shrinks turns them back and forth.
void TestParetoChart::namesFitTheirBars()
{
    Tallies tallies;
    for (int i = 0; i < 10; ++i)
        tallies.insert(QStringLiteral("尺寸超差%1").arg(i), i);
    // On the heap because QChartView takes ownership of the chart and deletes it.
    auto* chart = new ParetoChart;
    chart->SetTallies(tallies, QString());
    QChartView view(chart);
    view.resize(1600, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* names = OnlyAxis<QBarCategoryAxis>(*OnlySeries<QBarSeries>(*chart), Qt::Horizontal);
    // The angle follows from layout after the resize, so the check is retried until it holds or
    // times out. Ten names share less than 1600 pixels here, under 160 each; at 500 it is under 50
    // each.
    QTRY_COMPARE(names->labelsAngle(), qreal(0));

    view.resize(500, 500);
    QTRY_COMPARE(names->labelsAngle(), qreal(-90));
    view.resize(1600, 500);
    QTRY_COMPARE(names->labelsAngle(), qreal(0));

    chart->SetTallies({ { "划痕", 2 }, { "脏污", 1 } }, QString());
    view.resize(500, 500);
    // Fetched again because SetTallies may have replaced the axis, which would leave the old
    // pointer dangling.
    names = OnlyAxis<QBarCategoryAxis>(*OnlySeries<QBarSeries>(*chart), Qt::Horizontal);
    // The angle was already 0 in the wide view, so testing it before the plot has narrowed would
    // prove nothing. Two names then have up to 250 pixels each and still stand.
    QTRY_VERIFY(chart->plotArea().width() < 500);
    QCOMPARE(names->labelsAngle(), qreal(0));
}

KESTRO_TEST_MAIN(TestParetoChart)
#include "tst_paretochart.moc"
