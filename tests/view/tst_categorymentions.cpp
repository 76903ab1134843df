#include "CategoryMentions.h"
#include "MentionReference.h"
#include "MessageGuard.h"

#include <QRandomGenerator>
#include <QtTest>

#include <memory>

using kestro::CategoryMentions;

namespace {

// What a map of names would pick: an empty text names nothing, any other
// names each of its comma-separated parts.
QString MapPick(const QStringList& texts)
{
    QStringList names;
    for (const QString& text : texts) {
        if (!text.isEmpty())
            names += text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    }
    return MentionReference::Dominant(names);
}

QString Pick(const QStringList& texts)
{
    CategoryMentions mentions;
    for (const QString& text : texts)
        mentions.Add(text);
    return mentions.Dominant();
}

// Names "n0".."n<distinct-1>", mentioned in a seeded shuffled order.
QStringList ShuffledMentions(int mentions, int distinct, quint32 seed)
{
    QStringList names;
    for (int i = 0; i < mentions; ++i)
        names << QStringLiteral("n%1").arg(i % distinct);
    QRandomGenerator random(seed);
    for (int i = names.size() - 1; i > 0; --i)
        names.swapItemsAt(i, int(random.bounded(i + 1)));
    return names;
}

// The names as the comma-separated texts of images, a third each.
QStringList AsTexts(const QStringList& names)
{
    const int third = names.size() / 3;
    return { names.mid(0, third).join(QLatin1Char(',')),
        names.mid(third, third).join(QLatin1Char(',')),
        names.mid(2 * third).join(QLatin1Char(',')) };
}

} // namespace

class tst_CategoryMentions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void dominant_data();
    void dominant();
    void matchesAMapOfNames();
    void manyNamesMatchAMapOfNames();
    void largePosition_data();
    void largePosition();
    void copyCountsOnItsOwn_data();
    void copyCountsOnItsOwn();
};

void tst_CategoryMentions::dominant_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("pick");

    QTest::newRow("no category") << QStringList {} << QString();
    QTest::newRow("empty texts name nothing") << QStringList { "", "" } << QString();
    QTest::newRow("most mentions over images") << QStringList { "A,B", "B", "" } << "B";
    QTest::newRow("a tie goes to the first name") << QStringList { "B,A", "A,B" } << "A";
    QTest::newRow("a name twice in one text") << QStringList { "A,B,B" } << "B";
    QTest::newRow("empty part is a name") << QStringList { "B,,A" } << QString();
    QTest::newRow("empty part counted") << QStringList { ",B", ",C", "B" } << QString();
    QTest::newRow("case differs") << QStringList { "a,A", "A" } << "A";
    QTest::newRow("a longer name is another") << QStringList { "AB,A", "AB" } << "AB";
    QTest::newRow("wide names") << QStringList { "划痕,脏污", "脏污" } << "脏污";
    QTest::newRow("wide tie by code unit") << QStringList { "脏污,划痕" } << "划痕";
}

void tst_CategoryMentions::dominant()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, pick);
    QCOMPARE(MapPick(texts), pick);
    QCOMPARE(Pick(texts), pick);
}

// Seeded texts of names that share prefixes, differ in case or are empty,
// over several images of a position: the pick is the map's every time.
void tst_CategoryMentions::matchesAMapOfNames()
{
    const QStringList names { "", "A", "a", "AB", "B", "划痕", "脏污", "缺料" };
    QRandomGenerator random(11);
    for (int round = 0; round < 2000; ++round) {
        QStringList texts;
        const int images = random.bounded(1, 6);
        for (int image = 0; image < images; ++image) {
            QStringList parts;
            const int count = random.bounded(0, 4);
            for (int part = 0; part < count; ++part)
                parts << names.at(random.bounded(names.size()));
            texts << parts.join(QLatin1Char(','));
        }
        QCOMPARE(Pick(texts), MapPick(texts));
    }
}

// Positions naming from a few to a few dozen names, so that some outgrow the
// few names kept unhashed while others stay below.
void tst_CategoryMentions::manyNamesMatchAMapOfNames()
{
    QStringList names { "", "A", "a", "AB", "划痕" };
    for (int i = 0; i < 40; ++i)
        names << QStringLiteral("缺陷%1").arg(i);
    QRandomGenerator random(23);
    for (int round = 0; round < 300; ++round) {
        QStringList texts;
        const int images = random.bounded(1, 4);
        for (int image = 0; image < images; ++image) {
            QStringList parts;
            const int count = random.bounded(0, 40);
            for (int part = 0; part < count; ++part)
                parts << names.at(random.bounded(names.size()));
            texts << parts.join(QLatin1Char(','));
        }
        QCOMPARE(Pick(texts), MapPick(texts));
    }
}

// 100,000 mentions of 10,000 names over three images of one position: every
// mention must count, the one extra (or missing) mention decides the pick.
void tst_CategoryMentions::largePosition_data()
{
    QTest::addColumn<QStringList>("names");

    const QStringList even = ShuffledMentions(100000, 10000, 5);
    QTest::newRow("all tie: the first name in order") << even;
    QTest::newRow("one name mentioned once more") << (QStringList(even) << "n7777");
    QStringList oneLess = even;
    oneLess.removeOne(QStringLiteral("n0"));
    QTest::newRow("the first name mentioned once less") << oneLess;
    QStringList uneven = ShuffledMentions(100000, 10000, 9);
    QRandomGenerator random(13);
    for (int i = 0; i < 2000; ++i)
        uneven[int(random.bounded(uneven.size()))] = QStringLiteral("n%1").arg(random.bounded(50));
    QTest::newRow("uneven counts") << uneven;
}

void tst_CategoryMentions::largePosition()
{
    QFETCH(QStringList, names);
    const QStringList texts = AsTexts(names);
    QCOMPARE(MapPick(texts), MentionReference::Dominant(names));
    QCOMPARE(Pick(texts), MentionReference::Dominant(names));
}

void tst_CategoryMentions::copyCountsOnItsOwn_data()
{
    QTest::addColumn<int>("distinct");
    QTest::newRow("a few names") << 3;
    QTest::newRow("many names") << 100;
}

// A copy goes on counting apart from its original, whose texts it shares;
// the original's texts are gone before either counts again.
void tst_CategoryMentions::copyCountsOnItsOwn()
{
    QFETCH(int, distinct);
    auto original = std::make_unique<CategoryMentions>();
    {
        QStringList names = ShuffledMentions(distinct * 3, distinct, 3);
        names << "n1";
        original->Add(names.join(QLatin1Char(',')));
    }
    CategoryMentions copy = *original;
    CategoryMentions assigned;
    assigned.Add("n0,n0,n0,n0");
    assigned = *original;
    original->Add(QStringLiteral("n2,n2"));
    copy.Add(QStringLiteral("n0,n0"));

    QCOMPARE(original->Dominant(), QStringLiteral("n2"));
    QCOMPARE(copy.Dominant(), QStringLiteral("n0"));
    QCOMPARE(assigned.Dominant(), QStringLiteral("n1"));
    original.reset();
    assigned.Add(QStringLiteral("n0,n0"));
    QCOMPARE(assigned.Dominant(), QStringLiteral("n0"));
}

KESTRO_TEST_GUILESS_MAIN(tst_CategoryMentions)
#include "tst_categorymentions.moc"
