#include "MessageGuard.h"
#include "PieSlices.h"

#include <QTest>

using Tally = QMap<QString, qint64>;

namespace {

QStringList Labels(const QVector<PieSlices::Slice>& slices)
{
    QStringList labels;
    for (const PieSlices::Slice& slice : slices)
        labels << slice.label;
    return labels;
}

QMap<QString, qint64> Items(int count, qint64 first = 1)
{
    QMap<QString, qint64> items;
    for (int i = 0; i < count; ++i)
        items.insert(QStringLiteral("项%1").arg(i, 2, 10, QLatin1Char('0')), first + i);
    return items;
}

} // namespace

// A station's pie: exactly as before up to twelve items; past that the twelve
// largest keep their slices and the rest share "其他".
class TestPieSlices : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void slices_data();
    void slices();
    void twentyThousandItems();
};

void TestPieSlices::slices_data()
{
    QTest::addColumn<Tally>("tally");
    QTest::addColumn<qint64>("stationNG");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("no NG draws nothing") << Items(3) << qint64(0) << QStringList();
    QTest::newRow("items at 0 or below get no slice") << Tally { { "A", 0 }, { "B", -4 },
        { "C", 2 } } << qint64(4) << QStringList { "C (50.0%)" };
    QTest::newRow("twelve items: one slice each, in name order")
        << Items(12) << qint64(78)
        << QStringList { "项00 (1.3%)", "项01 (2.6%)", "项02 (3.8%)", "项03 (5.1%)", "项04 (6.4%)",
               "项05 (7.7%)", "项06 (9.0%)", "项07 (10.3%)", "项08 (11.5%)", "项09 (12.8%)",
               "项10 (14.1%)", "项11 (15.4%)" };
    QTest::newRow("thirteen items: the smallest goes to 其他")
        << Items(13) << qint64(91)
        << QStringList { "项01 (2.2%)", "项02 (3.3%)", "项03 (4.4%)", "项04 (5.5%)", "项05 (6.6%)",
               "项06 (7.7%)", "项07 (8.8%)", "项08 (9.9%)", "项09 (11.0%)", "项10 (12.1%)",
               "项11 (13.2%)", "项12 (14.3%)", "其他 (1.1%)" };
    // Equal counts: the first names keep their slices.
    QMap<QString, qint64> ties;
    for (int i = 0; i < 14; ++i)
        ties.insert(QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')), 5);
    QTest::newRow("ties go to the first names")
        << ties << qint64(70)
        << QStringList { "t00 (7.1%)", "t01 (7.1%)", "t02 (7.1%)", "t03 (7.1%)", "t04 (7.1%)",
               "t05 (7.1%)", "t06 (7.1%)", "t07 (7.1%)", "t08 (7.1%)", "t09 (7.1%)", "t10 (7.1%)",
               "t11 (7.1%)", "其他 (14.3%)" };
}

void TestPieSlices::slices()
{
    QFETCH(Tally, tally);
    QFETCH(qint64, stationNG);
    QFETCH(QStringList, labels);
    QCOMPARE(Labels(PieSlices::Build(tally, stationNG)), labels);
}

// One stored row naming 20,000 items stays a pie of thirteen slices.
void TestPieSlices::twentyThousandItems()
{
    QMap<QString, qint64> tally;
    for (int i = 0; i < 20000; ++i)
        tally.insert(QStringLiteral("item%1").arg(i), 1 + i % 7);
    const QVector<PieSlices::Slice> slices = PieSlices::Build(tally, 80000);
    QCOMPARE(slices.size(), PieSlices::MaxItems + 1);
    QCOMPARE(slices.last().label.left(2), QStringLiteral("其他"));
    double sum = 0;
    for (const PieSlices::Slice& slice : slices)
        sum += slice.percent;
    QVERIFY(qAbs(sum - 100.0 * 79996 / 80000) < 0.01);
}

KESTRO_TEST_GUILESS_MAIN(TestPieSlices)
#include "tst_pieslices.moc"
