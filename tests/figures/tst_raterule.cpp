#include "MessageGuard.h"
#include "RateRule.h"

#include <QTest>

#include <limits>

namespace RateRule = kestro::RateRule;

class tst_RateRule : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void percentAndText_data();
    void percentAndText();
    void storeRateOfNothingIsZero_data();
    void storeRateOfNothingIsZero();
};

void tst_RateRule::percentAndText_data()
{
    QTest::addColumn<qint64>("part");
    QTest::addColumn<qint64>("whole");
    QTest::addColumn<QString>("text");
    QTest::newRow("half") << qint64(5) << qint64(10) << "50.0%";
    QTest::newRow("two thirds, ratio in single precision") << qint64(2) << qint64(3) << "66.7%";
    QTest::newRow("97.5") << qint64(39) << qint64(40) << "97.5%";
    QTest::newRow("all") << qint64(7) << qint64(7) << "100.0%";
    QTest::newRow("none") << qint64(0) << qint64(7) << "0.0%";
    QTest::newRow("past 2^31") << qint64(3) * std::numeric_limits<int>::max()
                               << qint64(4) * std::numeric_limits<int>::max() << "75.0%";
}

void tst_RateRule::percentAndText()
{
    QFETCH(qint64, part);
    QFETCH(qint64, whole);
    QFETCH(QString, text);
    const float ratio = float(part) / float(whole);
    QCOMPARE(RateRule::Percent(part, whole), double(ratio) * 100.0);
    QCOMPARE(RateRule::StoreRate(part, whole), float(double(ratio) * 100.0));
    QCOMPARE(RateRule::Text(RateRule::Percent(part, whole)), text);
}

void tst_RateRule::storeRateOfNothingIsZero_data()
{
    QTest::addColumn<qint64>("part");
    QTest::addColumn<qint64>("whole");
    QTest::newRow("zero whole") << qint64(3) << qint64(0);
    QTest::newRow("negative whole") << qint64(3) << qint64(-4);
}

void tst_RateRule::storeRateOfNothingIsZero()
{
    QFETCH(qint64, part);
    QFETCH(qint64, whole);
    QCOMPARE(RateRule::StoreRate(part, whole), 0.0f);
    QCOMPARE(RateRule::Text(RateRule::StoreRate(part, whole)), QStringLiteral("0.0%"));
}

KESTRO_TEST_GUILESS_MAIN(tst_RateRule)
#include "tst_raterule.moc"
