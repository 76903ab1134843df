#include "CanonicalTexts.h"
#include "MessageGuard.h"
#include "StorePayloads.h"
#include "StoredTexts.h"

#include <QJsonValue>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QVariant>

#include <limits>
#include <optional>

using kestro::CamSums;
using kestro::ItemSums;
namespace CanonicalTexts = kestro::CanonicalTexts;
namespace StorePayloads = kestro::StorePayloads;
namespace StoredTexts = kestro::StoredTexts;

// Test columns travel through QVariant, so this type must be declared at global scope before
// addColumn and QFETCH use it.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Renders each camera as cam=total/ng/ok, joined by spaces: total 20, ng 2, ok 18 on camera 0
// gives "0=20/2/18". The expected strings in the rows depend on this order.
QString Describe(const CamSums& sums)
{
    QStringList cams;
    for (auto cam = sums.cbegin(); cam != sums.cend(); ++cam)
        cams << QStringLiteral("%1=%2/%3/%4")
                    .arg(cam.key())
                    .arg(cam->total.Saturated())
                    .arg(cam->ng.Saturated())
                    .arg(cam->ok.Saturated());
    return cams.join(QLatin1Char(' '));
}

QString Describe(const ItemSums& sums)
{
    QStringList stations;
    for (auto station = sums.cbegin(); station != sums.cend(); ++station) {
        QStringList items;
        // Chaining arg works for a name like "50%": the first call gives "50%=%2", and since "%="
        // is no place marker, the second fills only %2.
        for (auto item = station->cbegin(); item != station->cend(); ++item)
            items << QStringLiteral("%1=%2").arg(item.key()).arg(item->Saturated());
        // The joined items go in with the last arg, so a percent sign in them is not searched
        // again.
        stations << QStringLiteral("%1:[%2]").arg(station.key()).arg(items.join(QLatin1Char(',')));
    }
    return stations.join(QLatin1Char(' '));
}

// An empty result means no camera was recognised; "1=0/0/0" means camera 1 was recognised but none
// of its counts added anything.
QString CamSumsOf(const QString& text)
{
    CamSums sums;
    StoredTexts::AddCamData(text, sums);
    return Describe(sums);
}

// Both "{}" and "garbage" give empty sums; only the object flag tells them apart.
QString ItemSumsOf(const QString& text, bool* object = nullptr)
{
    ItemSums sums;
    const bool isObject = StoredTexts::AddDetectItems(text, sums);
    if (object)
        *object = isObject;
    return Describe(sums);
}

QString CanonicalText(QRandomGenerator& random)
{
    StorePayloads::Tallies stations;
    const QStringList names { u8"划痕", u8"脏污", "A", "b", u8"𝄞音符", "" };
    for (int station = 0; station < 3; ++station) {
        for (const QString& name : names) {
            if (random.bounded(2))
                stations[station][name] = random.bounded(-5, 100000);
        }
    }
    return StorePayloads::DetectItemText(stations);
}

QString CanonicalCams(QRandomGenerator& random)
{
    StorePayloads::Tallies cams;
    for (int cam = -1; cam < 3; ++cam) {
        if (random.bounded(4) == 0)
            continue;
        cams[cam] = { { "camTotalCount", random.bounded(0, 1000000) },
            { "camNGCount", random.bounded(-3, 50) }, { "camOKCount", random.bounded(0, 900) } };
    }
    return StorePayloads::CamDataText(cams);
}

} // namespace

// How stored counts and texts are read back: what counts, what adds nothing.
class TestStoredTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    // Qt Test pairs a slot with the one named the same plus _data and runs it once for each row,
    // so the two names must change together.
    void columnCount_data();
    void columnCount();
    void camData_data();
    void camData();
    void detectItems_data();
    void detectItems();
    void fastReadingEqualsGeneral();
};

void TestStoredTexts::columnCount_data()
{
    QTest::addColumn<QVariant>("value");
    // An empty optional means the value is not a count, which differs from a count of 0.
    QTest::addColumn<std::optional<qint64>>("count");
    using C = std::optional<qint64>;
    QTest::newRow("integer") << QVariant(qint64(42)) << C(42);
    QTest::newRow("negative integer") << QVariant(qint64(-7)) << C(-7);
    // 2^53 - 1 is the largest count taken. From 2^53 on, a double no longer tells neighbouring
    // integers apart: 2^53 + 1 rounds to 2^53.
    QTest::newRow("2^53 - 1") << QVariant((qint64(1) << 53) - 1) << C((qint64(1) << 53) - 1);
    QTest::newRow("2^53") << QVariant(qint64(1) << 53) << C();
    QTest::newRow("INT64_MAX") << QVariant(std::numeric_limits<qint64>::max()) << C();
    QTest::newRow("exact real") << QVariant(12.0) << C(12);
    QTest::newRow("fraction") << QVariant(2.5) << C();
    QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << C();
    QTest::newRow("integer text") << QVariant(QStringLiteral("17")) << C(17);
    QTest::newRow("other text") << QVariant(QStringLiteral("x")) << C();
    QTest::newRow("null") << QVariant() << C();
    QTest::newRow("blob") << QVariant(QByteArray("5")) << C();
}

void TestStoredTexts::columnCount()
{
    QFETCH(QVariant, value);
    QFETCH(std::optional<qint64>, count);
    QCOMPARE(StoredTexts::Count(value), count);
}

void TestStoredTexts::camData_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sums");
    QTest::newRow("the store's form")
        << R"([{"camID":0,"camNGCount":2,"camOKCount":18,"camTotalCount":20},)"
           R"({"camID":2,"camNGCount":0,"camOKCount":1,"camTotalCount":1}])"
        << "0=20/2/18 2=1/0/1";
    QTest::newRow("not json") << "not json"
                              << "";
    QTest::newRow("object, not array") << R"({"camID":0,"camTotalCount":9})"
                                       << "";
    // The last element has a count but no camID, so its 7 goes nowhere.
    QTest::newRow("elements that are no camera") << R"([5,"x",{"camTotalCount":7}])"
                                                 << "";
    QTest::newRow("missing counts read 0") << R"([{"camID":1}])"
                                           << "1=0/0/0";
    // A bad count drops only itself: 2.5 and "7" add nothing, while the ok count of 3 beside them
    // still does.
    QTest::newRow("counts as texts or fractions add nothing")
        << R"([{"camID":1,"camNGCount":2.5,"camOKCount":3,"camTotalCount":"7"}])"
        << "1=0/0/3";
    QTest::newRow("fractional camera is no camera") << R"([{"camID":0.5,"camTotalCount":1}])"
                                                    << "";
    QTest::newRow("huge camera is no camera") << R"([{"camID":1e300,"camTotalCount":1}])"
                                              << "";
    QTest::newRow("text camera is no camera") << R"([{"camID":"0","camTotalCount":1}])"
                                              << "";
    QTest::newRow("negative and foreign cameras count")
        << R"([{"camID":-1,"camTotalCount":3},{"camID":-2147483648,"camTotalCount":4},)"
           R"({"camID":99,"camTotalCount":5}])"
        << "-2147483648=4/0/0 -1=3/0/0 99=5/0/0";
    // 9007199254740993 is 2^53 + 1. Both oversized counts are dropped, but the small negative one
    // is added as it stands.
    QTest::newRow("counts beyond 2^53 add nothing")
        << R"([{"camID":0,"camTotalCount":9007199254740993,"camNGCount":9223372036854775807,)"
           R"("camOKCount":-1}])"
        << "0=0/0/-1";
    QTest::newRow("a camera twice adds up")
        << R"([{"camID":0,"camTotalCount":1},{"camID":0,"camTotalCount":2}])"
        << "0=3/0/0";
    // One repeated member voids the whole text, not just the camera that holds it.
    QTest::newRow("a repeated member is not the expected JSON")
        << R"([{"camID":0,"camTotalCount":1,"camTotalCount":2}])"
        << "";
    QTest::newRow("a member named with escapes is a member like any other")
        << R"([{"\u0063amID":0,"camTotal\u0043ount":4,"cam\NGCount":1}])"
        << "0=4/1/0";
    QTest::newRow("an escaped name spelling another member is a repeat")
        << R"([{"camID":0,"camTotalCount":1,"camTotal\u0043ount":2}])"
        << "";
    QTest::newRow("an escaped name spelling another member in any case of hex is a repeat")
        << R"([{"camID":0,"\u0063\u0061\u006D\u0049\u0044":1}])"
        << "";
    QTest::newRow("spaces and another order read the same")
        << R"( [ { "camTotalCount" : 4 , "camID" : 0 } ] )"
        << "0=4/0/0";
}

void TestStoredTexts::camData()
{
    QFETCH(QString, text);
    QFETCH(QString, sums);
    QCOMPARE(CamSumsOf(text), sums);
}

void TestStoredTexts::detectItems_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("object");
    QTest::addColumn<QString>("sums");
    // Station 1 has an empty list and does not appear in the sums at all.
    QTest::newRow("the store's form")
        << u8R"({"0":[{"name":"划痕","value":2},{"name":"脏污","value":1}],"1":[]})" << true
        << u8"0:[划痕=2,脏污=1]";
    QTest::newRow("not json") << "garbage" << false << "";
    QTest::newRow("array, not object") << "[1,2]" << false << "";
    QTest::newRow("empty object counts as an object") << "{}" << true << "";
    // "01", "+1" and "-1" are skipped without voiding the text; only "7" is read as a station.
    QTest::newRow("only plain station names")
        << R"({"01":[{"name":"A","value":1}],"+1":[{"name":"A","value":1}],)"
           R"("-1":[{"name":"A","value":1}],"7":[{"name":"A","value":1}]})"
        << true << "7:[A=1]";
    QTest::newRow("members that are no arrays, elements no objects")
        << R"({"0":"x","1":[7,{"name":"A","value":1}]})" << true << "1:[A=1]";
    // All three values of A are refused, yet A is still listed with 0, because its name was
    // recognised.
    QTest::newRow("missing name is the empty name, bad values add nothing")
        << R"({"0":[{"value":4},{"name":"A","value":2.5},{"name":"A","value":"3"},)"
           R"({"name":"A","value":9007199254740993},{"name":"B","value":-5}]})"
        << true << "0:[=4,A=0,B=-5]";
    QTest::newRow("a repeated station is not the expected JSON")
        << R"({"0":[{"name":"A","value":1}],"0":[{"name":"A","value":2}]})" << false << "";
    QTest::newRow("a station named with an escape counts")
        << R"({"\u0030":[{"n\u0061me":"A","value":1}],"\u0031\u0030":[{"name":"B","value":2}]})"
        << true << "0:[A=1] 10:[B=2]";
    QTest::newRow("an escaped station spelling another is a repeat")
        << R"({"0":[{"name":"A","value":1}],"\u0030":[{"name":"A","value":2}]})" << false << "";
    // \v reads as v, so "\value" and "value" are the same member twice.
    QTest::newRow("any other escaped character is itself, so a repeat")
        << R"({"0":[{"name":"A","\value":1,"value":2}]})" << false << "";
    // The sums would be empty either way; only the false flag shows that the repeat was noticed.
    QTest::newRow("a surrogate pair spells the character it encodes")
        << u8R"({"0":[],"\ud834\udd1e":[],"𝄞":[]})" << false << "";
    // The surrogate is no station number, so it adds nothing, but it does not void station 0
    // either.
    QTest::newRow("a lone surrogate is a name of its own, once")
        << R"({"\ud800":[],"0":[{"name":"A","value":3}]})" << true << "0:[A=3]";
    QTest::newRow("a lone surrogate twice is a repeat")
        << R"({"\ud800":[],"\uD800":[],"0":[{"name":"A","value":3}]})" << false << "";
    QTest::newRow("escapes in values and names of other objects are no repeats")
        << R"({"0":[{"name":"\u0041","value":1},{"name":"A","value":2}]})" << true << "0:[A=3]";
    QTest::newRow("model names with quotes, percent and SQL stay plain names")
        << R"({"0":[{"name":"x' OR '1'='1","value":1},{"name":"50%","value":2},)"
           R"({"name":"a\"b","value":3}]})"
        << true << "0:[50%=2,a\"b=3,x' OR '1'='1=1]";
}

void TestStoredTexts::detectItems()
{
    QFETCH(QString, text);
    QFETCH(bool, object);
    QFETCH(QString, sums);
    // Starts as the opposite of the expected flag, so the comparison fails if the helper never
    // sets it.
    bool isObject = !object;
    QCOMPARE(ItemSumsOf(text, &isObject), sums);
    QCOMPARE(isObject, object);
}

// The fast reading of the store's own form must give exactly what the
// general parser gives, for the texts it accepts; it declines the rest.
void TestStoredTexts::fastReadingEqualsGeneral()
{
    QRandomGenerator random(99);
    // These include whole numbers in other spellings, such as 1.0 and 1e3. The fast reader may
    // decline them, but if it accepts one it must agree with the general parser.
    const QStringList replacements { "0", "-0", "00", "1.0", "1e3", "-1", "9007199254740993",
        "123456789012345", "1234567890123456", "\"7\"", "null", "[]", "{}", "\\u0041", "\"" };
    int accepted = 0;
    // Odd and even rounds alternate cameras and items, and the last two of every four are mutated.
    // That leaves 2000 unmutated texts, so the final check for more than 2000 needs at least one
    // mutated text to be accepted too.
    for (int i = 0; i < 4000; ++i) {
        const bool items = i % 2 == 0;
        QByteArray text = (items ? CanonicalText(random) : CanonicalCams(random)).toUtf8();
        if (i % 4 >= 2 && !text.isEmpty()) {
            const int at = random.bounded(text.size());
            switch (random.bounded(4)) {
            case 0:
                // Any byte but zero, so the text may stop being valid UTF-8.
                text[at] = char(random.bounded(1, 256));
                break;
            case 1:
                text.truncate(at);
                break;
            case 2:
                // Repeats up to nine bytes in place, which can leave valid JSON with another
                // value: 20 may become 220.
                text.insert(at, text.mid(at, random.bounded(1, 10)));
                break;
            default:
                // Replaces every occurrence of one digit, inside longer numbers too: with "00" for
                // 2, 12 becomes 100. A digit that does not occur leaves the text as it was.
                text.replace(QByteArray::number(random.bounded(10)),
                    replacements.at(random.bounded(replacements.size())).toUtf8());
                break;
            }
        }
        if (items) {
            ItemSums fast;
            ItemSums general;
            if (!CanonicalTexts::AddDetectItems(text, fast)) {
                // A declined text must leave the sums untouched; otherwise reading it again with
                // the general parser into the same sums would count its first part twice.
                QVERIFY2(fast.isEmpty(), text.constData());
                continue;
            }
            ++accepted;
            // Accepting a text also claims that it is an object, so the general parser must
            // confirm that as well as the sums.
            QVERIFY2(StoredTexts::AddAnyDetectItems(text, general), text.constData());
            QCOMPARE(Describe(fast), Describe(general));
        } else {
            CamSums fast;
            CamSums general;
            if (!CanonicalTexts::AddCamData(text, fast)) {
                QVERIFY2(fast.isEmpty(), text.constData());
                continue;
            }
            ++accepted;
            StoredTexts::AddAnyCamData(text, general);
            QCOMPARE(Describe(fast), Describe(general));
        }
    }
    // Every unmutated text, and some mutated ones, take the fast path.
    QVERIFY(accepted > 2000);
}

KESTRO_TEST_GUILESS_MAIN(TestStoredTexts)
#include "tst_storedtexts.moc"
