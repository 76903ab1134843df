#include "MessageGuard.h"
#include "PieSlices.h"

#include <QTest>

namespace PieSlices = kestro::PieSlices;

using Tally = QMap<QString, qint64>;

namespace {

QStringList Labels(const QVector<PieSlices::Slice>& slices)
{
    QStringList labels;
    for (const PieSlices::Slice& slice : slices)
        labels << slice.label;
    return labels;
}

// The item names of the slices, without their percents.
QStringList Names(const QVector<PieSlices::Slice>& slices)
{
    QStringList names;
    // Cutting at the last " (" keeps a name whole even if it contains that sequence itself.
    for (const PieSlices::Slice& slice : slices)
        names << slice.label.left(slice.label.lastIndexOf(QLatin1String(" (")));
    return names;
}

// Counts rise by one from first, so the earliest names are the smallest and drop out first. The
// two-digit padding makes the map's string order equal the numeric order; without it 项10 would
// sort before 项2.
QMap<QString, qint64> Items(int count, qint64 first = 1)
{
    QMap<QString, qint64> items;
    for (int i = 0; i < count; ++i)
        items.insert(QStringLiteral("项%1").arg(i, 2, 10, QLatin1Char('0')), first + i);
    return items;
}

} // namespace

// A station's pie: exactly as before up to twelve items; past that the twelve
// largest keep their slices and the rest share "其他", which is called
// "其他（N项）" beside an item really named "其他". No two slices share a name.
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
    // The items do have counts of 1 to 3 here; the zero total alone empties the pie.
    QTest::newRow("no NG draws nothing") << Items(3) << qint64(0) << QStringList();
    // The percent is a share of the station total passed in, not of the tally's own sum: 2 of 4
    // gives 50.0%, although C is the only item counted.
    QTest::newRow("items at 0 or below get no slice") << Tally { { "A", 0 }, { "B", -4 },
        { "C", 2 } } << qint64(4) << QStringList { "C (50.0%)" };
    QTest::newRow("twelve items: one slice each, in name order")
        << Items(12) << qint64(78)
        << QStringList { "项00 (1.3%)", "项01 (2.6%)", "项02 (3.8%)", "项03 (5.1%)", "项04 (6.4%)",
               "项05 (7.7%)", "项06 (9.0%)", "项07 (10.3%)", "项08 (11.5%)", "项09 (12.8%)",
               "项10 (14.1%)", "项11 (15.4%)" };
    // The counts are 1 to 13, summing to 91. 项00 drops out with 1/91 = 1.1%; the kept twelve stay
    // in name order rather than by size, and the rest comes last.
    QTest::newRow("thirteen items: the smallest goes to 其他")
        << Items(13) << qint64(91)
        << QStringList { "项01 (2.2%)", "项02 (3.3%)", "项03 (4.4%)", "项04 (5.5%)", "项05 (6.6%)",
               "项06 (7.7%)", "项07 (8.8%)", "项08 (9.9%)", "项09 (11.0%)", "项10 (12.1%)",
               "项11 (13.2%)", "项12 (14.3%)", "其他 (1.1%)" };
    // Equal counts: the first names keep their slices.
    QMap<QString, qint64> ties;
    // Fourteen equal counts leave t12 and t13 over, together 10 of 70, or 14.3%.
    for (int i = 0; i < 14; ++i)
        ties.insert(QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')), 5);
    QTest::newRow("ties go to the first names")
        << ties << qint64(70)
        << QStringList { "t00 (7.1%)", "t01 (7.1%)", "t02 (7.1%)", "t03 (7.1%)", "t04 (7.1%)",
               "t05 (7.1%)", "t06 (7.1%)", "t07 (7.1%)", "t08 (7.1%)", "t09 (7.1%)", "t10 (7.1%)",
               "t11 (7.1%)", "其他 (14.3%)" };
    // An item really named 其他 keeps its slice; the rest then says what it holds.
    Tally realOther = Items(12);
    // With 100 it is the largest of thirteen items, so only 项00 is left over: 1 of 178 is 0.6%. It
    // stands first because 其 sorts before 项.
    realOther.insert(QStringLiteral("其他"), 100);
    QTest::newRow("a real 其他 beside the rest")
        << realOther << qint64(178)
        << QStringList { "其他 (56.2%)", "项01 (1.1%)", "项02 (1.7%)", "项03 (2.2%)", "项04 (2.8%)",
               "项05 (3.4%)", "项06 (3.9%)", "项07 (4.5%)", "项08 (5.1%)", "项09 (5.6%)",
               "项10 (6.2%)", "项11 (6.7%)", "其他（1项） (0.6%)" };
    // Counts 2 to 14 plus this 1 make 105. The real 其他 and 项00 are both left over, 3 of 105 or
    // 2.9%. The rest still carries its item count, although the real 其他 has no slice of its own.
    Tally foldedOther = Items(13, 2);
    foldedOther.insert(QStringLiteral("其他"), 1);
    QTest::newRow("a real 其他 folded into the rest")
        << foldedOther << qint64(105)
        << QStringList { "项01 (2.9%)", "项02 (3.8%)", "项03 (4.8%)", "项04 (5.7%)", "项05 (6.7%)",
               "项06 (7.6%)", "项07 (8.6%)", "项08 (9.5%)", "项09 (10.5%)", "项10 (11.4%)",
               "项11 (12.4%)", "项12 (13.3%)", "其他（2项） (2.9%)" };
    // Fourteen items leave 项00 and 项01 over, so the rest would be called 其他（2项）. That name is
    // taken too, hence the added #2. Its share is 3 of 168, or 1.8%.
    Tally likeTheRest = Items(12);
    likeTheRest.insert(QStringLiteral("其他"), 50);
    likeTheRest.insert(QStringLiteral("其他（2项）"), 40);
    QTest::newRow("items named like the rest")
        << likeTheRest << qint64(168)
        << QStringList { "其他 (29.8%)", "其他（2项） (23.8%)", "项02 (1.8%)", "项03 (2.4%)",
               "项04 (3.0%)", "项05 (3.6%)", "项06 (4.2%)", "项07 (4.8%)", "项08 (5.4%)",
               "项09 (6.0%)", "项10 (6.5%)", "项11 (7.1%)", "其他（2项）#2 (1.8%)" };
    // Only an item named exactly 其他 makes the rest give its count; a name that merely looks like
    // the counted form does not.
    Tally countedOnly = Items(12);
    countedOnly.insert(QStringLiteral("其他（1项）"), 30);
    QTest::newRow("without a real 其他 the rest keeps the plain name")
        << countedOnly << qint64(108)
        << QStringList { "其他（1项） (27.8%)", "项01 (1.9%)", "项02 (2.8%)", "项03 (3.7%)",
               "项04 (4.6%)", "项05 (5.6%)", "项06 (6.5%)", "项07 (7.4%)", "项08 (8.3%)",
               "项09 (9.3%)", "项10 (10.2%)", "项11 (11.1%)", "其他 (0.9%)" };
}

void TestPieSlices::slices()
{
    QFETCH(Tally, tally);
    QFETCH(qint64, stationNG);
    QFETCH(QStringList, labels);
    const QVector<PieSlices::Slice> slices = PieSlices::Build(tally, stationNG);
    QCOMPARE(Labels(slices), labels);
    const QStringList names = Names(slices);
    // The set drops duplicates, so equal sizes mean no name repeats. Whole labels could hide a
    // repeat behind differing percents.
    QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), names.size());
}

// One stored row naming 20,000 items stays a pie of thirteen slices.
void TestPieSlices::twentyThousandItems()
{
    QMap<QString, qint64> tally;
    for (int i = 0; i < 20000; ++i)
        tally.insert(QStringLiteral("item%1").arg(i), 1 + i % 7);
    const QVector<PieSlices::Slice> slices = PieSlices::Build(tally, 80000);
    QCOMPARE(slices.size(), PieSlices::MaxItems + 1);
    // Only the first two characters are compared, which leaves out the percent that follows the
    // name.
    QCOMPARE(slices.last().label.left(2), QStringLiteral("其他"));
    double sum = 0;
    for (const PieSlices::Slice& slice : slices)
        sum += slice.percent;
    // The shares are taken of 80000, slightly more than the items add up to, so they total just
    // under 100. Folding thousands of items into the rest must not lose any of their counts.
    QVERIFY(qAbs(sum - 100.0 * 79996 / 80000) < 0.01);
}

KESTRO_TEST_GUILESS_MAIN(TestPieSlices)
#include "tst_pieslices.moc"
