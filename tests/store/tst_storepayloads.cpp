#include "MessageGuard.h"
#include "StorePayloads.h"

#include <QTest>

namespace StorePayloads = kestro::StorePayloads;

using Tallies = StorePayloads::Tallies;

class tst_StorePayloads : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first test function and its data.
    void initTestCase() { MessageGuard::install(); }
    void camDataText_data();
    void camDataText();
    void detectItemText_data();
    void detectItemText();
    void detectItemTextIsUtf8();
};

void tst_StorePayloads::camDataText_data()
{
    QTest::addColumn<Tallies>("cams");
    QTest::addColumn<QString>("expected");

    const QMap<QString, qint64> cam0 { { "camTotalCount", 20 }, { "camNGCount", 2 },
        { "camOKCount", 18 } };
    QTest::newRow("no camera") << Tallies() << "[]";
    QTest::newRow("members ordered by name, camID first")
        << Tallies { { 0, cam0 } }
        << R"([{"camID":0,"camNGCount":2,"camOKCount":18,"camTotalCount":20}])";
    QTest::newRow("cameras in ascending number")
        << Tallies { { 10, { { "camTotalCount", 1 } } }, { 2, { { "camTotalCount", 3 } } } }
        << R"([{"camID":2,"camTotalCount":3},{"camID":10,"camTotalCount":1}])";
    QTest::newRow("camera without counters keeps its camID")
        << Tallies { { 1, {} } } << R"([{"camID":1}])";
    QTest::newRow("negative and zero sums written as they are")
        << Tallies { { 0, { { "camNGCount", -3 }, { "camOKCount", 0 } } } }
        << R"([{"camID":0,"camNGCount":-3,"camOKCount":0}])";
    QTest::newRow("window sums past 32 bits written exactly")
        << Tallies { { 0, { { "camTotalCount", qint64(1) << 53 } } } }
        << R"([{"camID":0,"camTotalCount":9007199254740992}])";
}

void tst_StorePayloads::camDataText()
{
    QFETCH(Tallies, cams);
    QFETCH(QString, expected);
    QCOMPARE(StorePayloads::CamDataText(cams), expected);
}

void tst_StorePayloads::detectItemText_data()
{
    QTest::addColumn<Tallies>("stations");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no station") << Tallies() << "{}";
    QTest::newRow("station without items has an empty array") << Tallies { { 0, { { "A", 3 } } },
        { 1, {} } } << R"({"0":[{"name":"A","value":3}],"1":[]})";
    QTest::newRow("stations ordered as text") << Tallies { { 2, {} }, { 10, {} }, { 0, {} },
        { 1, {} }, { 11, {} } } << R"({"0":[],"1":[],"10":[],"11":[],"2":[]})";
    QTest::newRow("items in code-unit order, name before value")
        << Tallies { { 0, { { "b", 1 }, { "B", 2 }, { "a", 3 } } } }
        << R"({"0":[{"name":"B","value":2},{"name":"a","value":3},{"name":"b","value":1}]})";
    QTest::newRow("names escaped as JSON strings")
        << Tallies { { 0, { { R"(x"y\z)", 1 } } } } << R"({"0":[{"name":"x\"y\\z","value":1}]})";
    QTest::newRow("tally past 32 bits written exactly")
        << Tallies { { 0, { { "A", qint64(1) << 32 } } } }
        << R"({"0":[{"name":"A","value":4294967296}]})";
}

void tst_StorePayloads::detectItemText()
{
    QFETCH(Tallies, stations);
    QFETCH(QString, expected);
    QCOMPARE(StorePayloads::DetectItemText(stations), expected);
}

// Chinese item names are stored as characters, never as \u escapes.
void tst_StorePayloads::detectItemTextIsUtf8()
{
    // 划 (U+5212) precedes 脏 (U+810F) by code unit, which fixes the expected order.
    const QString text = StorePayloads::DetectItemText({ { 0, { { "划痕", 4 }, { "脏污", 1 } } } });
    QCOMPARE(text.toUtf8(),
        QByteArray(u8R"({"0":[{"name":"划痕","value":4},{"name":"脏污","value":1}]})"));
}

// The moc include must follow, because the Q_OBJECT class is defined in this source file.
KESTRO_TEST_GUILESS_MAIN(tst_StorePayloads)
#include "tst_storepayloads.moc"
