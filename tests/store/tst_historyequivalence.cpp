#include "AnswerText.h"
#include "HourPrints.h"
#include "HourlySums.h"
#include "HourlySumsUpkeep.h"
#include "KestroDatasWork.h"
#include "MessageGuard.h"
#include "RowPrint.h"
#include "SqliteHandle.h"
#include "StorePayloads.h"
#include "StoreTestDatabase.h"
#include "VerifiedRecord.h"

#include <QFile>

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include <functional>
#include <memory>

using kestro::HourlySumsUpkeep;
using kestro::SqliteHandle;
using kestro::StoreTable;
namespace HourPrints = kestro::HourPrints;
namespace HourlySums = kestro::HourlySums;
namespace RowPrint = kestro::RowPrint;
namespace StorePayloads = kestro::StorePayloads;
namespace VerifiedRecord = kestro::VerifiedRecord;

using ResultMap = QMap<QString, std::shared_ptr<HistoryProDatas>>;
using ItemsPtr = std::shared_ptr<HistoryProItems>;
using TrendPtr = std::shared_ptr<HistoryProTrend>;

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
const QStringList Models { "KX-100", "KX-200", u8"型号三" };
const QStringList ItemNames { u8"划痕", u8"脏污", u8"缺料", "A", "b" };
const QString InsertStats = QStringLiteral("INSERT INTO TBL_STATS VALUES(?,?,?,?,?,?,?)");
const QString InsertItem = QStringLiteral("INSERT INTO TBL_ITEM VALUES(?,?,?)");
constexpr int WaitMs = 60000;

QString Describe(const ResultMap& models)
{
    QString text;
    for (auto it = models.cbegin(); it != models.cend(); ++it) {
        const HistoryProDatas& d = *it.value();
        text += QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9 cams:")
                    .arg(it.key(), d.prjName, d.tmStart, d.tmEnd, d.tmFirst, d.tmLast)
                    .arg(d.pageTotalCount)
                    .arg(d.pageNGCount)
                    .arg(d.pageOKCount);
        text += AnswerText::Cams(d) + QLatin1Char('\n');
    }
    return text;
}

QString Describe(const ItemsPtr& items)
{
    QString text = QStringLiteral("%1 any=%2\n").arg(items->prjName).arg(items->anyObject);
    for (auto station = items->tallies.cbegin(); station != items->tallies.cend(); ++station) {
        text += QStringLiteral("station %1:").arg(station.key());
        for (auto item = station->cbegin(); item != station->cend(); ++item)
            text += QStringLiteral(" %1=%2").arg(item.key()).arg(item.value());
        text += QLatin1Char('\n');
    }
    return text;
}

QString Describe(const TrendPtr& trend)
{
    return QStringLiteral("trend %1 [%2, %3]:").arg(trend->prjName, trend->tmStart, trend->tmEnd)
        + AnswerText::Points(*trend) + QLatin1Char('\n');
}

// What one way of answering gives for a query, failures included.
QString Answer(
    KestroDatasWork& worker, const QString& start, const QString& end, const QString& prj)
{
    QSignalSpy models(&worker, &KestroDatasWork::Signal_FindResult);
    QSignalSpy items(&worker, &KestroDatasWork::Signal_FindItemResult);
    QSignalSpy trends(&worker, &KestroDatasWork::Signal_FindTrendResult);
    worker.Slot_FindData(start, end, prj);
    worker.Slot_FindTrendData(start, end, prj);
    QString text = models.isEmpty() ? QStringLiteral("<no models>\n")
                                    : Describe(models.at(0).at(0).value<ResultMap>());
    text += trends.isEmpty() ? QStringLiteral("<no trend>\n")
                             : Describe(trends.at(0).at(0).value<TrendPtr>());
    if (!prj.isEmpty()) {
        worker.Slot_FindItemData(start, end, prj);
        text += items.isEmpty() ? QStringLiteral("<no items>\n")
                                : Describe(items.at(0).at(0).value<ItemsPtr>());
    }
    return text;
}

QString Cams(QRandomGenerator& random)
{
    StorePayloads::Tallies cams;
    for (int cam = 0; cam < 3; ++cam) {
        const int total = random.bounded(50, 900);
        const int ng = random.bounded(0, 40);
        cams[cam]
            = { { "camTotalCount", total }, { "camNGCount", ng }, { "camOKCount", total - ng } };
    }
    return StorePayloads::CamDataText(cams);
}

QString Items(QRandomGenerator& random)
{
    StorePayloads::Tallies stations;
    for (int station = 0; station < 3; ++station) {
        QMap<QString, qint64>& tally = stations[station];
        for (const QString& name : ItemNames) {
            if (random.bounded(3) == 0)
                tally[name] = random.bounded(1, 20);
        }
    }
    return StorePayloads::DetectItemText(stations);
}

// Texts and values another program might leave in the file.
const QVector<QVariantList> GarbageStats {
    { "2024-03-05 09:10:00.000", "x", QVariant(), "", "KX-100", "not json", "" },
    { "2024-03-05 09:11:00.000", 7, 1, 6, "KX-100", R"({"camID":0,"camTotalCount":9})", "" },
    { "2024-03-05 09:12:00.000", 7.5, 2.0, "6", "KX-100", R"([5,"x",{"camTotalCount":7}])", "" },
    { "2024-03-05 09:13:00.000", Q_INT64_C(9007199254740993), Q_INT64_C(9223372036854775807), -3,
        "KX-100",
        R"([{"camID":0.5,"camTotalCount":1},{"camID":1e300,"camTotalCount":1},)"
        R"({"camID":-1,"camTotalCount":9007199254740992,"camNGCount":9007199254740993}])",
        "" },
    { "2024-03-05 09:14:00.000", 1, 0, 1, QVariant(), R"([{"camID":99,"camOKCount":1}])", "" },
    { "2024-03-05 09:15:00.000", 2, 0, 2, "", R"([{"camID":"0","camOKCount":2}])", "" },
    { "2024-03-05 09:16:00.000", 3, 0, 3, QByteArray("KX-200"), "[]", "" },
    { "2024-03-05 09:17:00.000", 1, 0, 1, "KX-100",
        R"([{"\u0063amID":0,"camTotal\u0043ount":5},{"camID":1,"camID":1,"camTotalCount":6}])",
        "" },
    { "2024", 4, 0, 4, "KX-100", "[]", "" },
    { "2024-03-05 10:20:00.000 tail", 5, 0, 5, "KX-100", "[]", "" },
    { QByteArray("2024-03-05 10:21:00.000"), 6, 0, 6, "KX-100", "[]", "" },
    { u8"2024-03-05 1时", 8, 0, 8, "KX-100", "[]", "" },
    { "2024-03-05 11:00:00.000", 9, 1, 8, "x' OR '1'='1", R"([{"camID":2,"camNGCount":1}])", "" },
};
const QVector<QVariantList> GarbageItems {
    { "2024-03-05 09:10:00.000", "KX-100", "garbage" },
    { "2024-03-05 09:11:00.000", "KX-100", "[1,2]" },
    { "2024-03-05 09:12:00.000", "KX-100",
        R"({"0":[{"name":"A","value":2.5},{"name":"A","value":"3"},7,{"value":4}],"1":"x",)"
        R"("01":[{"name":"A","value":1}],"2":[{"name":"B","value":-5}]})" },
    { "2024-03-05 09:13:00.000", "KX-100",
        R"({"0":[{"name":"A","value":9007199254740993},{"name":"A","value":1e300}]})" },
    { "2024-03-05 09:14:00.000", QVariant(), R"({"0":[{"name":"A","value":1}]})" },
    { "2024-03-05 09:15:00.000", QByteArray("KX-100"), R"({"0":[{"name":"A","value":1}]})" },
    { "2024-03-05 09:16:00.000", "KX-100", R"({"\u0030":[{"name":"A","value":6}],"0":[]})" },
    { "2024-03-05 09:17:00.000", "KX-100",
        R"({"\u0031":[{"n\u0061me":"D","value":6}],"2":[{"name":"D","\u0076alue":1}]})" },
    { "2024-03-05 10:20:00.000 tail", "KX-100", R"({"1":[{"name":"C","value":3}]})" },
};

// Ranges whose bounds fall before, on, inside and after hours and days.
const QStringList Bounds {
    "",
    "2024-03-05 00:00:00",
    "2024-03-05 09:00:00",
    "2024-03-05 09:12:00",
    "2024-03-05 09:59:59",
    "2024-03-05 10:20:00.000 tail",
    "2024-03-06 00:00:00",
    "2024-03-06 13:00:00",
    "9999",
};

} // namespace

// The hourly sums must give exactly what reading every stored row gives (the
// models, their cameras, items and hourly trend), on
// any file: the store's own, one with garbage, one without sums, rows added or
// deleted behind the store's back, a cleared model, hours too big to sum.
class tst_HistoryEquivalence : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void storeWrittenFile();
    void garbageRowsAndTexts();
    void fileWithoutSums();
    void fileWithoutSumsWithOddRows();
    void rowsAddedBehindTheStoresBack();
    void clearedModel();
    void rowsDeletedWhileClosed();
    void countEditedWhileIdleClosed_data();
    void countEditedWhileIdleClosed();
    void hourTooBigForSums();
    void mutatedTexts();
    void editedRowsShowTheSumsAreUsed();
    void sumsOfAnotherLayoutAreBuiltAgain();
    void fileReplacedWhileOpen();
    void keysWithInvalidUtf8();
    void sumsFailureKeepsNoRowOut_data();
    void sumsFailureKeepsNoRowOut();

private:
    QString DbPath() const { return dir->path() + "/KestroData.db"; }
    std::unique_ptr<KestroDatasWork> MakeWorker(bool sums);
    // Lets the sums worker finish folding in and checking, as it does between requests.
    void SettleSums();
    // Batches through the store's own write path, every 37 minutes over three days.
    void WriteDays();
    // The tables as an older version made them, with rows but no sums.
    void WriteFileWithoutSums();
    // Every range of Bounds, for all models and each one, answered both ways.
    void CompareAll();
    QString FirstDifference();
    // The pieces of every model over the range, as the worker finds them.
    static qint64 FoundTotal(KestroDatasWork& worker, const QString& start, const QString& end);

    std::unique_ptr<QTemporaryDir> dir;
    QDateTime now;
    std::unique_ptr<KestroDatasWork> sums;
    std::unique_ptr<KestroDatasWork> rows;
};

void tst_HistoryEquivalence::initTestCase()
{
    MessageGuard::install();
    qRegisterMetaType<ItemsPtr>("std::shared_ptr<HistoryProItems>");
    qRegisterMetaType<std::shared_ptr<HistoryProDatas>>("std::shared_ptr<HistoryProDatas>");
    qRegisterMetaType<ResultMap>("QMap<QString,std::shared_ptr<HistoryProDatas> >");
    qRegisterMetaType<TrendPtr>("std::shared_ptr<HistoryProTrend>");
}

void tst_HistoryEquivalence::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    sums = MakeWorker(true);
    rows = MakeWorker(false);
}

void tst_HistoryEquivalence::cleanup()
{
    sums.reset();
    rows.reset();
    dir.reset();
}

std::unique_ptr<KestroDatasWork> tst_HistoryEquivalence::MakeWorker(bool useSums)
{
    auto worker = std::make_unique<KestroDatasWork>(dir->path());
    worker->SetClock([this] { return now; });
    worker->SetHourlySums(useSums);
    worker->Start();
    return worker;
}

void tst_HistoryEquivalence::SettleSums()
{
    QSignalSpy idle(sums.get(), &KestroDatasWork::Signal_SumsIdle);
    sums->ReportSumsIdle();
    QVERIFY(idle.count() == 1 || idle.wait(WaitMs));
}

void tst_HistoryEquivalence::WriteDays()
{
    QRandomGenerator random(7);
    const QDateTime begin = QDateTime::fromString("2024-03-05 00:00:00.000", TimeFormat);
    for (int minutes = 0; minutes < 3 * 24 * 60; minutes += 37) {
        const QString prj = Models.at((minutes / 300) % Models.size());
        // Some batches land on the last and first millisecond of an hour.
        const int ms = minutes % 5 == 0 ? -1 : (minutes % 7 == 0 ? 0 : 123);
        now = begin.addSecs(minutes * 60).addMSecs(ms);
        sums->Slot_AddProduct(prj, 30, 2, 28, Cams(random));
        sums->Slot_AddDetectItem(prj, Items(random));
    }
}

QString tst_HistoryEquivalence::FirstDifference()
{
    QStringList filters { QString() };
    filters << Models;
    for (const QString& start : Bounds) {
        for (const QString& end : Bounds) {
            for (const QString& prj : filters) {
                const QString fromSums = Answer(*sums, start, end, prj);
                const QString fromRows = Answer(*rows, start, end, prj);
                if (fromSums != fromRows)
                    return QStringLiteral("[%1, %2] %3\nsums:\n%4rows:\n%5")
                        .arg(start, end, prj, fromSums, fromRows);
            }
        }
    }
    return QString();
}

void tst_HistoryEquivalence::CompareAll()
{
    const QString difference = FirstDifference();
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_HistoryEquivalence::storeWrittenFile()
{
    WriteDays();
    CompareAll();
    // The sums cover what the store wrote, without any upkeep.
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT value FROM KESTRO_SUM_STATE WHERE name='TBL_STATS'"),
        db.Rows("SELECT max(rowid) FROM TBL_STATS"));
}

void tst_HistoryEquivalence::garbageRowsAndTexts()
{
    WriteDays();
    {
        StoreTestDatabase db(DbPath());
        for (const QVariantList& row : GarbageStats)
            QCOMPARE(db.Exec(InsertStats, row), QString());
        for (const QVariantList& row : GarbageItems)
            QCOMPARE(db.Exec(InsertItem, row), QString());
    }
    CompareAll();
    SettleSums();
    CompareAll();
}

void tst_HistoryEquivalence::WriteFileWithoutSums()
{
    sums.reset();
    rows.reset();
    QVERIFY(QFile::remove(DbPath()));
    {
        StoreTestDatabase db(DbPath());
        QCOMPARE(db.Exec("CREATE TABLE TBL_STATS(time VARCHAR(64) PRIMARY KEY,pageTotalCount "
                         "INTEGER,pageNGCount INTEGER,pageOKCount INTEGER,prjName VARCHAR(128),"
                         "camData TEXT,detectItem TEXT)"),
            QString());
        QCOMPARE(db.Exec("CREATE TABLE TBL_ITEM(time VARCHAR(64) PRIMARY KEY,prjName "
                         "VARCHAR(128),detectItem TEXT)"),
            QString());
        QRandomGenerator random(11);
        const QDateTime begin = QDateTime::fromString("2024-03-05 00:00:00.000", TimeFormat);
        for (int minutes = 0; minutes < 3 * 24 * 60; minutes += 29) {
            const QString key = begin.addSecs(minutes * 60).toString(TimeFormat);
            const QString prj = Models.at(minutes % Models.size());
            QCOMPARE(db.Exec(InsertStats, { key, 30, 2, 28, prj, Cams(random), "" }), QString());
            QCOMPARE(db.Exec(InsertItem, { key, prj, Items(random) }), QString());
        }
    }
}

void tst_HistoryEquivalence::fileWithoutSums()
{
    WriteFileWithoutSums();
    sums = MakeWorker(true);
    rows = MakeWorker(false);
    // Answered from the rows until the sums are built, then from the sums.
    CompareAll();
    SettleSums();
    CompareAll();
}

// Sums built from nothing cover rows the fast reader declines and rows whose
// rowid is zero or negative, which lie at or below any watermark.
void tst_HistoryEquivalence::fileWithoutSumsWithOddRows()
{
    WriteFileWithoutSums();
    {
        StoreTestDatabase db(DbPath());
        // A garbage row whose key the file holds already is left out.
        for (const QVariantList& row : GarbageStats)
            QCOMPARE(db.Exec(QString(InsertStats).replace("INSERT", "INSERT OR IGNORE"), row),
                QString());
        for (const QVariantList& row : GarbageItems)
            QCOMPARE(
                db.Exec(QString(InsertItem).replace("INSERT", "INSERT OR IGNORE"), row), QString());
        for (const int rowid : { -7, 0 }) {
            const QString key = QStringLiteral("2024-03-05 10:3%1:00.500").arg(rowid + 7);
            QCOMPARE(db.Exec("INSERT INTO TBL_STATS(rowid,time,pageTotalCount,pageNGCount,"
                             "pageOKCount,prjName,camData) VALUES(?,?,?,?,?,?,?)",
                         { rowid, key, 11, 1, 10, "KX-200",
                             R"([{"camID":1,"camNGCount":1,)"
                             R"("camOKCount":10,"camTotalCount":11}])" }),
                QString());
            QCOMPARE(db.Exec("INSERT INTO TBL_ITEM(rowid,time,prjName,detectItem) VALUES(?,?,?,?)",
                         { rowid, key, "KX-200", R"({"0":[{"name":"A","value":4}]})" }),
                QString());
        }
    }
    {
        // More declined rows than one step of the upkeep reads again.
        StoreTestDatabase db(DbPath());
        for (int i = 0; i < HourlySumsUpkeep::DeclinedPerStep + 1; ++i) {
            const QString key = QStringLiteral("2024-03-06 20:%1:%2.750")
                                    .arg(i / 60, 2, 10, QLatin1Char('0'))
                                    .arg(i % 60, 2, 10, QLatin1Char('0'));
            QCOMPARE(db.Exec(InsertStats, { key, 2.5, 1, 1, "KX-100", "[ ]", "" }), QString());
            QCOMPARE(db.Exec(InsertItem, { key, "KX-100", R"({ "0":[{"name":"A","value":1}]})" }),
                QString());
        }
    }
    sums = MakeWorker(true);
    rows = MakeWorker(false);
    SettleSums();
    CompareAll();
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT sum(rows) FROM KESTRO_SUM_STATS WHERE hour='2024-03-05 10'"),
        db.Rows("SELECT count(*) FROM TBL_STATS WHERE substr(time,1,13)='2024-03-05 10' "
                "AND typeof(time)='text'"));
}

void tst_HistoryEquivalence::rowsAddedBehindTheStoresBack()
{
    WriteDays();
    SettleSums();
    {
        StoreTestDatabase db(DbPath());
        QCOMPARE(
            db.Exec(InsertStats,
                { "2024-03-06 05:05:05.005", 70, 7, 63, "KX-100",
                    R"([{"camID":0,"camNGCount":7,"camOKCount":63,"camTotalCount":70}])", "" }),
            QString());
        QCOMPARE(db.Exec(InsertItem,
                     { "2024-03-06 05:05:05.005", "KX-100", R"({"0":[{"name":"A","value":7}]})" }),
            QString());
    }
    // Found at once above the watermark, then folded in.
    CompareAll();
    SettleSums();
    CompareAll();
    // The store's next write lies behind the appended row and waits for it.
    now = QDateTime::fromString("2024-03-06 05:30:00.000", TimeFormat);
    sums->Slot_AddProduct("KX-100", 1, 0, 1, "[]");
    CompareAll();
    SettleSums();
    CompareAll();
}

void tst_HistoryEquivalence::clearedModel()
{
    WriteDays();
    sums->Slot_FindData("2024-03-05 00:00:00", "2024-03-08 00:00:00", "");
    sums->Slot_ClearData("KX-200");
    CompareAll();
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT count(*) FROM KESTRO_SUM_STATS WHERE prjName='KX-200'"),
        QVector<QVariantList> { { 0 } });
}

void tst_HistoryEquivalence::rowsDeletedWhileClosed()
{
    WriteDays();
    sums.reset();
    rows.reset();
    {
        StoreTestDatabase db(DbPath());
        // A whole hour, and some rows of another.
        QCOMPARE(db.Exec("DELETE FROM TBL_STATS WHERE time LIKE '2024-03-06 01%'"), QString());
        QCOMPARE(db.Exec("DELETE FROM TBL_ITEM WHERE time LIKE '2024-03-06 01%'"), QString());
        QCOMPARE(db.Exec("DELETE FROM TBL_STATS WHERE rowid IN (SELECT rowid FROM TBL_STATS "
                         "WHERE time LIKE '2024-03-05 13%' LIMIT 1)"),
            QString());
    }
    sums = MakeWorker(true);
    rows = MakeWorker(false);
    // The check at start finds them in small steps.
    SettleSums();
    CompareAll();
}

qint64 tst_HistoryEquivalence::FoundTotal(
    KestroDatasWork& worker, const QString& start, const QString& end)
{
    QSignalSpy found(&worker, &KestroDatasWork::Signal_FindResult);
    worker.Slot_FindData(start, end, QString());
    if (found.isEmpty())
        return -1;
    qint64 total = 0;
    for (const auto& model : found.at(0).at(0).value<ResultMap>())
        total += model->pageTotalCount;
    return total;
}

void tst_HistoryEquivalence::countEditedWhileIdleClosed_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("editorStaysOpen");
    const QString edit
        = QStringLiteral("UPDATE TBL_STATS SET pageTotalCount=pageTotalCount+1000 WHERE rowid="
                         "(SELECT min(rowid) FROM TBL_STATS WHERE time LIKE '2024-03-05 12%')");
    // Its close folds the WAL into the file: same size, another modification time.
    QTest::newRow("WAL, folded in") << QStringList { edit } << false;
    // The file itself untouched, the edit only in a WAL file the store's close took away.
    QTest::newRow("WAL, left in it") << QStringList { edit } << true;
    QTest::newRow("rollback journal")
        << QStringList { "PRAGMA journal_mode=DELETE", edit, "PRAGMA journal_mode=WAL" } << false;
}

// Another program edits a count in place while the store has closed its idle
// file with every hour verified: the store's next find must not answer from
// the sums the edit made stale.
void tst_HistoryEquivalence::countEditedWhileIdleClosed()
{
    QFETCH(QStringList, statements);
    QFETCH(bool, editorStaysOpen);
    // The store under test is the file's only connection, so its close takes the WAL away.
    rows.reset();
    WriteDays();
    SettleSums();
    const QString start = QStringLiteral("2024-03-05 00:00:00");
    const QString end = QStringLiteral("2024-03-06 00:00:00");
    const qint64 before = FoundTotal(*sums, start, end);
    QVERIFY(before > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(DbPath() + "-wal"), WaitMs);
    QVERIFY(VerifiedRecord::Vouches(DbPath()));

    auto editor = std::make_unique<StoreTestDatabase>(DbPath());
    for (const QString& statement : statements)
        QCOMPARE(editor->Exec(statement), QString());
    if (!editorStaysOpen)
        editor.reset();
    QCOMPARE(FoundTotal(*sums, start, end), before + 1000);
    editor.reset();
    SettleSums();
    QCOMPARE(FoundTotal(*sums, start, end), before + 1000);
    rows = MakeWorker(false);
    CompareAll();
}

// More than a thousand rows of 2^53 - 1 pieces in one hour pass 64 bits: that hour
// is read from its rows, and the year's sum saturates.
void tst_HistoryEquivalence::hourTooBigForSums()
{
    {
        StoreTestDatabase db(DbPath());
        QCOMPARE(db.Exec("BEGIN"), QString());
        const QDateTime begin = QDateTime::fromString("2024-03-05 09:00:00.000", TimeFormat);
        for (int i = 0; i < 1100; ++i)
            QCOMPARE(db.Exec(InsertStats,
                         { begin.addMSecs(i * 3000).toString(TimeFormat),
                             Q_INT64_C(9007199254740991), 0, Q_INT64_C(9007199254740991), "KX-100",
                             R"([{"camID":0,"camTotalCount":9007199254740991}])", "" }),
                QString());
        QCOMPARE(db.Exec("COMMIT"), QString());
    }
    SettleSums();
    CompareAll();
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT hour FROM KESTRO_SUM_RAWHOUR WHERE tbl='TBL_STATS'"),
        QVector<QVariantList> { { "2024-03-05 09" } });
    QSignalSpy found(rows.get(), &KestroDatasWork::Signal_FindResult);
    rows->Slot_FindData("", "9999", "");
    QCOMPARE(found.at(0).at(0).value<ResultMap>().value("KX-100")->pageTotalCount,
        std::numeric_limits<qint64>::max());
}

// Valid texts with bytes flipped, cut, doubled, nested and numbers replaced:
// both ways read them alike and nothing breaks.
void tst_HistoryEquivalence::mutatedTexts()
{
    QRandomGenerator random(2024);
    const QStringList numbers { "0", "-1", "2.5", "1e300", "9007199254740993", "\"7\"", "null",
        "[]" };
    const auto mutate = [&](QString text) {
        switch (random.bounded(6)) {
        case 0:
            text[random.bounded(text.size())] = QChar(ushort(random.bounded(32, 127)));
            break;
        case 1:
            text.truncate(random.bounded(text.size()));
            break;
        case 2: {
            const int at = random.bounded(text.size());
            text.insert(at, text.mid(at, random.bounded(1, 12)));
            break;
        }
        case 3:
            text = QStringLiteral("[%1,%1]").arg(text);
            break;
        case 4:
            text.replace(QRegularExpression("\\d+"), numbers.at(random.bounded(numbers.size())));
            break;
        default:
            text.replace(QStringLiteral("camID"), QStringLiteral("camId"));
            break;
        }
        return text;
    };
    {
        StoreTestDatabase db(DbPath());
        const QDateTime begin = QDateTime::fromString("2024-03-05 00:00:00.000", TimeFormat);
        QCOMPARE(db.Exec("BEGIN"), QString());
        for (int i = 0; i < 1500; ++i) {
            const QString key = begin.addSecs(i * 173).toString(TimeFormat);
            const QString prj = Models.at(i % Models.size());
            QCOMPARE(
                db.Exec(InsertStats, { key, 30, 2, 28, prj, mutate(Cams(random)), "" }), QString());
            QCOMPARE(db.Exec(InsertItem, { key, prj, mutate(Items(random)) }), QString());
        }
        QCOMPARE(db.Exec("COMMIT"), QString());
    }
    SettleSums();
    CompareAll();
}

// A negative control: rows changed in place whose hours' prints are forged
// to match them pass the verification, so the sums keep their old values and
// the two ways must differ; if they did not, the sums would not be in use.
void tst_HistoryEquivalence::editedRowsShowTheSumsAreUsed()
{
    WriteDays();
    SettleSums();
    {
        StoreTestDatabase db(DbPath());
        QSqlDatabase connection = db.Database();
        QVERIFY(RowPrint::Register(SqliteHandle(connection)));
        QCOMPARE(db.Exec("BEGIN"), QString());
        QCOMPARE(db.Exec("UPDATE TBL_STATS SET pageTotalCount=pageTotalCount+1000 WHERE time LIKE "
                         "'2024-03-06 1%'"),
            QString());
        const std::optional<qint64> watermark
            = HourlySums::Watermark(connection, StoreTable::Stats);
        QVERIFY(watermark);
        for (int hour = 10; hour < 20; ++hour)
            QVERIFY(HourPrints::PrintHour(connection, StoreTable::Stats,
                QByteArray("2024-03-06 ") + QByteArray::number(hour), *watermark));
        // As only a store writes: without a trace in the file's log.
        QCOMPARE(db.Exec("DELETE FROM KESTRO_SUM_TOUCHED"), QString());
        QCOMPARE(db.Exec("COMMIT"), QString());
    }
    SettleSums();
    QVERIFY(!FirstDifference().isEmpty());
}

// Sums written by another version of the store are dropped at start and
// summed again from the rows, however wrong they were.
void tst_HistoryEquivalence::sumsOfAnotherLayoutAreBuiltAgain()
{
    WriteDays();
    sums.reset();
    rows.reset();
    {
        StoreTestDatabase db(DbPath());
        QCOMPARE(db.Exec("UPDATE KESTRO_SUM_STATE SET value=1 WHERE name='@schema'"), QString());
        QCOMPARE(db.Exec("UPDATE KESTRO_SUM_STATS SET total=total+999"), QString());
    }
    sums = MakeWorker(true);
    rows = MakeWorker(false);
    SettleSums();
    CompareAll();
}

// Another file renamed over the store's while it runs is read, not the old
// one. Idle stores close the file, which takes its WAL file away with it.
void tst_HistoryEquivalence::fileReplacedWhileOpen()
{
    WriteDays();
    CompareAll();
    sums->SetIdleClose(0);
    rows->SetIdleClose(0);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(DbPath() + "-wal"), WaitMs);
    QTemporaryDir other;
    {
        KestroDatasWork writer(other.path());
        writer.Start();
        QRandomGenerator random(3);
        now = QDateTime::fromString("2024-03-05 09:30:00.000", TimeFormat);
        writer.Slot_AddProduct("KX-100", 777, 7, 770, Cams(random));
        writer.Shutdown();
    }
    QVERIFY(QFile::rename(other.path() + "/KestroData.db", DbPath() + ".new"));
    QVERIFY(::rename(qPrintable(DbPath() + ".new"), qPrintable(DbPath())) == 0);
    CompareAll();
    SettleSums();
    CompareAll();
    QSignalSpy found(sums.get(), &KestroDatasWork::Signal_FindResult);
    sums->Slot_FindData("", "9999", "");
    QCOMPARE(Describe(found.at(0).at(0).value<ResultMap>()).count(QLatin1Char('\n')), 1);
    QCOMPARE(found.at(0).at(0).value<ResultMap>().value("KX-100")->pageTotalCount, qint64(777));
}

// A key holding bytes that are not UTF-8 counts wherever SQLite's text
// comparison puts it in a range, as for a reader of every row: such keys
// cannot be carried as QString, so their hours are named by their bytes and
// read from the rows. The upkeep goes past them and comes to rest.
void tst_HistoryEquivalence::keysWithInvalidUtf8()
{
    WriteDays();
    SettleSums();
    const QList<QByteArray> keys {
        "2024-03-05 1\xff:00:00.000", // in the hour
        "2024-03-05 1\xfe:00:00.000", // reads as the same QString as the one above
        "2024-03-05 10:2\xff:00.000", // in an hour that has rows of its own
        "2024-03-05 10:20:00.00\x80", // a lone continuation byte
        "2024-03-05 1\xc0\x80:00:00.000", // an overlong form
        "2024-03-06 0\xc3", // a lead byte at the end, shorter than an hour
        "2024-03-06 05:00:00.000\xf8\xff\xff", // past every valid byte
    };
    {
        StoreTestDatabase db(DbPath());
        for (const QByteArray& key : keys) {
            QCOMPARE(db.Exec("INSERT INTO TBL_STATS VALUES(CAST(? AS TEXT),1000,10,990,'KX-100',"
                             "'[{\"camID\":0,\"camNGCount\":10,\"camOKCount\":990,"
                             "\"camTotalCount\":1000}]','')",
                         { key }),
                QString());
            QCOMPARE(db.Exec("INSERT INTO TBL_ITEM VALUES(CAST(? AS TEXT),'KX-100',"
                             "'{\"0\":[{\"name\":\"A\",\"value\":10}]}')",
                         { key }),
                QString());
        }
    }
    // What a reader of every row gets: the rows whose keys SQLite puts in the range.
    const auto everyRow = [this](const QString& start, const QString& end) {
        StoreTestDatabase db(DbPath());
        QSqlQuery query(db.Database());
        query.prepare("SELECT total(pageTotalCount) FROM TBL_STATS WHERE time>=? AND time<=? "
                      "AND prjName='KX-100'");
        query.addBindValue(start);
        query.addBindValue(end);
        return query.exec() && query.next() ? qint64(query.value(0).toDouble()) : -1;
    };
    const auto found = [](KestroDatasWork& worker, const QString& start, const QString& end) {
        QSignalSpy models(&worker, &KestroDatasWork::Signal_FindResult);
        worker.Slot_FindData(start, end, "KX-100");
        const std::shared_ptr<HistoryProDatas> model
            = models.isEmpty() ? nullptr : models.at(0).at(0).value<ResultMap>().value("KX-100");
        return model ? model->pageTotalCount : qint64(0);
    };
    const auto compareWithEveryRow = [&] {
        for (const QString& start : Bounds) {
            for (const QString& end : Bounds) {
                const qint64 expected = everyRow(start, end);
                QVERIFY2(found(*sums, start, end) == expected, qPrintable(start + " " + end));
                QVERIFY2(found(*rows, start, end) == expected, qPrintable(start + " " + end));
            }
        }
        CompareAll();
    };
    compareWithEveryRow();
    SettleSums();
    compareWithEveryRow();
    // The check at start walks the hours by their bytes and leaves the rows counted.
    sums.reset();
    sums = MakeWorker(true);
    SettleSums();
    compareWithEveryRow();
    QVERIFY(everyRow("2024-03-05 00:00:00", "2024-03-06 00:00:00") > 5000);
}

void tst_HistoryEquivalence::sumsFailureKeepsNoRowOut_data()
{
    QTest::addColumn<QString>("breakSums");
    QTest::addColumn<QString>("repairSums");
    QTest::addColumn<QStringList>("warnings");
    const QString hourFailure = QStringLiteral(
        "^小时2024-03-05 1[5-8]的汇总无法更新（%1），该小时改从记录读取，待重建。$");
    const QStringList eachHour { hourFailure, hourFailure, hourFailure, hourFailure };
    QTest::newRow("item tallies garbled")
        << "UPDATE KESTRO_SUM_ITEMROWS SET items=X'FFFFFFFF0001'"
        << "" << QStringList(eachHour).replaceInStrings("%1", "汇总值无法解码");
    QTest::newRow("model sums refused")
        << "CREATE TRIGGER refuse BEFORE INSERT ON KESTRO_SUM_STATS BEGIN SELECT "
           "RAISE(ABORT,'refused'); END"
        << "DROP TRIGGER refuse" << QStringList(eachHour).replaceInStrings("%1", "refused.*");
    QTest::newRow("item sums refused")
        << "CREATE TRIGGER refuse BEFORE INSERT ON KESTRO_SUM_ITEMROWS BEGIN SELECT "
           "RAISE(ABORT,'refused'); END"
        << "DROP TRIGGER refuse" << QStringList(eachHour).replaceInStrings("%1", "refused.*");
    // The watermark cannot move: the rows wait above it, read from the rows.
    QTest::newRow("watermark refused")
        << "CREATE TRIGGER refuse BEFORE INSERT ON KESTRO_SUM_STATE BEGIN SELECT "
           "RAISE(ABORT,'refused'); END"
        << "DROP TRIGGER refuse"
        << QStringList { "^TBL_STATS 2024-03-05 15:00:11.456的小时汇总未能更新，留待后台补算。$",
               "^TBL_ITEM 2024-03-05 15:00:11.456的小时汇总未能更新，留待后台补算。$" };
}

// Sums that cannot be read or written never keep a row out of the file nor
// hold up the batches behind it: every piece is stored, every find still
// gives what the rows give, and the sums are whole again once summed anew.
void tst_HistoryEquivalence::sumsFailureKeepsNoRowOut()
{
    QFETCH(QString, breakSums);
    QFETCH(QString, repairSums);
    QFETCH(QStringList, warnings);
    WriteDays();
    {
        StoreTestDatabase db(DbPath());
        QCOMPARE(db.Exec(breakSums), QString());
    }
    for (const QString& warning : warnings)
        MessageGuard::expect(QtWarningMsg, QRegularExpression(warning));
    QRandomGenerator random(5);
    QSignalSpy queue(sums.get(), &KestroDatasWork::Signal_WriteQueueChanged);
    for (int i = 0; i < 40; ++i) {
        now = QDateTime::fromString(
            QStringLiteral("2024-03-05 %1:%2:11.456").arg(15 + i % 4).arg(i, 2, 10, QChar('0')),
            TimeFormat);
        sums->Slot_AddProduct("KX-100", 10, 1, 9, Cams(random));
        sums->Slot_AddDetectItem("KX-100", Items(random));
    }
    QCOMPARE(queue.count(), 0);
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT count(*),sum(pageTotalCount) FROM TBL_STATS WHERE time LIKE "
                     "'%:11.456'"),
        (QVector<QVariantList> { { 40, 400 } }));
    QCOMPARE(db.Rows("SELECT count(*) FROM TBL_ITEM WHERE time LIKE '%:11.456'"),
        (QVector<QVariantList> { { 40 } }));
    CompareAll();
    if (!repairSums.isEmpty())
        QCOMPARE(db.Exec(repairSums), QString());
    // The check at the next start sums the marked hours and the garbled ones again.
    sums.reset();
    sums = MakeWorker(true);
    SettleSums();
    CompareAll();
    QCOMPARE(db.Rows("SELECT count(*) FROM KESTRO_SUM_RAWHOUR"), (QVector<QVariantList> { { 0 } }));
    QCOMPARE(db.Rows("SELECT value FROM KESTRO_SUM_STATE WHERE name='TBL_ITEM'"),
        db.Rows("SELECT max(rowid) FROM TBL_ITEM"));
}

KESTRO_TEST_GUILESS_MAIN(tst_HistoryEquivalence)
#include "tst_historyequivalence.moc"
