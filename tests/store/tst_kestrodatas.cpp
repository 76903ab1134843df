#include "KestroDatas.h"
#include "MessageGuard.h"
#include "StoreTestDatabase.h"

#include <QFile>
#include <QMetaType>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

using ResultMap = QMap<QString, std::shared_ptr<HistoryProDatas>>;
using ItemsPtr = std::shared_ptr<HistoryProItems>;
using CamCounters = QMap<int, QMap<QString, int>>;

namespace {

// The store thread may be held up for long on a busy machine.
constexpr int WaitMs = 60000;

// The first clock reading falls right at the lower end of this range, so a row from a store's
// first flush must be found by a query from Start to End.
const QString Start = QStringLiteral("2024-03-05 08:00:00");
const QString End = QStringLiteral("2024-03-05 09:00:00");

// Builds the counts of a single camera. A product seen by two cameras needs a second entry
// inserted into the result.
CamCounters Cams(int cam, int total, int ng, int ok)
{
    return { { cam, { { "camTotalCount", total }, { "camNGCount", ng }, { "camOKCount", ok } } } };
}

// Passed as a clock by itself, it gives every batch the same time key, which is how the key
// collision test gets its clash.
QDateTime FixedNow()
{
    return QDateTime::fromString("2024-03-05 08:00:00.000", "yyyy-MM-dd hh:mm:ss.zzz");
}

// One second later on every call; only the store thread calls it.
KestroDatas::Clock SteppingClock()
{
    // The count lives in the closure, so each call of SteppingClock starts again at 08:00:00.
    // Post-increment makes the first reading the start time itself, the second 08:00:01, and so
    // on.
    return [step = 0]() mutable { return FixedNow().addSecs(step++); };
}

} // namespace

// The facade on the GUI thread with its worker on the store thread, end to end.
class tst_KestroDatas : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void init();
    void cleanup();

    void registersResultTypesUnderTheirNames();
    void countersSkipNonPositiveTotals();
    void okRate_data();
    void okRate();
    void camStats();
    void countersPass32Bits();
    void windowSumsPass32Bits();
    void itemTallyPasses32Bits();
    void productsInOneWindowSumIntoOneBatch();
    void itemsInOneWindowMergeIntoOneBatch();
    void taskNameIsReadAtFlush();
    void destroyingWritesPendingBatches();
    void keyCollisionKeepsBothBatches();
    void destroyingReleasesTheConnection();
    void queryRightAfterFlushSeesItsRow();
    void itemQueryAndClearAnswerOnGuiThread();
    void twoStoresOnTwoFoldersStayApart();
    void unopenableFolderLogsAndNothingBreaks();

private:
    QString DbPath() const { return dir->path() + "/KestroData.db"; }
    // The default clock is built anew on each call, so every store made this way starts counting
    // from zero.
    std::unique_ptr<KestroDatas> MakeStore(
        int intervalMs = 20, KestroDatas::Clock clock = SteppingClock());

    // Set only between init and cleanup; DbPath and MakeStore dereference it without a check.
    std::unique_ptr<QTemporaryDir> dir;
};

void tst_KestroDatas::init()
{
    dir = std::make_unique<QTemporaryDir>();
    // A failed check in init makes Qt Test skip the test function, so no test runs without its
    // folder.
    QVERIFY(dir->isValid());
    // The second place of side files, in the test's own folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir->path() + "/home"));
}

void tst_KestroDatas::cleanup()
{
    // Stores are locals of the test functions, so they are gone and their files closed before the
    // folder is deleted here.
    dir.reset();
}

std::unique_ptr<KestroDatas> tst_KestroDatas::MakeStore(int intervalMs, KestroDatas::Clock clock)
{
    auto store = std::make_unique<KestroDatas>(dir->path(), std::move(clock));
    // A 20 ms window keeps the waits short. A test that needs a batch to stay pending passes a
    // longer one.
    store->SetBatchInterval(intervalMs);
    // Done before the store is handed out, so the tests attach their spies after this first naming
    // and count only later renames.
    store->SetTaskName("M");
    return store;
}

// Queued results only arrive when the signatures' names are registered.
void tst_KestroDatas::registersResultTypesUnderTheirNames()
{
    auto store = MakeStore();
    // QMetaType::type looks a type up by its text and returns 0 for an unknown name, so the text
    // must match the registered name exactly, including the space between closing angle brackets
    // in the map's name below.
    QCOMPARE(QMetaType::type("std::shared_ptr<HistoryProItems>"), qMetaTypeId<ItemsPtr>());
    QCOMPARE(QMetaType::type("std::shared_ptr<HistoryProDatas>"),
        qMetaTypeId<std::shared_ptr<HistoryProDatas>>());
    QCOMPARE(QMetaType::type("QMap<QString,std::shared_ptr<HistoryProDatas> >"),
        qMetaTypeId<ResultMap>());
}

// A product without a positive total leaves the running total alone but is
// still summed into its batch as given.
void tst_KestroDatas::countersSkipNonPositiveTotals()
{
    auto store = MakeStore();
    QSignalSpy spy(store.get(), &KestroDatas::Signal_AddProduct);
    store->AddProduct(10, 2, 8, {});
    store->AddProduct(0, 1, 0, {});
    store->AddProduct(-3, 0, 1, {});
    QCOMPARE(store->GetTotalCount(), qint64(10));
    QCOMPARE(store->GetNGCount(), qint64(3));
    QCOMPARE(store->GetOKCount(), qint64(9));
    QVERIFY(spy.wait(WaitMs));
    QCOMPARE(spy.at(0).at(1).toInt(), 7);
    QCOMPARE(spy.at(0).at(2).toInt(), 3);
    QCOMPARE(spy.at(0).at(3).toInt(), 9);
}

void tst_KestroDatas::okRate_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("ok");
    QTest::addColumn<float>("rate");
    QTest::newRow("nothing counted") << 0 << 0 << 0.0f;
    // Guards the division: with a total of 0 the rate must be 0, even though OK pieces were
    // counted. The NG count passed for this row is 0 - 3 = -3.
    QTest::newRow("OK pieces without a total") << 0 << 3 << 0.0f;
    QTest::newRow("half") << 10 << 5 << 50.0f;
    // QCOMPARE on floats allows a small relative difference, so the rounded 66.66667 is close
    // enough.
    QTest::newRow("two thirds") << 3 << 2 << 66.66667f;
    QTest::newRow("all") << 7 << 7 << 100.0f;
}

void tst_KestroDatas::okRate()
{
    QFETCH(int, total);
    QFETCH(int, ok);
    QFETCH(float, rate);
    auto store = MakeStore();
    // One data row feeds both the product counters and camera 1, so the two rates are held to the
    // same rule.
    store->AddProduct(total, total - ok, ok, {});
    store->AddCamStats(1, total, total - ok, ok);
    QCOMPARE(store->GetOKRate(), rate);
    QCOMPARE(store->GetCamOKRate(1), rate);
}

void tst_KestroDatas::camStats()
{
    auto store = MakeStore();
    store->AddCamStats(0, 20, 2, 18);
    store->AddCamStats(0, 20, 4, 16);
    store->AddCamStats(2, 5, 5, 0);
    QCOMPARE(store->GetCamTotalCount(0), qint64(40));
    QCOMPARE(store->GetCamNGCount(0), qint64(6));
    QCOMPARE(store->GetCamOKCount(0), qint64(34));
    // Two calls for one camera add up: 18 + 16 = 34 OK of 20 + 20 = 40 gives 85 percent.
    QCOMPARE(store->GetCamOKRate(0), 85.0f);
    QCOMPARE(store->GetCamOKRate(2), 0.0f);
    // Camera 1 was never added, although its neighbours were. Reading it must give zeros.
    QCOMPARE(store->GetCamTotalCount(1), qint64(0));
    QCOMPARE(store->GetCamNGCount(1), qint64(0));
    QCOMPARE(store->GetCamOKCount(1), qint64(0));
    QCOMPARE(store->GetCamOKRate(1), 0.0f);
}

// Past 2^31 pieces the running counters keep counting: no wrap, no negative
// rate. Each product goes in a window of its own, as a real line's would.
void tst_KestroDatas::countersPass32Bits()
{
    constexpr int big = std::numeric_limits<int>::max();
    auto store = MakeStore();
    QSignalSpy spy(store.get(), &KestroDatas::Signal_AddProduct);
    for (int window = 0; window < 3; ++window) {
        store->AddProduct(big, big / 4, big - big / 4, {});
        store->AddCamStats(2, big, big / 4, big - big / 4);
        QVERIFY(spy.wait(WaitMs));
    }
    const qint64 total = qint64(big) * 3;
    const qint64 ng = qint64(big / 4) * 3;
    QCOMPARE(store->GetTotalCount(), total);
    QCOMPARE(store->GetNGCount(), ng);
    QCOMPARE(store->GetOKCount(), total - ng);
    QCOMPARE(store->GetCamTotalCount(2), total);
    QCOMPARE(store->GetCamNGCount(2), ng);
    QCOMPARE(store->GetCamOKCount(2), total - ng);
    QCOMPARE(store->GetOKRate(), 75.0f);
    QCOMPARE(store->GetCamOKRate(2), 75.0f);
}

// Two products of 2^31 - 1 pieces in one window, and their camera counters,
// are one batch of 2^32 - 2 pieces: carried, stored and found exactly.
void tst_KestroDatas::windowSumsPass32Bits()
{
    constexpr int big = std::numeric_limits<int>::max();
    constexpr qint64 sum = qint64(big) * 2;
    auto store = MakeStore();
    QSignalSpy added(store.get(), &KestroDatas::Signal_AddProduct);
    QSignalSpy found(store.get(), &KestroDatas::Signal_FindResult);
    // The found batch is the stored one: the find runs after the write.
    connect(store.get(), &KestroDatas::Signal_AddProduct, store.get(),
        [raw = store.get()] { raw->FindData(Start, End, "M"); });
    store->AddProduct(big, 1, big - 1, Cams(0, big, 1, big - 1));
    store->AddProduct(big, big, 0, Cams(0, big, big, 0));
    QVERIFY(found.wait(30000));
    const QString camData = QString(R"([{"camID":0,"camNGCount":%1,"camOKCount":%2,)"
                                    R"("camTotalCount":%3}])")
                                .arg(qint64(big) + 1)
                                .arg(big - 1)
                                .arg(sum);
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0), (QVariantList { "M", sum, qint64(big) + 1, qint64(big) - 1, camData }));

    const std::shared_ptr<HistoryProDatas> model = found.at(0).at(0).value<ResultMap>().value("M");
    QVERIFY(model);
    QCOMPARE(model->pageTotalCount, sum);
    QCOMPARE(model->pageNGCount, qint64(big) + 1);
    QCOMPARE(model->pageOKCount, qint64(big) - 1);
    QCOMPARE(model->camTotals.value(0), (HistoryCamTotals { sum, qint64(big) + 1, big - 1 }));
    store.reset();
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT pageTotalCount, pageNGCount, pageOKCount, camData FROM TBL_STATS"),
        (QVector<QVariantList> { { sum, qint64(big) + 1, big - 1, camData } }));
}

// A station's item counted 2^31 - 1 twice and twice more in one window is
// one tally of 2^32, stored and found exactly.
void tst_KestroDatas::itemTallyPasses32Bits()
{
    constexpr int big = std::numeric_limits<int>::max();
    constexpr qint64 tally = qint64(1) << 32;
    auto store = MakeStore();
    QSignalSpy added(store.get(), &KestroDatas::Signal_AddDetectItem);
    QSignalSpy items(store.get(), &KestroDatas::Signal_FindItemResult);
    connect(store.get(), &KestroDatas::Signal_AddDetectItem, store.get(),
        [raw = store.get()] { raw->FindItemData(Start, End, "M"); });
    store->AddDetectItems(1, { { "A", big }, { "B", 1 } });
    store->AddDetectItems(1, { { "A", big } });
    store->AddDetectItems(1, { { "A", 2 } });
    QVERIFY(items.wait(30000));
    const QString text
        = QString(R"({"1":[{"name":"A","value":%1},{"name":"B","value":1}]})").arg(tally);
    QCOMPARE(added.at(0), (QVariantList { "M", text }));
    QCOMPARE(items.at(0).at(0).value<ItemsPtr>()->tallies,
        (QMap<int, QMap<QString, qint64>> { { 1, { { "A", tally }, { "B", 1 } } } }));
    store.reset();
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT detectItem FROM TBL_ITEM"), (QVector<QVariantList> { { text } }));
}

// One row per window however many products finish in it; the next product
// after a flush starts a new window.
void tst_KestroDatas::productsInOneWindowSumIntoOneBatch()
{
    auto store = MakeStore();
    QSignalSpy spy(store.get(), &KestroDatas::Signal_AddProduct);
    store->AddProduct(20, 2, 18, Cams(0, 20, 2, 18));
    store->AddProduct(20, 1, 19, Cams(1, 20, 1, 19));
    CamCounters both = Cams(0, 20, 0, 20);
    both.insert(1, Cams(1, 20, 3, 17).value(1));
    store->AddProduct(20, 3, 17, both);
    QVERIFY(spy.wait(WaitMs));
    QCOMPARE(spy.count(), 1);
    const QVariantList first { "M", 60, 6, 54,
        R"([{"camID":0,"camNGCount":2,"camOKCount":38,"camTotalCount":40},)"
        R"({"camID":1,"camNGCount":4,"camOKCount":36,"camTotalCount":40}])" };
    QCOMPARE(spy.at(0), first);

    store->AddProduct(5, 0, 5, {});
    QVERIFY(spy.wait(WaitMs));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1), (QVariantList { "M", 5, 0, 5, "[]" }));

    store.reset();
    StoreTestDatabase db(DbPath());
    const QVector<QVariantList> rows { { "2024-03-05 08:00:00.000", 60, 6, 54, "M", first.at(4) },
        { "2024-03-05 08:00:01.000", 5, 0, 5, "M", "[]" } };
    QCOMPARE(db.Rows("SELECT time, pageTotalCount, pageNGCount, pageOKCount, prjName, camData "
                     "FROM TBL_STATS ORDER BY time"),
        rows);
}

void tst_KestroDatas::itemsInOneWindowMergeIntoOneBatch()
{
    auto store = MakeStore();
    QSignalSpy spy(store.get(), &KestroDatas::Signal_AddDetectItem);
    store->AddDetectItems(0, { { "A", 1 } });
    store->AddDetectItems(10, { { "C", 1 } });
    store->AddDetectItems(1, {});
    store->AddDetectItems(0, { { "A", 2 }, { "B", 1 } });
    QVERIFY(spy.wait(WaitMs));
    QCOMPARE(spy.count(), 1);
    const QString text = R"({"0":[{"name":"A","value":3},{"name":"B","value":1}],"1":[],)"
                         R"("10":[{"name":"C","value":1}]})";
    QCOMPARE(spy.at(0), (QVariantList { "M", text }));

    store->AddDetectItems(2, {});
    QVERIFY(spy.wait(WaitMs));
    QCOMPARE(spy.at(1), (QVariantList { "M", R"({"2":[]})" }));
}

void tst_KestroDatas::taskNameIsReadAtFlush()
{
    auto store = MakeStore();
    QSignalSpy renamed(store.get(), &KestroDatas::Signal_RequestInitItemResult);
    QSignalSpy products(store.get(), &KestroDatas::Signal_AddProduct);
    QSignalSpy items(store.get(), &KestroDatas::Signal_AddDetectItem);
    store->AddProduct(1, 0, 1, {});
    store->AddDetectItems(0, {});
    store->SetTaskName(u8"型号B");
    QCOMPARE(renamed.count(), 1);
    QCOMPARE(renamed.at(0).at(0).toString(), QString(u8"型号B"));
    QTRY_COMPARE_WITH_TIMEOUT(products.count(), 1, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(items.count(), 1, WaitMs);
    QCOMPARE(products.at(0).at(0).toString(), QString(u8"型号B"));
    QCOMPARE(items.at(0).at(0).toString(), QString(u8"型号B"));
}

// Closing the panel inside a window must not lose the window's counts.
void tst_KestroDatas::destroyingWritesPendingBatches()
{
    // The default window replaces the 20 ms one so that the batches are still pending at reset()
    // and destruction has to write them.
    auto store = MakeStore(KestroDatas::DefaultBatchIntervalMs);
    store->AddProduct(20, 2, 18, Cams(0, 20, 2, 18));
    store->AddDetectItems(0, { { u8"划痕", 2 } });
    store.reset();

    StoreTestDatabase db(DbPath());
    const QVector<QVariantList> stats { { 20, 2, 18, "M",
        R"([{"camID":0,"camNGCount":2,"camOKCount":18,"camTotalCount":20}])" } };
    QCOMPARE(db.Rows("SELECT pageTotalCount, pageNGCount, pageOKCount, prjName, camData "
                     "FROM TBL_STATS"),
        stats);
    const QVector<QVariantList> items { { "M", u8R"({"0":[{"name":"划痕","value":2}]})" } };
    QCOMPARE(db.Rows("SELECT prjName, detectItem FROM TBL_ITEM"), items);
}

// Stores come and go with their panels; none may leave a connection behind.
void tst_KestroDatas::destroyingReleasesTheConnection()
{
    const QStringList before = QSqlDatabase::connectionNames();
    auto store = MakeStore();
    // The worker registers its connection once its thread runs.
    QTRY_COMPARE_WITH_TIMEOUT(QSqlDatabase::connectionNames().size(), before.size() + 1, WaitMs);
    store.reset();
    QCOMPARE(QSqlDatabase::connectionNames(), before);
}

// Two batches under one clock reading (a second store on the file, a clock
// step) are both kept.
void tst_KestroDatas::keyCollisionKeepsBothBatches()
{
    auto store = MakeStore(20, FixedNow);
    QSignalSpy flushed(store.get(), &KestroDatas::Signal_AddProduct);
    store->AddProduct(1, 0, 1, {});
    QVERIFY(flushed.wait(WaitMs));
    MessageGuard::expect(QtInfoMsg,
        "TBL_STATS 时间键2024-03-05 08:00:00.000已被占用，改用2024-03-05 "
        "08:00:00.001写入。");
    store->AddProduct(2, 0, 2, {});
    QVERIFY(flushed.wait(WaitMs));
    store.reset();

    StoreTestDatabase db(DbPath());
    const QVector<QVariantList> rows { { "2024-03-05 08:00:00.000", 1 },
        { "2024-03-05 08:00:00.001", 2 } };
    QCOMPARE(db.Rows("SELECT time, pageTotalCount FROM TBL_STATS ORDER BY time"), rows);
}

// Requests run in emission order, so a query sent right after a flush
// already sees the flushed row.
void tst_KestroDatas::queryRightAfterFlushSeesItsRow()
{
    auto store = MakeStore();
    KestroDatas* raw = store.get();
    connect(raw, &KestroDatas::Signal_AddProduct, raw, [raw] { raw->FindData(Start, End, "M"); });
    QSignalSpy results(raw, &KestroDatas::Signal_FindResult);
    store->AddProduct(20, 2, 18, Cams(0, 20, 2, 18));
    QVERIFY(results.wait(WaitMs));
    const ResultMap result = results.at(0).at(0).value<ResultMap>();
    QCOMPARE(result.keys(), QStringList { "M" });
    QCOMPARE(result.value("M")->pageTotalCount, qint64(20));
    QCOMPARE(result.value("M")->tmFirst, QString("2024-03-05 08:00:00.000"));
}

void tst_KestroDatas::itemQueryAndClearAnswerOnGuiThread()
{
    auto store = MakeStore();
    QThread* answeredOn = nullptr;
    connect(store.get(), &KestroDatas::Signal_FindItemResult, this,
        [&answeredOn] { answeredOn = QThread::currentThread(); });
    QSignalSpy added(store.get(), &KestroDatas::Signal_AddDetectItem);
    QSignalSpy items(store.get(), &KestroDatas::Signal_FindItemResult);
    QSignalSpy found(store.get(), &KestroDatas::Signal_FindResult);

    store->AddDetectItems(0, { { "A", 1 } });
    QVERIFY(added.wait(WaitMs));
    store->FindItemData(Start, End, "M");
    QVERIFY(items.wait(WaitMs));
    const ItemsPtr result = items.at(0).at(0).value<ItemsPtr>();
    QCOMPARE(result->prjName, QString("M"));
    QCOMPARE(result->tallies, (QMap<int, QMap<QString, qint64>> { { 0, { { "A", 1 } } } }));
    QCOMPARE(answeredOn, thread());

    store->FindData(Start, End, "");
    store->ClearData("M");
    store->FindItemData(Start, End, "M");
    QTRY_COMPARE_WITH_TIMEOUT(items.count(), 2, WaitMs);
    QCOMPARE(found.count(), 2);
    QVERIFY(items.at(1).at(0).value<ItemsPtr>()->tallies.isEmpty());
}

// Each store has its own thread, worker and connection.
void tst_KestroDatas::twoStoresOnTwoFoldersStayApart()
{
    QTemporaryDir otherDir;
    QVERIFY(otherDir.isValid());
    auto store = MakeStore();
    auto other = std::make_unique<KestroDatas>(otherDir.path());
    other->SetBatchInterval(20);
    other->SetTaskName("N");
    QSignalSpy results(store.get(), &KestroDatas::Signal_FindResult);
    QSignalSpy otherResults(other.get(), &KestroDatas::Signal_FindResult);
    QSignalSpy flushed(store.get(), &KestroDatas::Signal_AddProduct);
    QSignalSpy otherFlushed(other.get(), &KestroDatas::Signal_AddProduct);

    store->AddProduct(3, 0, 3, {});
    other->AddProduct(7, 0, 7, {});
    QTRY_COMPARE_WITH_TIMEOUT(flushed.count(), 1, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(otherFlushed.count(), 1, WaitMs);
    store->FindData("", "9", "");
    other->FindData("", "9", "");
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(otherResults.count(), 1, WaitMs);
    const ResultMap mine = results.at(0).at(0).value<ResultMap>();
    const ResultMap theirs = otherResults.at(0).at(0).value<ResultMap>();
    QCOMPARE(mine.keys(), QStringList { "M" });
    QCOMPARE(mine.value("M")->pageTotalCount, qint64(3));
    QCOMPARE(theirs.keys(), QStringList { "N" });
    QCOMPARE(theirs.value("N")->pageTotalCount, qint64(7));
}

void tst_KestroDatas::unopenableFolderLogsAndNothingBreaks()
{
    const QString missing = dir->path() + "/missing";
    // Nor can the second place be made.
    QFile home(dir->path() + "/home");
    // This creates a plain file at the path init put in XDG_DATA_HOME, so no folder can be made
    // beneath it.
    QVERIFY(home.open(QIODevice::WriteOnly));
    const QString error = "unable to open database file Error opening database";
    // Set before the store exists, because the worker tries to open the database on its own thread
    // and may log at once.
    MessageGuard::expect(
        QtCriticalMsg, qPrintable("KestroDatasWork::Init 数据库打开失败，Error：" + error));
    auto store = std::make_unique<KestroDatas>(missing);
    QSignalSpy found(store.get(), &KestroDatas::Signal_FindResult);
    // The failed opening is not final for the store: later requests each report it again under
    // their own slot name.
    MessageGuard::expect(QtCriticalMsg,
        qPrintable("KestroDatasWork::Slot_AddProduct 数据库打开失败，Error：" + error));
    MessageGuard::expect(QtCriticalMsg,
        qPrintable("KestroDatasWork::Slot_FindData 数据库打开失败，Error：" + error));
    // The folder path is escaped so that its characters match literally. The digits and the eight
    // hex digits differ between runs and are matched by shape.
    const QString sideFile
        = QRegularExpression::escape(missing) + "/KestroData\\.pending-\\d+-[0-9a-f]{8}";
    MessageGuard::expect(QtCriticalMsg,
        QRegularExpression("^无法写入待写批次文件" + sideFile
            + "（No such file or directory），也无法写入"
            + QRegularExpression::escape(home.fileName())
            + "/KestroRealtime/pending-[0-9a-f]{16}（cannot create the folder），"
              "未写入的批次暂存于内存。$"));
    // This store was given no task name, which is why prjName is empty in the log line expected
    // below.
    store->AddProduct(1, 0, 1, {});
    store->FindData(Start, End, "");
    // Not even the side file can take the batch: its counts go to the log.
    MessageGuard::expect(QtCriticalMsg,
        QRegularExpression("^无法保存未写入的批次到" + sideFile + "，以下批次未能保存：$"));
    // The clock is not fixed here, so the time is matched only by its characters and its length:
    // "yyyy-MM-dd hh:mm:ss.zzz" is 23 characters.
    MessageGuard::expect(QtCriticalMsg,
        QRegularExpression("^TBL_STATS [-0-9: .]{23} prjName= total=1 ng=0 ok=1 camData=\\[\\]$"));
    store.reset();
    // The spy keeps its records after the store is gone. A query that cannot open the database
    // logs the error and sends no result, not even an empty one.
    QCOMPARE(found.count(), 0);
}

KESTRO_TEST_GUILESS_MAIN(tst_KestroDatas)
#include "tst_kestrodatas.moc"
