#include "HistoryFileCache.h"
#include "HistoryFileGenerator.h"
#include "KestroDatasWork.h"
#include "MessageGuard.h"
#include "StorePayloads.h"
#include "StoreTestDatabase.h"
#include "SyntheticLine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using kestro::HistoryFileCache;
using kestro::HistoryFileGenerator;
using kestro::SyntheticLine;
namespace StorePayloads = kestro::StorePayloads;

namespace {

// In this fixed-width form the order of the texts is the order of the times, which the ORDER BY
// time queries depend on.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

// Rows of one statement, each row's columns joined by '|'.
QStringList Rows(const QString& dataDir, const QString& sql)
{
    // Opened anew for each statement and read-only, so that looking at a file cannot alter what a
    // later test compares.
    StoreTestDatabase file(StoreTestDatabase::InFolder(dataDir), StoreTestDatabase::Mode::ReadOnly);
    return file.JoinedRows(sql);
}

StorePayloads::Tallies CamCounters(const QString& camData)
{
    StorePayloads::Tallies cams;
    for (const QJsonValue& value : QJsonDocument::fromJson(camData.toUtf8()).array()) {
        QJsonObject cam = value.toObject();
        const int id = cam.take(QStringLiteral("camID")).toInt();
        for (auto it = cam.constBegin(); it != cam.constEnd(); ++it)
            cams[id][it.key()] = it.value().toVariant().toLongLong();
    }
    return cams;
}

StorePayloads::Tallies StationItems(const QString& detectItem)
{
    StorePayloads::Tallies stations;
    const QJsonObject object = QJsonDocument::fromJson(detectItem.toUtf8()).object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        QMap<QString, qint64>& items = stations[it.key().toInt()];
        for (const QJsonValue& item : it.value().toArray())
            items[item[QStringLiteral("name")].toString()]
                = item[QStringLiteral("value")].toVariant().toLongLong();
    }
    return stations;
}

// Reads the key as local time, as the midnight it is compared with is local too.
qint64 Ms(const QString& key)
{
    return QDateTime::fromString(key, TimeFormat).toMSecsSinceEpoch();
}

// Hashes the rows and not the file, so two databases with equal contents match even if their bytes
// on disk differ.
QByteArray Digest(const QString& dataDir)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& table : { QStringLiteral("TBL_STATS"), QStringLiteral("TBL_ITEM") }) {
        for (const QString& row : Rows(dataDir, QStringLiteral("SELECT * FROM %1").arg(table)))
            hash.addData(row.toUtf8());
    }
    return hash.result();
}

} // namespace

// The generated file as the store and the dialog see it: the store's schema
// and column types, a row per table every 4 s, payload texts byte-equal to
// the store's own, and counts that agree with each other.
class tst_HistoryFileGenerator : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots. If a check in it fails, the tests are not run, so
    // they can count on both folders being filled.
    void initTestCase();
    void schemaIsTheStores();
    void columnTypesAreTheStores_data();
    void columnTypesAreTheStores();
    void oneRowPerTableEveryWindow();
    void payloadsAreTheStoresTexts();
    void countsAgree();
    void modelsSwitchEveryFewHours();
    void seedDecides_data();
    void seedDecides();
    void cacheKeepsEntryUntilVersionChanges();
    void programEndsAtGivenMomentWithSums();

private:
    QString Generated() const { return generated.path(); }

    // QTemporaryDir deletes its folder when destroyed. As members the two last for the whole run.
    QTemporaryDir generated;
    QTemporaryDir stored;
    // Also the basis of the expected row count and end time, so the tests must build their
    // generator with this value.
    static constexpr int Days = 2;
};

void tst_HistoryFileGenerator::initTestCase()
{
    MessageGuard::install();
    QVERIFY(generated.isValid() && stored.isValid());
    // Write reports failure through its text, and an empty one means success.
    QCOMPARE(HistoryFileGenerator(Days, 1).Write(Generated()), QString());
    // The partial name must be gone after a successful write, so that what remains is the finished
    // file only.
    QVERIFY(!QFileInfo::exists(Generated() + QStringLiteral("/KestroData.db.partial")));

    // One batch of each kind written by the store itself.
    KestroDatasWork worker(stored.path());
    // The figures in this window do not matter: later tests compare only schema and column types
    // with this folder, not counts.
    const SyntheticLine::Window window = SyntheticLine(3).Next();
    std::string camData;
    std::string detectItem;
    SyntheticLine::AppendCamData(window, camData);
    SyntheticLine::AppendDetectItem(window, detectItem);
    // The counts go in the order total, NG, OK. The worker is destroyed when this function
    // returns, before the tests read its file.
    worker.Slot_AddProduct(QStringLiteral("KX-100"), window.total, window.ng, window.ok,
        QString::fromStdString(camData));
    worker.Slot_AddDetectItem(QStringLiteral("KX-100"), QString::fromStdString(detectItem));
}

void tst_HistoryFileGenerator::schemaIsTheStores()
{
    const QString sql
        = QStringLiteral("SELECT type,name,tbl_name,sql FROM sqlite_master WHERE tbl_name LIKE "
                         "'TBL%' AND type IN ('table','index') ORDER BY name");
    const QStringList schema = Rows(Generated(), sql);
    // Two tables and their key indexes; the store adds its triggers at start.
    QCOMPARE(schema.size(), 4);
    QCOMPARE(schema, Rows(stored.path(), sql));
}

void tst_HistoryFileGenerator::columnTypesAreTheStores_data()
{
    QTest::addColumn<QString>("sql");
    // SQLite keeps a type with each value, so tables with equal schemas can still hold text in one
    // file and integers in the other. The length of detectItem is compared as well, because typeof
    // would not tell an empty text from a filled one.
    QTest::newRow("stats") << "SELECT typeof(time),typeof(pageTotalCount),typeof(pageNGCount),"
                              "typeof(pageOKCount),typeof(prjName),typeof(camData),"
                              "typeof(detectItem),length(detectItem) FROM TBL_STATS LIMIT 1";
    QTest::newRow("items") << "SELECT typeof(time),typeof(prjName),typeof(detectItem) FROM "
                              "TBL_ITEM LIMIT 1";
}

void tst_HistoryFileGenerator::columnTypesAreTheStores()
{
    QFETCH(QString, sql);
    const QStringList types = Rows(Generated(), sql);
    // Guards against an empty table, which would return no row on either side.
    QCOMPARE(types.size(), 1);
    QCOMPARE(types, Rows(stored.path(), sql));
}

void tst_HistoryFileGenerator::oneRowPerTableEveryWindow()
{
    const QStringList stats
        = Rows(Generated(), QStringLiteral("SELECT time FROM TBL_STATS ORDER BY time"));
    const QStringList items
        = Rows(Generated(), QStringLiteral("SELECT time FROM TBL_ITEM ORDER BY time"));
    // At one window every 4 s this is 21,600 rows a day, 43,200 in all.
    QCOMPARE(stats.size(), Days * SyntheticLine::WindowsPerDay);
    QCOMPARE(items.size(), stats.size());

    // Checks the width of each field, so that sorting by text stays the same as sorting by time.
    const QRegularExpression key(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    // Local midnight of the first day, from which the start of each window is counted.
    const qint64 first
        = QDateTime(HistoryFileGenerator::FirstDay(), QTime(0, 0)).toMSecsSinceEpoch();
    const qint64 end = HistoryFileGenerator(Days, 1).End().toMSecsSinceEpoch();
    for (int i = 0; i < stats.size(); ++i) {
        QVERIFY2(key.match(stats.at(i)).hasMatch(), qPrintable(stats.at(i)));
        const qint64 at = Ms(stats.at(i));
        const qint64 window = first + qint64(i) * SyntheticLine::WindowMs;
        // A stats row comes 1 to 5 ms after the start of its window, so row i can be tied to
        // window i and a missing or doubled window shows at once.
        QVERIFY2(at > window && at < window + 6, qPrintable(stats.at(i)));
        // The item row of the same window is written first, 1 or 2 ms ahead of the stats row.
        const qint64 itemLead = at - Ms(items.at(i));
        QVERIFY2(itemLead >= 1 && itemLead <= 2, qPrintable(items.at(i)));
        QVERIFY(at < end);
    }
}

void tst_HistoryFileGenerator::payloadsAreTheStoresTexts()
{
    const QStringList cams = Rows(Generated(), QStringLiteral("SELECT camData FROM TBL_STATS"));
    // Parses each text and builds it again with StorePayloads. Any difference in spacing, key
    // order or number format makes the result unequal, even where the JSON means the same.
    for (const QString& text : cams)
        QCOMPARE(StorePayloads::CamDataText(CamCounters(text)), text);
    const QStringList items = Rows(Generated(), QStringLiteral("SELECT detectItem FROM TBL_ITEM"));
    for (const QString& text : items)
        QCOMPARE(StorePayloads::DetectItemText(StationItems(text)), text);
}

void tst_HistoryFileGenerator::countsAgree()
{
    const QStringList stats = Rows(Generated(),
        QStringLiteral("SELECT pageTotalCount,pageNGCount,pageOKCount,camData,prjName FROM "
                       "TBL_STATS ORDER BY time"));
    const QStringList items = Rows(
        Generated(), QStringLiteral("SELECT detectItem,prjName FROM TBL_ITEM ORDER BY time"));
    QCOMPARE(items.size(), stats.size());
    const QStringList names = SyntheticLine::ItemNames();
    qint64 pieces = 0;
    qint64 ng = 0;
    for (int i = 0; i < stats.size(); ++i) {
        const QStringList row = stats.at(i).split(QLatin1Char('|'));
        const QStringList itemRow = items.at(i).split(QLatin1Char('|'));
        const int total = row.at(0).toInt();
        const int pageNg = row.at(1).toInt();
        QCOMPARE(row.at(2).toInt(), total - pageNg);
        QVERIFY2(total >= 400 && total <= 4000, qPrintable(stats.at(i)));
        QCOMPARE(itemRow.at(1), row.at(4));
        const auto cams = CamCounters(row.at(3));
        const auto stations = StationItems(itemRow.at(0));
        QCOMPARE(cams.keys(), QList<int>({ 0, 1, 2 }));
        QCOMPARE(stations.keys(), QList<int>({ 0, 1, 2 }));
        qint64 camSum = 0;
        qint64 camMost = 0;
        for (auto cam = cams.cbegin(); cam != cams.cend(); ++cam) {
            const qint64 camNg = cam->value(QStringLiteral("camNGCount"));
            QCOMPARE(cam->value(QStringLiteral("camTotalCount")), qint64(total));
            QCOMPARE(cam->value(QStringLiteral("camOKCount")), total - camNg);
            // Each NG piece of a station is tallied under one known name.
            const QMap<QString, qint64>& tally = stations.value(cam.key());
            qint64 tallied = 0;
            for (auto item = tally.cbegin(); item != tally.cend(); ++item) {
                QVERIFY2(names.contains(item.key()) && item.value() > 0, qPrintable(items.at(i)));
                tallied += item.value();
            }
            QCOMPARE(tallied, camNg);
            camSum += camNg;
            camMost = std::max(camMost, camNg);
        }
        QVERIFY2(pageNg >= camMost && pageNg <= camSum, qPrintable(stats.at(i)));
        pieces += total;
        ng += pageNg;
    }
    const double rate = double(ng) / double(pieces);
    QVERIFY2(rate > 0.01 && rate < 0.06, qPrintable(QString::number(rate)));
}

void tst_HistoryFileGenerator::modelsSwitchEveryFewHours()
{
    const QStringList models
        = Rows(Generated(), QStringLiteral("SELECT prjName FROM TBL_STATS ORDER BY time"));
    // Folds the rows into runs of the same model. A model that returns later starts a new run, so
    // its stretches are not added together.
    QStringList runs;
    QList<int> lengths;
    for (const QString& model : models) {
        if (runs.isEmpty() || runs.last() != model) {
            runs << model;
            lengths << 0;
        }
        ++lengths.last();
    }
    const QStringList all = SyntheticLine::Models();
    // Compared as sets because a model may have several runs: each known model has to appear, and
    // no other.
    QCOMPARE(QSet<QString>(runs.cbegin(), runs.cend()), QSet<QString>(all.cbegin(), all.cend()));
    // Windows in an hour, 900 at 4 s each. A run must then last 1,800 to 5,401 windows, which
    // allows one window above six hours.
    const int hour = 3600 * 1000 / SyntheticLine::WindowMs;
    // The last run is cut off by the file's end.
    for (int i = 0; i + 1 < lengths.size(); ++i)
        QVERIFY2(lengths.at(i) >= 2 * hour && lengths.at(i) <= 6 * hour + 1,
            qPrintable(QString::number(lengths.at(i))));
}

void tst_HistoryFileGenerator::seedDecides_data()
{
    QTest::addColumn<quint64>("otherSeed");
    QTest::addColumn<bool>("same");
    // Seed 1 is the one initTestCase used. The casts are needed because the value's type has to
    // match the column's exactly.
    QTest::newRow("same seed") << quint64(1) << true;
    QTest::newRow("other seed") << quint64(2) << false;
}

void tst_HistoryFileGenerator::seedDecides()
{
    QFETCH(quint64, otherSeed);
    QFETCH(bool, same);
    QTemporaryDir other;
    QCOMPARE(HistoryFileGenerator(Days, otherSeed).Write(other.path()), QString());
    // Comparing the outcome with the expected flag lets one line cover both cases: the same seed
    // must repeat the data, another must change it.
    QCOMPARE(Digest(other.path()) == Digest(Generated()), same);
}

void tst_HistoryFileGenerator::cacheKeepsEntryUntilVersionChanges()
{
    QTemporaryDir root;
    QString error;
    // The cache is built with a folder and a version, and Ensure takes days and seed. It returns
    // the folder that holds the database.
    const QString first = HistoryFileCache(root.path(), 1).Ensure(1, 5, &error);
    QCOMPARE(error, QString());
    QCOMPARE(QFileInfo(first).fileName(), HistoryFileCache::EntryName(1, 5, 1));
    // The literal fixes the name itself: days 1, seed 5, version 1. The line above only shows that
    // EntryName and Ensure agree.
    QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("d1-s5-g1"));
    QVERIFY(QFileInfo::exists(first + QStringLiteral("/KestroData.db")));
    // What a store adds to the file stays with it.
    QFile added(first + QStringLiteral("/added-by-store"));
    // An extra file serves as a marker. If the entry were generated again from scratch, the marker
    // would be lost.
    QVERIFY(added.open(QIODevice::WriteOnly));
    added.close();
    // A second entry of the same version, needed later to see which entries a version change
    // removes.
    const QString otherSeed = HistoryFileCache(root.path(), 1).Ensure(1, 6, &error);
    QCOMPARE(error, QString());

    // A new cache object has to find the entry on disk, since nothing is carried over from the
    // first one.
    QCOMPARE(HistoryFileCache(root.path(), 1).Ensure(1, 5, &error), first);
    QVERIFY(QFileInfo::exists(added.fileName()));

    const QString next = HistoryFileCache(root.path(), 2).Ensure(1, 5, &error);
    QCOMPARE(error, QString());
    QCOMPARE(QFileInfo(next).fileName(), QStringLiteral("d1-s5-g2"));
    QVERIFY(QFileInfo::exists(next + QStringLiteral("/KestroData.db")));
    // The new version replaces the old entry for the same days and seed, while the entry with seed
    // 6 stays although its version is old as well.
    QVERIFY(!QFileInfo::exists(first));
    QVERIFY(QFileInfo::exists(otherSeed + QStringLiteral("/KestroData.db")));
}

// What the demo asks for: a day ending at a given moment, under its own
// model names, with the hourly sums built by the store before any other
// store opens the file.
void tst_HistoryFileGenerator::programEndsAtGivenMomentWithSums()
{
    QTemporaryDir dir;
    const QString endKey = QStringLiteral("2026-03-01 12:00:00.250");
    QProcess program;
    // The macro has to expand to a string literal, because QStringLiteral works on literals at
    // compile time.
    program.start(QStringLiteral(KESTRO_HISTORY_GEN_FILE),
        { QStringLiteral("--days"), QStringLiteral("1"), QStringLiteral("--out"), dir.path(),
            QStringLiteral("--end"), endKey, QStringLiteral("--models"), QStringLiteral("A-1,B-2"),
            QStringLiteral("--sums") });
    // Also false if the program could not be started, so a wrong path fails here.
    QVERIFY(program.waitForFinished(60000));
    // The exit code means something only after a normal exit, so the status is checked with it.
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
        program.readAllStandardError().constData());

    // UNION ALL puts the keys of both tables together, so one row gives the earliest and the
    // latest of either.
    const QStringList keys = Rows(dir.path(),
        QStringLiteral("SELECT min(time),max(time) FROM (SELECT time FROM TBL_STATS UNION ALL "
                       "SELECT time FROM TBL_ITEM)"));
    // value(0) gives an empty text if there is no row. Splitting that yields one part, and the
    // size check stops before at(1) is reached.
    const QStringList bounds = keys.value(0).split(QLatin1Char('|'));
    QCOMPARE(bounds.size(), 2);
    const qint64 end = Ms(endKey);
    // The keys must lie within the 24 hours before the end, from 12:00:00.250 on February 28. The
    // last must come before the end by less than one window, so the data neither stops early nor
    // reaches the given moment.
    QVERIFY2(Ms(bounds.at(0)) >= end - 24 * 3600 * 1000 && Ms(bounds.at(1)) < end
            && Ms(bounds.at(1)) > end - SyntheticLine::WindowMs,
        qPrintable(keys.value(0)));
    // The two names were passed as one comma-separated argument. Both must turn up within the
    // single day, and no default name may.
    QCOMPARE(Rows(dir.path(), QStringLiteral("SELECT DISTINCT prjName FROM TBL_ITEM ORDER BY 1")),
        QStringList({ QStringLiteral("A-1"), QStringLiteral("B-2") }));

    // Adds up the prepared sums per model and compares them with the same figures counted from the
    // raw rows. Both sides sort by model, so the lists line up.
    QCOMPARE(Rows(dir.path(),
                 QStringLiteral("SELECT prjName,sum(rows),sum(total),sum(ng) FROM "
                                "KESTRO_SUM_STATS GROUP BY prjName ORDER BY prjName")),
        Rows(dir.path(),
            QStringLiteral("SELECT prjName,count(*),sum(pageTotalCount),sum(pageNGCount) FROM "
                           "TBL_STATS GROUP BY prjName ORDER BY prjName")));
    // Item rows have a sum table of their own, which is checked by row count alone.
    QCOMPARE(Rows(dir.path(),
                 QStringLiteral("SELECT prjName,sum(rows) FROM KESTRO_SUM_ITEMROWS GROUP BY "
                                "prjName ORDER BY prjName")),
        Rows(dir.path(),
            QStringLiteral(
                "SELECT prjName,count(*) FROM TBL_ITEM GROUP BY prjName ORDER BY prjName")));
}

KESTRO_TEST_GUILESS_MAIN(tst_HistoryFileGenerator)
#include "tst_historyfilegenerator.moc"
