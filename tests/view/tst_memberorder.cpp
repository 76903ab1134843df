#include "MemberOrder.h"
#include "MessageGuard.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

namespace MemberOrder = kestro::MemberOrder;

namespace {

QStringList Range(int from, int to)
{
    QStringList names;
    for (int i = from; i < to; ++i)
        names.append(QString::number(i));
    return names;
}

// The names in the order a JSON object keeps them, as the view gets them.
QStringList ObjectOrder(const QStringList& names)
{
    QJsonObject obj;
    for (const QString& name : names)
        obj.insert(name, name);
    return obj.keys();
}

// The values as the view reads them: texts, empty for a value that is no text.
QStringList Texts(const QJsonObject& obj)
{
    QStringList texts;
    for (const QCborValue& value : MemberOrder::Values(obj))
        texts.append(value.toString());
    return texts;
}

QJsonObject Parsed(const QJsonObject& obj)
{
    return QJsonDocument::fromJson(QJsonDocument(obj).toJson()).object();
}

} // namespace

// The positions follow the collator's order of the member names; the order
// taken without the collator must be the same for every set of names.
class tst_MemberOrder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void sameOrderAsTheCollator_data();
    void sameOrderAsTheCollator();
    void collatorIsNumeric();
    void textsFollowTheOrder_data();
    void textsFollowTheOrder();
    void valuesAlikeHoweverTheObjectWasBuilt_data();
    void valuesAlikeHoweverTheObjectWasBuilt();
};

void tst_MemberOrder::sameOrderAsTheCollator_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::newRow("the host's 0..49") << Range(0, 50);
    QTest::newRow("0..63") << Range(0, 64);
    QTest::newRow("1..50") << Range(1, 51);
    QTest::newRow("leading zeros") << QStringList { "01", "1", "007", "7", "07", "10", "010", "9" };
    QTest::newRow("zero and zeros") << QStringList { "00", "0", "000", "1", "0001" };
    QTest::newRow("two-digit names") << QStringList { "00", "01", "02", "10", "11", "20", "03" };
    QTest::newRow("large numbers") << QStringList { "18446744073709551616", "18446744073709551615",
        "99999999999999999999", "100000000000000000000", "2" };
    QTest::newRow("254 digits") << QStringList { QString(254, '9'), QString(253, '9'), "1" };
    QTest::newRow("past 254 digits")
        << QStringList { QString(255, '1'), QString(254, '9'), QString(256, '1'), "5" };
    QTest::newRow("letters mixed in") << QStringList { "10", "2", "a", "B", "1a", "a10", "a2" };
    QTest::newRow("case differs") << QStringList { "b", "A", "a", "B", "10", "9" };
    QTest::newRow("signs") << QStringList { "+1", "-1", "1", "-2", "2" };
    QTest::newRow("full-width digits") << QStringList { "１", "1", "２", "10" };
    QTest::newRow("empty name") << QStringList { "", "0", "1" };
    QTest::newRow("spaces") << QStringList { " 1", "1 ", "1", "2" };
    QTest::newRow("one name") << QStringList { "5" };
    QTest::newRow("none") << QStringList {};
}

void tst_MemberOrder::sameOrderAsTheCollator()
{
    QFETCH(QStringList, names);
    const QStringList given = ObjectOrder(names);
    QCOMPARE(MemberOrder::Sorted(given), MemberOrder::CollatorSorted(given));

    // Any order of the same names comes out alike, ties included.
    QRandomGenerator random(7);
    for (int round = 0; round < 5; ++round) {
        QStringList shuffled = names;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        QCOMPARE(MemberOrder::Sorted(shuffled), MemberOrder::CollatorSorted(shuffled));
    }
}

// The reference itself orders digits by value and ignores case.
void tst_MemberOrder::collatorIsNumeric()
{
    QCOMPARE(MemberOrder::CollatorSorted({ "10", "9", "2", "1" }),
        (QStringList { "1", "2", "9", "10" }));
    QCOMPARE(MemberOrder::CollatorSorted({ "b", "A", "a10", "a9" }),
        (QStringList { "A", "a9", "a10", "b" }));
}

void tst_MemberOrder::textsFollowTheOrder_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::newRow("the host's 0..49") << Range(0, 50);
    QTest::newRow("1..50") << Range(1, 51);
    QTest::newRow("0..48 and 50") << Range(0, 49) + QStringList { "50" };
    QTest::newRow("leading zeros") << QStringList { "01", "02", "10", "3" };
    QTest::newRow("names with letters") << QStringList { "p10", "p2", "p1" };
}

// Each member's text lands at its name's place; a value that is no text reads
// as empty.
void tst_MemberOrder::textsFollowTheOrder()
{
    QFETCH(QStringList, names);
    QJsonObject obj;
    for (const QString& name : names)
        obj.insert(name, QStringLiteral("v") + name);
    obj.insert(QStringLiteral("9999"), 12);
    const QStringList order = MemberOrder::CollatorSorted(obj.keys());
    QStringList expected;
    for (const QString& name : order)
        expected.append(name == QLatin1String("9999") ? QString() : QStringLiteral("v") + name);
    QCOMPARE(Texts(obj), expected);

    obj.remove(QStringLiteral("9999"));
    expected.removeAll(QString());
    QCOMPARE(Texts(obj), expected);
}

void tst_MemberOrder::valuesAlikeHoweverTheObjectWasBuilt_data()
{
    QTest::addColumn<QJsonObject>("obj");
    QTest::addColumn<QStringList>("texts");

    QStringList verdicts;
    QJsonObject inserted;
    for (int i = 0; i < 50; ++i) {
        verdicts.append(i % 7 == 3 ? "NG" : "OK");
        inserted.insert(QString::number(i), verdicts.last());
    }
    QTest::newRow("inserted") << inserted << verdicts;
    QTest::newRow("parsed from text") << Parsed(inserted) << verdicts;
    QTest::newRow("from a variant map")
        << QJsonObject::fromVariantMap(inserted.toVariantMap()) << verdicts;

    // Texts that are not plain ASCII are kept in another encoding.
    QStringList wide = verdicts;
    QJsonObject mixed = inserted;
    for (int i = 0; i < 50; i += 5) {
        wide[i] = i % 10 ? QStringLiteral("划痕,NG") : QStringLiteral("ＮＧ");
        mixed.insert(QString::number(i), wide[i]);
    }
    QTest::newRow("wide texts") << mixed << wide;
    QTest::newRow("wide texts parsed") << Parsed(mixed) << wide;

    QJsonObject named;
    QStringList namedTexts;
    for (const char* name : { "p1", "p2", "p10" }) {
        named.insert(QLatin1String(name), QStringLiteral("NG"));
        namedTexts.append("NG");
    }
    QTest::newRow("names that need the collator") << Parsed(named) << namedTexts;
}

// However the host built its object, each value reads as its text and
// equals the text "NG" exactly when it is that text.
void tst_MemberOrder::valuesAlikeHoweverTheObjectWasBuilt()
{
    QFETCH(QJsonObject, obj);
    QFETCH(QStringList, texts);
    const QCborValue ng(QStringLiteral("NG"));
    const QVector<QCborValue> values = MemberOrder::Values(obj);
    QCOMPARE(values.size(), texts.size());
    for (int j = 0; j < texts.size(); ++j) {
        QCOMPARE(values.at(j).toString(), texts.at(j));
        QCOMPARE(values.at(j) == ng, texts.at(j) == QLatin1String("NG"));
    }
}

KESTRO_TEST_GUILESS_MAIN(tst_MemberOrder)
#include "tst_memberorder.moc"
