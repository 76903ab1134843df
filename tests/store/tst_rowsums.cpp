#include "MessageGuard.h"
#include "RowBytesReader.h"
#include "RowSums.h"
#include "StoreConnection.h"
#include "StoredRowReader.h"
#include "StoredTexts.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using kestro::CamSums;
using kestro::ItemSums;
using kestro::KeySpan;
using kestro::RowBytes;
using kestro::RowBytesReader;
using kestro::RowSums;
using kestro::StoreConnection;
using kestro::StoredRow;
using kestro::StoredRowReader;
using kestro::StoreTable;
namespace StoredTexts = kestro::StoredTexts;

// Test data is held as QVariant, so addColumn and QFETCH need the enum as a metatype. The macro
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(RowSums::Grouping)

namespace {

// Columns without a type, so every value keeps the storage class it is
// written with, as in a file another program made.
const QString CreateStats = QStringLiteral(
    "CREATE TABLE TBL_STATS(time,pageTotalCount,pageNGCount,pageOKCount,prjName,camData)");
const QString CreateItem = QStringLiteral("CREATE TABLE TBL_ITEM(time,prjName,detectItem)");
// Camera 0 has 1 + 4 = 5 and camera 2 has 0 + 3 = 3, which Describe prints as cam0=5/1/4 and
// cam2=3/0/3.
const QString Cams = QStringLiteral("[{\"camID\":0,\"camNGCount\":1,\"camOKCount\":4,"
                                    "\"camTotalCount\":5},{\"camID\":2,\"camNGCount\":0,"
                                    "\"camOKCount\":3,\"camTotalCount\":3}]");
// The tallies are 0:划痕=2, 2:A=1 and 2:b=3. Station 1 is present but empty, so Describe prints
// nothing for it.
const QString Items
    = QStringLiteral(u"{\"0\":[{\"name\":\"划痕\",\"value\":2}],\"1\":[],\"2\":[{\"name\":\"A\","
                     u"\"value\":1},{\"name\":\"b\",\"value\":3}]}");
// Its first 13 characters, 2026-03-04 10, are the hour that the grouping test expects as a bucket
// key.
const QString Key = QStringLiteral("2026-03-04 10:00:01.250");
// One for each stats column in the order Insert names them, which is not the order of the table.
const QString Placeholders = QStringLiteral("?,?,?,?,?,?");
// Text bytes that are not UTF-8, which a bound QString cannot hold.
const QString TextOfBytes = QStringLiteral("CAST(? AS TEXT)");

QString Describe(const KeySpan& span)
{
    return QStringLiteral("%1 rows %2..%3").arg(span.rows).arg(span.first, span.last);
}

QString Describe(const CamSums& cams)
{
    QString text;
    for (auto cam = cams.cbegin(); cam != cams.cend(); ++cam)
        text += QStringLiteral(" cam%1=%2/%3/%4")
                    .arg(cam.key())
                    .arg(cam->total.Saturated())
                    .arg(cam->ng.Saturated())
                    .arg(cam->ok.Saturated());
    return text;
}

QString Describe(const ItemSums& items)
{
    QString text;
    for (auto station = items.cbegin(); station != items.cend(); ++station) {
        for (auto item = station->cbegin(); item != station->cend(); ++item)
            text += QStringLiteral(" %1:%2=%3")
                        .arg(station.key())
                        .arg(item.key())
                        .arg(item->Saturated());
    }
    return text;
}

QString Describe(const RowSums::Stats& sums)
{
    return Describe(sums.Span())
        + QStringLiteral(" %1/%2/%3")
              .arg(sums.counts.total.Saturated())
              .arg(sums.counts.ng.Saturated())
              .arg(sums.counts.ok.Saturated())
        + Describe(sums.cams);
}

QString Describe(const RowSums::Items& sums)
{
    return Describe(sums.Span()) + QStringLiteral(" objects %1").arg(sums.objectRows.Saturated())
        + Describe(sums.items);
}

// The inner call picks the Stats or the Items version above, so one template serves both tables.
// The keys are printed too, so equal sums under a wrong hour or model still fail.
template <class Bucket> QString Describe(const RowSums::Buckets<Bucket>& buckets)
{
    QStringList text;
    for (auto hour = buckets.cbegin(); hour != buckets.cend(); ++hour) {
        for (auto model = hour->cbegin(); model != hour->cend(); ++model)
            text << QStringLiteral("[%1|%2] %3")
                        .arg(QString::fromUtf8(hour.key()), model.key(), Describe(*model));
    }
    return text.join(QLatin1Char('\n'));
}

// The sums the general rules give: the stored row through QSqlQuery, its
// counts and texts through StoredTexts.
void AddGenerally(const StoredRow& row, RowSums& sums, StoreTable table)
{
    const QString model = row.prjName.isNull() ? QStringLiteral("") : row.prjName.toString();
    if (table == StoreTable::Stats) {
        RowSums::Stats& bucket = sums.StatsOf(row.hourKey, model);
        bucket.span.Add(row.time);
        bucket.counts.total.Add(StoredTexts::Count(row.total).value_or(0));
        bucket.counts.ng.Add(StoredTexts::Count(row.ng).value_or(0));
        bucket.counts.ok.Add(StoredTexts::Count(row.ok).value_or(0));
        StoredTexts::AddCamData(row.text, bucket.cams);
        return;
    }
    RowSums::Items& bucket = sums.ItemsOf(row.hourKey, model);
    bucket.span.Add(row.time);
    if (StoredTexts::AddDetectItems(row.text, bucket.items))
        bucket.objectRows.Add(1);
}

} // namespace

class tst_RowSums : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // A row the fast reader takes adds exactly what the general rules add;
    // any other row is declined untouched.
    void statsRow_data();
    void statsRow();
    void itemRow_data();
    void itemRow();
    void grouping_data();
    void grouping();

private:
    void Insert(StoreTable table, const QString& placeholders, const QVariantList& values);
    // Reads the table both ways; false in *fast when the fast reader declined a row.
    void Compare(StoreTable table, RowSums::Grouping grouping, bool* fast);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<StoreConnection> connection;
};

void tst_RowSums::initTestCase()
{
    MessageGuard::install();
}

void tst_RowSums::init()
{
    // Qt Test calls init before each data row, so no row of an earlier case gets into the sums.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    connection = std::make_unique<StoreConnection>(dir->filePath("KestroData.db"), nullptr);
    QVERIFY(connection->OpenQuietly());
    QSqlQuery query(connection->Database());
    QVERIFY2(query.exec(CreateStats), qPrintable(query.lastError().text()));
    QVERIFY2(query.exec(CreateItem), qPrintable(query.lastError().text()));
}

void tst_RowSums::cleanup()
{
    // The connection goes first, as its database file lies in the folder that is removed next.
    connection.reset();
    dir.reset();
}

// placeholders lets a case put an SQL expression around a plain question mark. Values are bound by
// position and follow the columns named here: prjName is second, although the table has it fifth.
void tst_RowSums::Insert(StoreTable table, const QString& placeholders, const QVariantList& values)
{
    QSqlQuery query(connection->Database());
    const QString columns = table == StoreTable::Stats
        ? QStringLiteral("time,prjName,pageTotalCount,pageNGCount,pageOKCount,camData")
        : QStringLiteral("time,prjName,detectItem");
    QVERIFY(query.prepare(QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                              .arg(TableName(table), columns, placeholders)));
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
}

// Each row ends up in read once, from its bytes or, when declined, by the general rules, and in
// general once by the general rules. Had Add put in part of a row before declining it, read would
// hold more than general and the comparison would fail.
void tst_RowSums::Compare(StoreTable table, RowSums::Grouping grouping, bool* fast)
{
    QSqlDatabase& db = connection->Database();
    RowSums read(grouping);
    RowBytesReader bytes(db, table);
    QVERIFY(bytes.Select(QStringLiteral("1 ORDER BY rowid"), {}));
    RowBytes row;
    *fast = true;
    // The row object is reused by the next read, so the rowids are noted for the second pass to
    // find the declined rows again.
    QVector<qint64> declined;
    while (bytes.Next(row)) {
        if (!read.Add(table, row))
            declined.append(row.rowid);
    }
    // The end of the loop alone does not show that the whole table was read, so the error is
    // checked as well.
    QVERIFY(!bytes.Error().isValid());
    *fast = declined.isEmpty();

    RowSums general(RowSums::Grouping::HourAndModel);
    StoredRowReader rows(db, table);
    QVERIFY(rows.Select(QStringLiteral("1 ORDER BY rowid"), {}));
    StoredRow stored;
    while (rows.Next(stored)) {
        if (declined.contains(stored.rowid))
            AddGenerally(stored, read, table);
        if (grouping == RowSums::Grouping::HourAndModel)
            AddGenerally(stored, general, table);
    }
    // AddGenerally files rows by hour and model whatever the grouping, so general can be compared
    // with read only when read is grouped that way too.
    if (grouping != RowSums::Grouping::HourAndModel)
        return;
    if (table == StoreTable::Stats)
        QCOMPARE(Describe(read.AllStats()), Describe(general.AllStats()));
    else
        QCOMPARE(Describe(read.AllItems()), Describe(general.AllItems()));
}

void tst_RowSums::statsRow_data()
{
    QTest::addColumn<QString>("placeholders");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<bool>("fast");

    const QVariant null;
    // fast is what the byte reader must do, true to take the row and false to decline it. The sums
    // have to match in both cases.
    const auto row = [&](const char* name, QVariantList values, bool fast,
                         const QString& placeholders = Placeholders) {
        QTest::newRow(name) << placeholders << values << fast;
    };
    row("the store's own row", { Key, "KX-100", 5, 1, 4, Cams }, true);
    row("a model in Chinese", { Key, QStringLiteral(u"型号三"), 5, 1, 4, Cams }, true);
    row("a null model", { Key, null, 5, 1, 4, Cams }, true);
    row("an empty model", { Key, "", 5, 1, 4, Cams }, true);
    row("null counts", { Key, "KX-100", null, null, null, Cams }, true);
    // These counts are not declined, so the byte reader has to treat values at and beyond the
    // limits just as StoredTexts::Count does.
    row("negative and too large counts",
        { Key, "KX-100", -3, qint64(1) << 53, StoredTexts::MaxCount, Cams }, true);
    row("no camera", { Key, "KX-100", 5, 1, 4, "[]" }, true);
    row("a key without milliseconds", { "2026-03-04 10:00:01", "KX-100", 5, 1, 4, Cams }, true);
    // The text ends before the hour, so both routes must agree on the bucket key of a time that is
    // too short.
    row("a key shorter than its hour", { "2026-03", "KX-100", 5, 1, 4, Cams }, true);
    // The columns have no type, so 5.0 stays a real number here and "5" stays text in the next
    // case. In an INTEGER column SQLite would store both as the integer 5.
    row("a real count", { Key, "KX-100", 5.0, 1.5, 4, Cams }, false);
    row("a text count", { Key, "KX-100", "5", 1, 4, Cams }, false);
    row("a blob model", { Key, QByteArray("KX"), 5, 1, 4, Cams }, false);
    row("an integer model", { Key, 100, 5, 1, 4, Cams }, false);
    // A byte array alone is bound as a blob. The cast makes it text with the same bytes, and 0xff
    // never occurs in UTF-8.
    row("a model that is not UTF-8", { Key, QByteArray("KX\xff"), 5, 1, 4, Cams }, false,
        QStringLiteral("?,%1,?,?,?,?").arg(TextOfBytes));
    // The same values in another spelling: spaces after the commas here, 5.0 for the only 5 in the
    // next case. Both are valid JSON, yet they are left to the general rules.
    row("camData with spaces", { Key, "KX-100", 5, 1, 4, QString(Cams).replace(",", ", ") }, false);
    row("camData with a fraction", { Key, "KX-100", 5, 1, 4, QString(Cams).replace(":5", ":5.0") },
        false);
    row("a null camData", { Key, "KX-100", 5, 1, 4, null }, false);
    row("camData in a blob", { Key, "KX-100", 5, 1, 4, Cams.toUtf8() }, false);
    // Characters outside ASCII are taken in a model's name, as above, but not in a key.
    row("a key in Chinese", { QStringLiteral(u"2026-03-04 十点"), "KX-100", 5, 1, 4, Cams }, false);
    row("a key with a tab", { "2026-03-04\t10:00:01", "KX-100", 5, 1, 4, Cams }, false);
    row("an integer key", { 20260304, "KX-100", 5, 1, 4, Cams }, false);
    row("a blob key", { Key.toUtf8(), "KX-100", 5, 1, 4, Cams }, false);
    row("a key that is not UTF-8",
        { QByteArray("2026-03-04 10:00:0\xff"), "KX-100", 5, 1, 4, Cams }, false,
        QStringLiteral("%1,?,?,?,?,?").arg(TextOfBytes));
}

void tst_RowSums::statsRow()
{
    QFETCH(QString, placeholders);
    QFETCH(QVariantList, values);
    QFETCH(bool, fast);
    Insert(StoreTable::Stats, placeholders, values);
    bool taken = false;
    Compare(StoreTable::Stats, RowSums::Grouping::HourAndModel, &taken);
    // A reader that declined too many rows would still end with the right sums, since the general
    // rules fill in for it. Only this check shows that.
    QCOMPARE(taken, fast);
}

void tst_RowSums::itemRow_data()
{
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<bool>("fast");

    QTest::newRow("the store's own row") << QVariantList { Key, "KX-100", Items } << true;
    // No item is tallied here, so the comparison rests on the span and the number of objects.
    QTest::newRow("no station") << QVariantList { Key, "KX-100", "{}" } << true;
    QTest::newRow("a null model") << QVariantList { Key, QVariant(), Items } << true;
    // What a repeated key means depends on the JSON parser, so the general rules have to decide
    // it.
    QTest::newRow("a repeated station")
        << QVariantList { Key, "KX-100", "{\"0\":[],\"0\":[]}" } << false;
    // The stored text holds a backslash followed by u5212, a JSON escape, so its bytes are not the
    // name itself until they are decoded.
    QTest::newRow("an escaped name")
        << QVariantList { Key, "KX-100", "{\"0\":[{\"name\":\"\\u5212\",\"value\":2}]}" } << false;
    QTest::newRow("not JSON") << QVariantList { Key, "KX-100", "garbage" } << false;
    QTest::newRow("a null text") << QVariantList { Key, "KX-100", QVariant() } << false;
    QTest::newRow("a blob model") << QVariantList { Key, QByteArray("KX"), Items } << false;
}

void tst_RowSums::itemRow()
{
    QFETCH(QVariantList, values);
    QFETCH(bool, fast);
    Insert(StoreTable::Items, QStringLiteral("?,?,?"), values);
    bool taken = false;
    Compare(StoreTable::Items, RowSums::Grouping::HourAndModel, &taken);
    QCOMPARE(taken, fast);
}

void tst_RowSums::grouping_data()
{
    QTest::addColumn<RowSums::Grouping>("grouping");
    QTest::addColumn<QString>("expected");

    // KX-100 makes 6 + 4 = 10 in hour 10 and 1 in hour 11, KX-200 makes 7. The other groupings
    // join these: 11 and 7 by model, 17 and 1 by hour, 18 as a whole. The part of the key that is
    // not grouped by is empty.
    QTest::newRow("by hour and model")
        << RowSums::Grouping::HourAndModel
        << QStringLiteral("2026-03-04 10|KX-100 2 rows 2026-03-04 10:00:01.250..2026-03-04 "
                          "10:59:00.000 10\n"
                          "2026-03-04 10|KX-200 1 rows 2026-03-04 10:30:00.000..2026-03-04 "
                          "10:30:00.000 7\n"
                          "2026-03-04 11|KX-100 1 rows 2026-03-04 11:00:00.000..2026-03-04 "
                          "11:00:00.000 1");
    QTest::newRow("by model") << RowSums::Grouping::Model
                              << QStringLiteral(
                                     "|KX-100 3 rows 2026-03-04 10:00:01.250..2026-03-04 "
                                     "11:00:00.000 11\n"
                                     "|KX-200 1 rows 2026-03-04 10:30:00.000..2026-03-04 "
                                     "10:30:00.000 7");
    QTest::newRow("by hour") << RowSums::Grouping::Hour
                             << QStringLiteral("2026-03-04 10| 3 rows 2026-03-04 "
                                               "10:00:01.250..2026-03-04 10:59:00.000 17\n"
                                               "2026-03-04 11| 1 rows 2026-03-04 "
                                               "11:00:00.000..2026-03-04 11:00:00.000 1");
    QTest::newRow("as a whole") << RowSums::Grouping::Whole
                                << QStringLiteral("| 4 rows 2026-03-04 10:00:01.250..2026-03-04 "
                                                  "11:00:00.000 18");
}

// Rows out of time order and of two models fall into the buckets of the grouping.
void tst_RowSums::grouping()
{
    QFETCH(RowSums::Grouping, grouping);
    QFETCH(QString, expected);
    const QVariantList rows[] = {
        { Key, "KX-100", 6, 0, 6, Cams },
        { "2026-03-04 11:00:00.000", "KX-100", 1, 0, 1, Cams },
        { "2026-03-04 10:30:00.000", "KX-200", 7, 0, 7, Cams },
        { "2026-03-04 10:59:00.000", "KX-100", 4, 0, 4, Cams },
    };
    for (const QVariantList& row : rows)
        Insert(StoreTable::Stats, Placeholders, row);
    RowSums sums(grouping, false);
    RowBytesReader reader(connection->Database(), StoreTable::Stats);
    QVERIFY(reader.Select(QStringLiteral("1 ORDER BY rowid"), {}));
    RowBytes row;
    while (reader.Next(row))
        QVERIFY(sums.AddStats(row));
    QStringList text;
    for (auto hour = sums.AllStats().cbegin(); hour != sums.AllStats().cend(); ++hour) {
        for (auto model = hour->cbegin(); model != hour->cend(); ++model)
            text << QStringLiteral("%1|%2 %3 %4")
                        .arg(hour.key(), model.key(), Describe(model->Span()))
                        .arg(model->counts.total.Saturated());
    }
    QCOMPARE(text.join(QLatin1Char('\n')), expected);
}

KESTRO_TEST_GUILESS_MAIN(tst_RowSums)
#include "tst_rowsums.moc"
