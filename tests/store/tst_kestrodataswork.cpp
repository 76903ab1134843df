/*
 * Calls the store worker's slots directly on the test thread and checks three outcomes: the
 * signals emitted, the rows left in a SQLite file, and the log messages announced beforehand. Each
 * test gets a fresh temporary folder from init(), and usually a worker from MakeWorker() that
 * takes its row keys from the fixture's now. Setting now therefore has to come before the write
 * whose key it decides. A second connection, StoreTestDatabase, reads the tables behind the
 * worker's back or damages them to force a failure. Find() wraps the common query and hands back
 * the map carried by its one signal.
 */
#include "KestroDatasWork.h"
#include "MessageGuard.h"
#include "StoreTestDatabase.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using ResultMap = QMap<QString, std::shared_ptr<HistoryProDatas>>;
using ItemsPtr = std::shared_ptr<HistoryProItems>;

namespace {

// Fixed width with the largest unit first, so comparing two such texts gives the same order as
// comparing the times. The range tests depend on this.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
// Two texts joined by a space: SQLite's own message, then the Qt driver's. It ends each
// open-failure message expected below.
const QString OpenError = QStringLiteral("unable to open database file Error opening database");

// The text has to carry milliseconds. "2024-03-05 08:00:00" doesn't match the format and would
// give an invalid QDateTime.
QDateTime At(const QString& text)
{
    return QDateTime::fromString(text, TimeFormat);
}

// The camData text of camera 0 alone, as the facade writes it.
QString CamText(qint64 total, qint64 ng, qint64 ok)
{
    // The arguments go in as NG, OK, total, unlike the parameter order. CamText(5, 2, 3) gives
    // camNGCount 2, camOKCount 3 and camTotalCount 5.
    return QStringLiteral(R"([{"camID":0,"camNGCount":%1,"camOKCount":%2,"camTotalCount":%3}])")
        .arg(ng)
        .arg(ok)
        .arg(total);
}

// ItemText(0, "A", 1) gives {"0":[{"name":"A","value":1}]}. The name is put in unescaped and
// before the value, so it must hold no quote, backslash or marker such as %1, which the last arg()
// would replace.
QString ItemText(int station, const QString& name, int value)
{
    return QStringLiteral(R"({"%1":[{"name":"%2","value":%3}]})").arg(station).arg(name).arg(value);
}

using CamTotals = QMap<qint64, HistoryCamTotals>;
using Tallies = QMap<int, QMap<QString, qint64>>;

} // namespace

// The worker driven directly on the test thread, on real database files.
class tst_KestroDatasWork : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once, but init() and cleanup() around every test function and
    // every data row, so no rows carry over from one to the next. A slot ending in _data supplies
    // the rows for the test of the same name.
    void initTestCase();
    void init();
    void cleanup();

    void newFileGetsBothTables();
    void rowsWrittenAsGiven();
    void findRange_data();
    void findRange();
    void findGroupsModelsInNameOrder();
    void findFiltersOnModel();
    void findEmitsEmptyMapForEmptyRange();
    void findSumsPast32Bits();
    void findCountsNonNumbersAsZero();
    void findItems();
    void findItemsNeedsModelName();
    void clearDeletesOneModelAndRerunsLastQuery();
    void clearWithoutEarlierQueryEmitsEmptyMap();
    void clearNeedsModelName();
    void quotedModelNameIsPlainText();
    void unopenableDatabaseLogsAndEmitsNothing();
    void existingFileWithoutTablesIsHealed_data();
    void existingFileWithoutTablesIsHealed();
    void keyCollisionMovesToNextMillisecond();
    void twoWorkersOnOneFileKeepBothRows();
    void keyCollisionRetriesAreBounded();
    void insertFailureIsLogged_data();
    void insertFailureIsLogged();
    void selectFailureIsLogged();
    void clearFailureOnItemsLeavesStats();
    void clearFailureOnStatsKeepsItems();
    void initReadsProductInfo();

private:
    QString DbPath() const { return dir->path() + "/KestroData.db"; }
    // A worker on the fixture's folder whose rows are keyed by `now`.
    std::unique_ptr<KestroDatasWork> MakeWorker();
    // Leaves now at the given time, so a Slot_AddDetectItem call straight after it writes its item
    // row under the same key.
    void AddStats(KestroDatasWork& worker, const QString& time, const QString& prj, int total,
        int ng = 0, int ok = 0);
    // Expects exactly one Signal_FindResult per query. An empty prj asks for all models.
    ResultMap Find(
        KestroDatasWork& worker, const QString& start, const QString& end, const QString& prj);

    // Held by pointer so that init() can make a new folder for each test and cleanup() can delete
    // it.
    std::unique_ptr<QTemporaryDir> dir;
    // The worker's clock. It stands still until a test moves it, which makes row keys exact and
    // key collisions repeatable.
    QDateTime now;
};

void tst_KestroDatasWork::initTestCase()
{
    MessageGuard::install();
    // QSignalSpy stores signal arguments as QVariants, so these types must be known to the
    // meta-type system before the first spy is made. Type names are looked up as text, which is
    // why the map is spelled out instead of given by its alias.
    qRegisterMetaType<std::shared_ptr<HistoryProItems>>("std::shared_ptr<HistoryProItems>");
    qRegisterMetaType<std::shared_ptr<HistoryProDatas>>("std::shared_ptr<HistoryProDatas>");
    qRegisterMetaType<ResultMap>("QMap<QString,std::shared_ptr<HistoryProDatas> >");
}

void tst_KestroDatasWork::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // The second place of side files, in the test's own folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir->path() + "/home"));
    // A valid default time for tests that write a row without setting the clock themselves.
    now = At("2024-03-05 08:00:00.000");
}

void tst_KestroDatasWork::cleanup()
{
    // Removes the folder together with the database. Workers and connections are locals of the
    // test function, so they are already gone, even when a failed check returned early.
    dir.reset();
}

std::unique_ptr<KestroDatasWork> tst_KestroDatasWork::MakeWorker()
{
    auto worker = std::make_unique<KestroDatasWork>(dir->path());
    // The lambda reads now at each call instead of copying it, so a later change reaches a worker
    // that already exists. It also ties the worker to this fixture, which must outlive it.
    worker->SetClock([this] { return now; });
    // What the facade has the store thread do first: check and prepare the file.
    worker->Start();
    return worker;
}

void tst_KestroDatasWork::AddStats(
    KestroDatasWork& worker, const QString& time, const QString& prj, int total, int ng, int ok)
{
    // The clock has to move first, because the slot takes the row's key from it.
    now = At(time);
    worker.Slot_AddProduct(prj, total, ng, ok, CamText(total, ng, ok));
}

ResultMap tst_KestroDatasWork::Find(
    KestroDatasWork& worker, const QString& start, const QString& end, const QString& prj)
{
    // The spy must be connected before the query runs. The slot is a plain call on this thread, so
    // the count is final when it returns and no event loop is needed.
    QSignalSpy spy(&worker, &KestroDatasWork::Signal_FindResult);
    worker.Slot_FindData(start, end, prj);
    // With no signal or several, a map with an impossible key is returned. A comparison of keys
    // then fails with a readable text instead of at(0) reading past the end of the list.
    if (spy.count() != 1)
        return { { QStringLiteral("<no single result>"), nullptr } };
    return spy.at(0).at(0).value<ResultMap>();
}

void tst_KestroDatasWork::newFileGetsBothTables()
{
    auto worker = MakeWorker();
    StoreTestDatabase db(DbPath());
    // SQLite keeps the CREATE TABLE text as it was written, so this compares spacing and column
    // order as well as names. A change to the worker's statement has to be repeated here.
    const QVector<QVariantList> expected {
        { "TBL_ITEM",
            "CREATE TABLE TBL_ITEM(time VARCHAR(64) PRIMARY KEY,prjName VARCHAR(128),detectItem "
            "TEXT)" },
        { "TBL_STATS",
            "CREATE TABLE TBL_STATS(time VARCHAR(64) PRIMARY KEY,pageTotalCount "
            "INTEGER,pageNGCount "
            "INTEGER,pageOKCount INTEGER,prjName VARCHAR(128),camData TEXT,detectItem TEXT)" }
    };
    // The type filter leaves out the automatic indexes that SQLite makes for the two text primary
    // keys.
    QCOMPARE(db.Rows("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name LIKE "
                     "'TBL%' ORDER BY name"),
        expected);
    // Every other table is the store's own hourly sums.
    QCOMPARE(db.Rows("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                     "'TBL%' AND name NOT LIKE 'KESTRO_SUM_%'"),
        QVector<QVariantList> { { 0 } });
}

void tst_KestroDatasWork::rowsWrittenAsGiven()
{
    auto worker = MakeWorker();
    // Seven milliseconds must be stored as 007. Written as 7, the key would sort after one ending
    // in 500.
    now = At("2024-03-05 08:00:01.007");
    worker->Slot_AddProduct(u8"型号A", 20, 2, 18, R"([{"camID":0}])");
    worker->Slot_AddDetectItem(u8"型号A", R"({"0":[]})");

    StoreTestDatabase db(DbPath());
    const QVector<QVariantList> stats { { "2024-03-05 08:00:01.007", 20, 2, 18, u8"型号A",
        R"([{"camID":0}])", "", "text" } };
    // typeof() tells an empty text from NULL: the unused detectItem column must hold the former.
    // SELECT * also pins the column order.
    QCOMPARE(db.Rows("SELECT *, typeof(detectItem) FROM TBL_STATS"), stats);
    const QVector<QVariantList> items { { "2024-03-05 08:00:01.007", u8"型号A", R"({"0":[]})" } };
    QCOMPARE(db.Rows("SELECT * FROM TBL_ITEM"), items);
}

// The row values are distinct powers of two, so a total shows exactly which rows were summed: 14
// is 2 + 4 + 8, and 6 is 2 + 4.
void tst_KestroDatasWork::findRange_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    // Rows at 19:59:59.999 (1), 20:00:00.000 (2), 20:00:00.500 (4), 20:00:01.000 (8).
    QTest::newRow("end bound without milliseconds excludes its second")
        << "2024-03-05 19:00:00"
        << "2024-03-05 20:00:00" << qint64(1) << "2024-03-05 19:59:59.999"
        << "2024-03-05 19:59:59.999";
    // A bound without milliseconds is a prefix of the keys in its second, and a prefix sorts
    // before the longer text. As a start it lets 20:00:00.000 in; as an end, in the row above, it
    // keeps that key out.
    QTest::newRow("start bound without milliseconds includes its second")
        << "2024-03-05 20:00:00"
        << "2024-03-05 21:00:00" << qint64(14) << "2024-03-05 20:00:00.000"
        << "2024-03-05 20:00:01.000";
    // Both bounds equal stored keys, so a strict comparison at either end would lose 2 or 4 from
    // the total.
    QTest::newRow("both bounds inclusive")
        << "2024-03-05 20:00:00.000"
        << "2024-03-05 20:00:00.500" << qint64(6) << "2024-03-05 20:00:00.000"
        << "2024-03-05 20:00:00.500";
    QTest::newRow("single row has equal first and last")
        << "2024-03-05 20:00:00.001"
        << "2024-03-05 20:00:00.999" << qint64(4) << "2024-03-05 20:00:00.500"
        << "2024-03-05 20:00:00.500";
}

void tst_KestroDatasWork::findRange()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(qint64, total);
    QFETCH(QString, first);
    QFETCH(QString, last);

    auto worker = MakeWorker();
    // Written out of time order, so tmFirst and tmLast can't be right by merely taking the first
    // and last row inserted.
    AddStats(*worker, "2024-03-05 20:00:00.500", "M", 4);
    AddStats(*worker, "2024-03-05 19:59:59.999", "M", 1);
    AddStats(*worker, "2024-03-05 20:00:01.000", "M", 8);
    AddStats(*worker, "2024-03-05 20:00:00.000", "M", 2);

    const ResultMap result = Find(*worker, start, end, "M");
    // Checked before the dereference below: value() gives a null pointer for a missing key, and a
    // failed QCOMPARE leaves the test here.
    QCOMPARE(result.keys(), QStringList { "M" });
    const HistoryProDatas& datas = *result.value("M");
    QCOMPARE(datas.pageTotalCount, total);
    QCOMPARE(datas.tmFirst, first);
    QCOMPARE(datas.tmLast, last);
    // The bounds come back as they were asked for, without added milliseconds, while tmFirst and
    // tmLast are keys of real rows.
    QCOMPARE(datas.tmStart, start);
    QCOMPARE(datas.tmEnd, end);
}

void tst_KestroDatasWork::findGroupsModelsInNameOrder()
{
    auto worker = MakeWorker();
    // The rows of b are split by one of a, so grouping can't rely on a model's rows being adjacent
    // in time.
    AddStats(*worker, "2024-03-05 08:00:01.000", "b", 1, 1, 0);
    AddStats(*worker, "2024-03-05 08:00:02.000", "a", 2, 0, 2);
    AddStats(*worker, "2024-03-05 08:00:03.000", "b", 4, 1, 3);
    AddStats(*worker, "2024-03-05 08:00:04.000", "C", 8, 2, 6);

    const ResultMap result = Find(*worker, "2024-03-05 08:00:00", "2024-03-05 09:00:00", "");
    // QString keys sort by character code, so the capital C comes before a and b.
    QCOMPARE(result.keys(), (QStringList { "C", "a", "b" }));
    const HistoryProDatas& b = *result.value("b");
    QCOMPARE(b.prjName, QString("b"));
    QCOMPARE(b.pageTotalCount, qint64(5));
    QCOMPARE(b.pageNGCount, qint64(2));
    QCOMPARE(b.pageOKCount, qint64(3));
    // Camera 0 of b sums its two camData texts: total 1 + 4, NG 1 + 1, OK 0 + 3.
    QVERIFY(b.camTotals == (CamTotals { { 0, { 5, 2, 3 } } }));
    QCOMPARE(b.tmFirst, QString("2024-03-05 08:00:01.000"));
    QCOMPARE(b.tmLast, QString("2024-03-05 08:00:03.000"));
    QCOMPARE(result.value("a")->pageTotalCount, qint64(2));
}

void tst_KestroDatasWork::findFiltersOnModel()
{
    auto worker = MakeWorker();
    AddStats(*worker, "2024-03-05 08:00:01.000", "a", 1);
    AddStats(*worker, "2024-03-05 08:00:02.000", "b", 2);

    const ResultMap result = Find(*worker, "2024-03-05 08:00:00", "2024-03-05 09:00:00", "b");
    QCOMPARE(result.keys(), QStringList { "b" });
    QCOMPARE(result.value("b")->pageTotalCount, qint64(2));
}

void tst_KestroDatasWork::findEmitsEmptyMapForEmptyRange()
{
    auto worker = MakeWorker();
    AddStats(*worker, "2024-03-05 08:00:01.000", "a", 1);
    QSignalSpy spy(worker.get(), &KestroDatasWork::Signal_FindResult);
    // The range starts after the only row. A query that finds nothing still emits, which sets it
    // apart from a failed one, where no signal comes at all.
    worker->Slot_FindData("2024-03-06 00:00:00", "2024-03-07 00:00:00", "");
    QCOMPARE(spy.count(), 1);
    QVERIFY(spy.at(0).at(0).value<ResultMap>().isEmpty());
}

// A year of a fast line passes 2^31 pieces; the sums must not wrap.
void tst_KestroDatasWork::findSumsPast32Bits()
{
    auto worker = MakeWorker();
    // Each total of 2000000000 fits in a signed 32-bit int, but two of them already make
    // 4000000000, beyond its limit of 2147483647.
    for (int i = 0; i < 3; ++i)
        AddStats(*worker, QString("2024-03-05 08:00:0%1.000").arg(i), "M", 2000000000, 1500000000,
            500000000);
    const ResultMap result = Find(*worker, "2024-03-05 08:00:00", "2024-03-05 09:00:00", "M");
    QCOMPARE(result.value("M")->pageTotalCount, Q_INT64_C(6000000000));
    QCOMPARE(result.value("M")->pageNGCount, Q_INT64_C(4500000000));
    QCOMPARE(result.value("M")->pageOKCount, Q_INT64_C(1500000000));
}

void tst_KestroDatasWork::findCountsNonNumbersAsZero()
{
    auto worker = MakeWorker();
    AddStats(*worker, "2024-03-05 08:00:01.000", "M", 5, 1, 4);
    {
        StoreTestDatabase db(DbPath());
        // SQLite lets an INTEGER column hold text that isn't a number, so 'x', NULL and '' are
        // stored as they are, one in each count column. The empty camera array adds nothing
        // either, so all the sums stay those of the first row.
        QCOMPARE(db.Exec("INSERT INTO TBL_STATS VALUES('2024-03-05 08:00:02.000','x',NULL,'',"
                         "'M','[]','')"),
            QString());
    }
    const ResultMap result = Find(*worker, "2024-03-05 08:00:00", "2024-03-05 09:00:00", "M");
    QCOMPARE(result.value("M")->pageTotalCount, qint64(5));
    QCOMPARE(result.value("M")->pageNGCount, qint64(1));
    QCOMPARE(result.value("M")->pageOKCount, qint64(4));
    QVERIFY(result.value("M")->camTotals == (CamTotals { { 0, { 5, 1, 4 } } }));
}

void tst_KestroDatasWork::findItems()
{
    auto worker = MakeWorker();
    const auto addItem = [&](const QString& time, const QString& prj, const QString& text) {
        now = At(time);
        worker->Slot_AddDetectItem(prj, text);
    };
    // The values 2, 1, 10 and 100 show which rows were counted. Only the first two belong to M and
    // lie inside the range, which gives 3. The empty list of station 1 must leave no entry in the
    // tallies.
    addItem("2024-03-05 08:00:03.000", "M", R"({"0":[{"name":"A","value":2}],"1":[]})");
    addItem("2024-03-05 08:00:01.000", "M", ItemText(0, "A", 1));
    addItem("2024-03-05 08:00:02.000", "other", ItemText(0, "A", 10));
    addItem("2024-03-05 09:00:00.500", "M", ItemText(0, "A", 100));

    QSignalSpy spy(worker.get(), &KestroDatasWork::Signal_FindItemResult);
    worker->Slot_FindItemData("2024-03-05 08:00:00", "2024-03-05 09:00:00", "M");
    // A model without rows still gets its own signal, carrying its name, empty tallies and
    // anyObject false.
    worker->Slot_FindItemData("2024-03-05 08:00:00", "2024-03-05 09:00:00", "none");
    QCOMPARE(spy.count(), 2);
    const ItemsPtr found = spy.at(0).at(0).value<ItemsPtr>();
    QCOMPARE(found->prjName, QString("M"));
    QVERIFY(found->anyObject);
    QCOMPARE(found->tallies, (Tallies { { 0, { { "A", 3 } } } }));
    const ItemsPtr none = spy.at(1).at(0).value<ItemsPtr>();
    QCOMPARE(none->prjName, QString("none"));
    QVERIFY(!none->anyObject);
    QVERIFY(none->tallies.isEmpty());
}

void tst_KestroDatasWork::findItemsNeedsModelName()
{
    auto worker = MakeWorker();
    QSignalSpy spy(worker.get(), &KestroDatasWork::Signal_FindItemResult);
    MessageGuard::expect(QtCriticalMsg, "查找检测项数据需要提供工程名。");
    // The empty name is refused with a log message and no signal. It doesn't mean all models here,
    // as it does in Slot_FindData.
    worker->Slot_FindItemData("2024-03-05 08:00:00", "2024-03-05 09:00:00", "");
    QCOMPARE(spy.count(), 0);
}

void tst_KestroDatasWork::clearDeletesOneModelAndRerunsLastQuery()
{
    auto worker = MakeWorker();
    AddStats(*worker, "2024-03-05 08:00:01.000", "a", 1);
    // Uses the clock value left by AddStats. The text needn't be JSON, since only the presence of
    // the row is checked.
    worker->Slot_AddDetectItem("a", "item a");
    AddStats(*worker, "2024-03-05 08:00:02.000", "b", 2);
    worker->Slot_AddDetectItem("b", "item b");
    // Gives the worker a last query to remember. The spy below is made afterwards, so its count
    // starts with the clear.
    Find(*worker, "2024-03-05 08:00:00", "2024-03-05 09:00:00", "");

    QSignalSpy spy(worker.get(), &KestroDatasWork::Signal_FindResult);
    worker->Slot_ClearData("a");
    QCOMPARE(spy.count(), 1);
    const ResultMap rerun = spy.at(0).at(0).value<ResultMap>();
    QCOMPARE(rerun.keys(), QStringList { "b" });
    // The start of the earlier query comes back, which shows that the rerun used the remembered
    // range.
    QCOMPARE(rerun.value("b")->tmStart, QString("2024-03-05 08:00:00"));

    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT prjName FROM TBL_STATS"), QVector<QVariantList> { { "b" } });
    QCOMPARE(db.Rows("SELECT prjName FROM TBL_ITEM"), QVector<QVariantList> { { "b" } });

    // Clearing the model the last query was filtered on leaves an empty answer.
    Find(*worker, "2024-03-05 08:00:00", "2024-03-05 09:00:00", "b");
    worker->Slot_ClearData("b");
    // Three signals: the first clear, the query made through Find(), and the second clear, whose
    // answer is at index 2.
    QCOMPARE(spy.count(), 3);
    QVERIFY(spy.at(2).at(0).value<ResultMap>().isEmpty());
}

void tst_KestroDatasWork::clearWithoutEarlierQueryEmitsEmptyMap()
{
    auto worker = MakeWorker();
    AddStats(*worker, "2024-03-05 08:00:01.000", "a", 1);
    QSignalSpy spy(worker.get(), &KestroDatasWork::Signal_FindResult);
    // Deletes nothing and has no earlier query to rerun, yet still answers once. The stored row of
    // a shows that the empty map doesn't come from an empty table.
    worker->Slot_ClearData("nothing stored");
    QCOMPARE(spy.count(), 1);
    QVERIFY(spy.at(0).at(0).value<ResultMap>().isEmpty());
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT COUNT(*) FROM TBL_STATS"), QVector<QVariantList> { { 1 } });
}

void tst_KestroDatasWork::clearNeedsModelName()
{
    auto worker = MakeWorker();
    // A row with an empty model name, which a delete run with the empty name would remove. Its
    // survival shows that the slot stopped before the database.
    AddStats(*worker, "2024-03-05 08:00:01.000", "", 1);
    QSignalSpy spy(worker.get(), &KestroDatasWork::Signal_FindResult);
    MessageGuard::expect(QtCriticalMsg, "查找检测项数据需要提供工程名。");
    worker->Slot_ClearData("");
    QCOMPARE(spy.count(), 0);
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT COUNT(*) FROM TBL_STATS"), QVector<QVariantList> { { 1 } });
}

// Outside values are bound, so quotes in a model name select nothing else.
void tst_KestroDatasWork::quotedModelNameIsPlainText()
{
    // Pasted into a WHERE clause between quotes, this name would turn the condition into one that
    // is true for every row. The other model's rows are there to show up in that case.
    const QString evil = "x' OR '1'='1";
    auto worker = MakeWorker();
    AddStats(*worker, "2024-03-05 08:00:01.000", "other", 1);
    worker->Slot_AddDetectItem("other", ItemText(0, "other", 1));
    AddStats(*worker, "2024-03-05 08:00:02.000", evil, 2);
    worker->Slot_AddDetectItem(evil, ItemText(0, "evil", 2));

    QCOMPARE(Find(*worker, "2024-03-05 08:00:00", "2024-03-05 09:00:00", evil).keys(),
        QStringList { evil });
    QSignalSpy items(worker.get(), &KestroDatasWork::Signal_FindItemResult);
    worker->Slot_FindItemData("2024-03-05 08:00:00", "2024-03-05 09:00:00", evil);
    QCOMPARE(items.count(), 1);
    QCOMPARE(items.at(0).at(0).value<ItemsPtr>()->tallies, (Tallies { { 0, { { "evil", 2 } } } }));

    worker->Slot_ClearData(evil);
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT prjName FROM TBL_STATS"), QVector<QVariantList> { { "other" } });
    QCOMPARE(db.Rows("SELECT prjName FROM TBL_ITEM"), QVector<QVariantList> { { "other" } });
}

void tst_KestroDatasWork::unopenableDatabaseLogsAndEmitsNothing()
{
    const QString missing = dir->path() + "/missing";
    // Nor can the second place be made.
    QFile home(dir->path() + "/home");
    // Opening for writing creates a plain file at the path XDG_DATA_HOME names, so no folder can
    // be made below it.
    QVERIFY(home.open(QIODevice::WriteOnly));
    MessageGuard::expect(
        QtCriticalMsg, qPrintable("KestroDatasWork::Init 数据库打开失败，Error：" + OpenError));
    // Built by hand because MakeWorker() would use the fixture's existing folder and call Start().
    KestroDatasWork worker(missing);
    QSignalSpy found(&worker, &KestroDatasWork::Signal_FindResult);
    QSignalSpy items(&worker, &KestroDatasWork::Signal_FindItemResult);

    // One text for each slot called below, in the same order. The names inside them differ from
    // the slots in places, such as Slot_FindItem for Slot_FindItemData, and have to match the
    // worker's messages letter for letter.
    const QStringList expected {
        "KestroDatasWorkInit 数据库打开失败，Error：",
        "KestroDatasWork::Slot_AddProduct 数据库打开失败，Error：",
        "KestroDatasWork::Slot_AddDetectItem 数据库打开失败，Error：",
        "KestroDatasWork::Slot_FindData 数据库打开失败，Error：",
        "KestroDatasWork::Slot_FindItem 数据库打开失败，Error：",
        "KestroDatasWork::Slot_ClearData 数据库打开失败，Error：",
    };
    for (const QString& text : expected)
        MessageGuard::expect(QtCriticalMsg, qPrintable(text + OpenError));
    // Nor can the batches go to a side file in the missing folder.
    MessageGuard::expect(QtCriticalMsg,
        QRegularExpression("^无法写入待写批次文件" + QRegularExpression::escape(missing)
            + "/KestroData\\.pending-\\d+-[0-9a-f]{8}（No such file or directory），也无法写入"
            + QRegularExpression::escape(home.fileName())
            + "/KestroRealtime/pending-[0-9a-f]{16}（cannot create the folder），"
              "未写入的批次暂存于内存。$"));
    worker.Slot_Init();
    worker.Slot_AddProduct("M", 1, 0, 1, "[]");
    worker.Slot_AddDetectItem("M", "{}");
    worker.Slot_FindData("2024-03-05 08:00:00", "2024-03-05 09:00:00", "M");
    worker.Slot_FindItemData("2024-03-05 08:00:00", "2024-03-05 09:00:00", "M");
    worker.Slot_ClearData("M");
    QCOMPARE(found.count(), 0);
    QCOMPARE(items.count(), 0);
    // A failed open must not create the folder as a side effect.
    QVERIFY(!QDir(missing).exists());
}

void tst_KestroDatasWork::existingFileWithoutTablesIsHealed_data()
{
    QTest::addColumn<QStringList>("setup");
    // With no statements to run the file stays at zero bytes, which SQLite accepts as an empty
    // database.
    QTest::newRow("empty file") << QStringList();
    // Only TBL_ITEM is missing here. The stored row of 7 shows that adding it leaves existing data
    // alone.
    QTest::newRow("file with rows but no item table")
        << QStringList { "CREATE TABLE TBL_STATS(time VARCHAR(64) PRIMARY KEY,pageTotalCount "
                         "INTEGER,pageNGCount INTEGER,pageOKCount INTEGER,prjName VARCHAR(128),"
                         "camData TEXT,detectItem TEXT)",
               "INSERT INTO TBL_STATS VALUES('2024-03-05 07:00:00.000',7,0,7,'M','[]','')" };
}

// An existing file lacking the tables would otherwise fail every write forever.
void tst_KestroDatasWork::existingFileWithoutTablesIsHealed()
{
    QFETCH(QStringList, setup);
    {
        // Creates the file before any worker exists, so Start() meets an existing file and not a
        // new one.
        QFile file(DbPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    {
        StoreTestDatabase db(DbPath());
        for (const QString& sql : setup)
            QCOMPARE(db.Exec(sql), QString());
    }
    const qint64 kept = setup.isEmpty() ? 0 : 7;

    auto worker = MakeWorker();
    AddStats(*worker, "2024-03-05 08:00:01.000", "M", 1);
    worker->Slot_AddDetectItem("M", "item");

    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT COUNT(*) FROM TBL_ITEM"), QVector<QVariantList> { { 1 } });
    const ResultMap result = Find(*worker, "2024-03-05 00:00:00", "2024-03-06 00:00:00", "M");
    // The old rows and the new one are summed together: 0 + 1 for the empty file, 7 + 1 for the
    // other.
    QCOMPARE(result.value("M")->pageTotalCount, kept + 1);
}

// Two batches in one millisecond keep both rows, the second one millisecond later.
void tst_KestroDatasWork::keyCollisionMovesToNextMillisecond()
{
    auto worker = MakeWorker();
    // The last millisecond of a second, so the next free key has to carry over to 08:00:01.000.
    // Raising only the final digits would not give a valid time.
    now = At("2024-03-05 08:00:00.999");
    worker->Slot_AddProduct("M", 1, 0, 1, "[]");
    // No message is expected, although the statistics row has the same key: each table has its own
    // primary key.
    worker->Slot_AddDetectItem("M", "first");
    MessageGuard::expect(QtInfoMsg,
        "TBL_STATS 时间键2024-03-05 08:00:00.999已被占用，改用2024-03-05 "
        "08:00:01.000写入。");
    worker->Slot_AddProduct("M", 2, 0, 2, "[]");
    MessageGuard::expect(QtInfoMsg,
        "TBL_ITEM 时间键2024-03-05 08:00:00.999已被占用，改用2024-03-05 "
        "08:00:01.000写入。");
    worker->Slot_AddDetectItem("M", "second");

    StoreTestDatabase db(DbPath());
    const QVector<QVariantList> stats { { "2024-03-05 08:00:00.999", 1 },
        { "2024-03-05 08:00:01.000", 2 } };
    QCOMPARE(db.Rows("SELECT time, pageTotalCount FROM TBL_STATS ORDER BY time"), stats);
    const QVector<QVariantList> items { { "2024-03-05 08:00:00.999", "first" },
        { "2024-03-05 08:00:01.000", "second" } };
    QCOMPARE(db.Rows("SELECT time, detectItem FROM TBL_ITEM ORDER BY time"), items);
}

void tst_KestroDatasWork::twoWorkersOnOneFileKeepBothRows()
{
    auto first = MakeWorker();
    auto second = MakeWorker();
    AddStats(*first, "2024-03-05 08:00:00.000", "M", 1);
    MessageGuard::expect(QtInfoMsg,
        "TBL_STATS 时间键2024-03-05 08:00:00.000已被占用，改用2024-03-05 "
        "08:00:00.001写入。");
    // This worker has written nothing itself, so it can learn only from the database that the key
    // is taken. Both rows survive, and the query gives 1 + 2.
    AddStats(*second, "2024-03-05 08:00:00.000", "M", 2);
    QCOMPARE(
        Find(*first, "2024-03-05 08:00:00", "2024-03-05 09:00:00", "M").value("M")->pageTotalCount,
        qint64(3));
}

void tst_KestroDatasWork::keyCollisionRetriesAreBounded()
{
    auto worker = MakeWorker();
    {
        StoreTestDatabase db(DbPath());
        // One transaction around all the inserts spares a commit to disk for each row.
        QCOMPARE(db.Exec("BEGIN"), QString());
        // Takes the 101 keys from .000 to .100: the first one tried and the 100 that follow it.
        for (int ms = 0; ms <= 100; ++ms)
            QCOMPARE(db.Exec("INSERT INTO TBL_ITEM VALUES(?,'M','')",
                         { At("2024-03-05 08:00:00.000").addMSecs(ms).toString(TimeFormat) }),
                QString());
        QCOMPARE(db.Exec("COMMIT"), QString());
    }
    // One message for each move, from .000 to .001 up to .099 to .100.
    for (int ms = 0; ms < 100; ++ms) {
        const QDateTime taken = At("2024-03-05 08:00:00.000").addMSecs(ms);
        MessageGuard::expect(QtInfoMsg,
            qPrintable(
                QString("TBL_ITEM 时间键%1已被占用，改用%2写入。")
                    .arg(taken.toString(TimeFormat), taken.addMSecs(1).toString(TimeFormat))));
    }
    // The attempt at .100 fails as well and is reported as an error, with no further move.
    MessageGuard::expect(QtCriticalMsg,
        "TBL_ITEM 数据库语句INSERT INTO TBL_ITEM(time,prjName,detectItem) "
        "VALUES(?,?,?)执行失败! UNIQUE constraint failed: TBL_ITEM.time Unable to "
        "fetch row");
    now = At("2024-03-05 08:00:00.000");
    worker->Slot_AddDetectItem("M", "lost");
    StoreTestDatabase db(DbPath());
    // The new row is absent. The key .101 was still free, so it was the limit on moves that ended
    // the search.
    QCOMPARE(db.Rows("SELECT COUNT(*) FROM TBL_ITEM"), QVector<QVariantList> { { 101 } });
}

void tst_KestroDatasWork::insertFailureIsLogged_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("message");
    QTest::newRow("stats") << "TBL_STATS"
                           << "TBL_STATS 数据库语句INSERT INTO TBL_STATS(time,pageTotalCount,"
                              "pageNGCount,pageOKCount,prjName,camData,detectItem) "
                              "VALUES(?,?,?,?,?,?,?)执行失败! no such table: TBL_STATS Unable to "
                              "execute statement";
    QTest::newRow("items") << "TBL_ITEM"
                           << "TBL_ITEM 数据库语句INSERT INTO TBL_ITEM(time,prjName,detectItem) "
                              "VALUES(?,?,?)执行失败! no such table: TBL_ITEM Unable to execute "
                              "statement";
}

// A failure other than a key collision loses the batch and is logged once.
void tst_KestroDatasWork::insertFailureIsLogged()
{
    QFETCH(QString, table);
    QFETCH(QString, message);
    auto worker = MakeWorker();
    {
        // The table goes after Start() has prepared the file, so it is missing only when the
        // insert runs.
        StoreTestDatabase db(DbPath());
        QCOMPARE(db.Exec("DROP TABLE " + table), QString());
    }
    MessageGuard::expect(QtCriticalMsg, qPrintable(message));
    if (table == "TBL_STATS")
        worker->Slot_AddProduct("M", 1, 0, 1, "[]");
    else
        worker->Slot_AddDetectItem("M", "{}");
}

void tst_KestroDatasWork::selectFailureIsLogged()
{
    auto worker = MakeWorker();
    {
        StoreTestDatabase db(DbPath());
        QCOMPARE(db.Exec("DROP TABLE TBL_STATS"), QString());
        QCOMPARE(db.Exec("DROP TABLE TBL_ITEM"), QString());
    }
    QSignalSpy found(worker.get(), &KestroDatasWork::Signal_FindResult);
    QSignalSpy items(worker.get(), &KestroDatasWork::Signal_FindItemResult);
    MessageGuard::expect(QtCriticalMsg,
        "TBL_STATS 数据库语句执行失败! no such table: TBL_STATS Unable to execute "
        "statement");
    worker->Slot_FindData("2024-03-05 08:00:00", "2024-03-05 09:00:00", "");
    MessageGuard::expect(QtCriticalMsg,
        "TBL_ITEM 数据库语句执行失败! no such table: TBL_ITEM Unable to execute "
        "statement");
    worker->Slot_FindItemData("2024-03-05 08:00:00", "2024-03-05 09:00:00", "M");
    // Neither failed query emits, so a receiver isn't handed an empty result that looks like a
    // range without data.
    QCOMPARE(found.count(), 0);
    QCOMPARE(items.count(), 0);
}

void tst_KestroDatasWork::clearFailureOnItemsLeavesStats()
{
    auto worker = MakeWorker();
    AddStats(*worker, "2024-03-05 08:00:01.000", "M", 1);
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Exec("DROP TABLE TBL_ITEM"), QString());
    QSignalSpy found(worker.get(), &KestroDatasWork::Signal_FindResult);
    // The pattern stops after "Unable to ", so it accepts a failure in preparing the statement as
    // well as one in running it.
    MessageGuard::expect(QtCriticalMsg,
        QRegularExpression("^TBL_ITEM 数据库语句执行失败! no such table: TBL_ITEM Unable to "));
    worker->Slot_ClearData("M");
    QCOMPARE(found.count(), 0);
    // The item rows are deleted first, so a failure there leaves the statistics untouched.
    QCOMPARE(db.Rows("SELECT COUNT(*) FROM TBL_STATS"), QVector<QVariantList> { { 1 } });
}

// Both deletes are one transaction: a failing second one keeps the first's rows.
void tst_KestroDatasWork::clearFailureOnStatsKeepsItems()
{
    auto worker = MakeWorker();
    worker->Slot_AddDetectItem("M", "item");
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Exec("DROP TABLE TBL_STATS"), QString());
    QSignalSpy found(worker.get(), &KestroDatasWork::Signal_FindResult);
    MessageGuard::expect(QtCriticalMsg,
        "TBL_STATS 数据库语句执行失败! no such table: TBL_STATS Unable to execute "
        "statement");
    worker->Slot_ClearData("M");
    QCOMPARE(found.count(), 0);
    // The item row had already been deleted when the second delete failed, so it is here only
    // because the transaction was rolled back.
    QCOMPARE(db.Rows("SELECT COUNT(*) FROM TBL_ITEM"), QVector<QVariantList> { { 1 } });
}

// The store never creates the product-info table, so on its own file the read fails.
void tst_KestroDatasWork::initReadsProductInfo()
{
    auto worker = MakeWorker();
    MessageGuard::expect(QtCriticalMsg, "TBL_PRO_INFO 数据库查询失败!");
    worker->Slot_Init();

    {
        StoreTestDatabase db(DbPath());
        QCOMPARE(db.Exec("CREATE TABLE TBL_PRO_INFO(name TEXT)"), QString());
        QCOMPARE(db.Exec("INSERT INTO TBL_PRO_INFO VALUES('M')"), QString());
    }
    // No message is announced this time, since the table now exists and the read can succeed.
    worker->Slot_Init();
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output is included below. Without it
// the meta-object code would be missing at link time.
KESTRO_TEST_GUILESS_MAIN(tst_KestroDatasWork)
#include "tst_kestrodataswork.moc"
