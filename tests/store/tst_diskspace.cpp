#include "BatchWriter.h"
#include "KestroDatasWork.h"
#include "MessageGuard.h"
#include "SmallDiskVfs.h"
#include "StoreTestDatabase.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using kestro::StoreTable;

using Rows = QVector<QVariantList>;

// Lets the enum be a test data column; the macro has to stand at global scope.
Q_DECLARE_METATYPE(SmallDiskVfs::Refusal)

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
const QString DiskFull = QStringLiteral("磁盘已满（database or disk is full）");
// Never idle between batches, as with batches every 50 ms.
constexpr int NeverIdleMs = 3600 * 1000;
constexpr int ShortRetryMs = 10;
// A few commits' pages; SQLite's own checkpoint lets the WAL reach 1000 pages.
constexpr qint64 WalBoundBytes = 256 * 1024;

} // namespace

// The WAL beside a store that never idles stays small, so a small disk takes
// every batch; a full disk is reported as one, and the batches go in once
// there is room again.
class tst_DiskSpace : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void walStaysSmallWhileBusy_data();
    void walStaysSmallWhileBusy();
    void smallDiskTakesEveryBatch();
    void fullDiskIsReportedAsFull_data();
    void fullDiskIsReportedAsFull();

private:
    QString DbPath() const { return dir->path() + "/KestroData.db"; }
    qint64 WalBytes() const { return QFileInfo(DbPath() + "-wal").size(); }
    std::unique_ptr<KestroDatasWork> MakeWorker();
    // One batch of each table under the next key.
    void AddBatch(KestroDatasWork& worker, int total);

    std::unique_ptr<QTemporaryDir> dir;
    QDateTime now;
};

void tst_DiskSpace::initTestCase()
{
    MessageGuard::install();
    // Comes before the first worker, as SQLite ties a connection to its VFS when the file is
    // opened.
    SmallDiskVfs::Install();
}

void tst_DiskSpace::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    now = QDateTime::fromString("2024-03-05 08:00:00.000", TimeFormat);
}

void tst_DiskSpace::cleanup()
{
    // Runs after a failed check too; otherwise the next test could start on a full disk.
    SmallDiskVfs::SetCapacity(SmallDiskVfs::Unlimited);
}

std::unique_ptr<KestroDatasWork> tst_DiskSpace::MakeWorker()
{
    auto worker = std::make_unique<KestroDatasWork>(dir->path());
    worker->SetClock([this] { return now; });
    worker->SetIdleClose(NeverIdleMs);
    worker->SetRetryInterval(ShortRetryMs);
    worker->Start();
    return worker;
}

void tst_DiskSpace::AddBatch(KestroDatasWork& worker, int total)
{
    now = now.addMSecs(50);
    worker.Slot_AddProduct(
        "M", total, 0, total, QString(R"([{"camID":0,"camTotalCount":%1}])").arg(total));
    worker.Slot_AddDetectItem("M", R"({"0":[{"name":"A","value":1}]})");
}

void tst_DiskSpace::walStaysSmallWhileBusy_data()
{
    QTest::addColumn<bool>("reader");
    QTest::newRow("nobody reading") << false;
    // Meanwhile the WAL must keep what the reader's snapshot lacks.
    QTest::newRow("a reader's snapshot over 100 batches") << true;
}

void tst_DiskSpace::walStaysSmallWhileBusy()
{
    QFETCH(bool, reader);
    auto worker = MakeWorker();
    std::unique_ptr<StoreTestDatabase> snapshot;
    qint64 largest = 0;
    for (int i = 0; i < 400; ++i) {
        // Opened before batch 100 is added and dropped before batch 200, so the snapshot spans
        // exactly 100 batches.
        if (reader && i == 100) {
            snapshot = std::make_unique<StoreTestDatabase>(DbPath());
            // BEGIN alone takes no snapshot in SQLite; the first read after it does.
            QCOMPARE(snapshot->Exec("BEGIN"), QString());
            QCOMPARE(snapshot->Rows("SELECT count(*) FROM TBL_STATS"), Rows { { 100 } });
        }
        if (i == 200)
            snapshot.reset();
        AddBatch(*worker, 1);
        // The WAL may grow while the snapshot lasts, so sizes count only without it. The first
        // batch after the release must already bring it back within the bound.
        if (!snapshot)
            largest = qMax(largest, WalBytes());
    }
    QVERIFY2(largest <= WalBoundBytes, qPrintable(QString::number(largest)));
    worker.reset();
    StoreTestDatabase db(DbPath());
    QCOMPARE(
        db.Rows("SELECT count(*), sum(pageTotalCount) FROM TBL_STATS"), (Rows { { 400, 400 } }));
}

// A disk with half a megabyte free takes hundreds of batches, and so does the
// store started after them.
void tst_DiskSpace::smallDiskTakesEveryBatch()
{
    auto worker = MakeWorker();
    QSignalSpy queue(worker.get(), &KestroDatasWork::Signal_WriteQueueChanged);
    AddBatch(*worker, 1);
    // The first batch has created the files and tables, so the half megabyte is left for what
    // follows.
    SmallDiskVfs::SetCapacity(SmallDiskVfs::Used() + 512 * 1024);
    for (int i = 0; i < 300; ++i)
        AddBatch(*worker, 2);
    worker->Shutdown();
    worker.reset();
    // Starts under the same limit, so opening the file again must fit as well.
    worker = MakeWorker();
    AddBatch(*worker, 3);
    QCOMPARE(queue.count(), 0);
    QCOMPARE(SmallDiskVfs::Refused(), 0);
    worker.reset();
    StoreTestDatabase db(DbPath());
    // 1 + 300 + 1 = 302 batches with 1 + 600 + 3 = 604 pieces.
    QCOMPARE(
        db.Rows("SELECT count(*), sum(pageTotalCount) FROM TBL_STATS"), (Rows { { 302, 604 } }));
}

void tst_DiskSpace::fullDiskIsReportedAsFull_data()
{
    QTest::addColumn<SmallDiskVfs::Refusal>("refusal");
    QTest::newRow("a write finds no room") << SmallDiskVfs::Refusal::NoRoom;
    QTest::newRow("a file cannot grow") << SmallDiskVfs::Refusal::NoSpaceToGrow;
}

void tst_DiskSpace::fullDiskIsReportedAsFull()
{
    QFETCH(SmallDiskVfs::Refusal, refusal);
    auto worker = MakeWorker();
    QSignalSpy queue(worker.get(), &KestroDatasWork::Signal_WriteQueueChanged);
    AddBatch(*worker, 1);
    SmallDiskVfs::SetCapacity(SmallDiskVfs::Used(), refusal);
    // Only the product insert is expected to report; the item batch queues up behind it.
    MessageGuard::expect(QtCriticalMsg,
        qPrintable(QString("TBL_STATS 数据库语句%1执行失败! %2")
                       .arg(InsertStatement(StoreTable::Stats), DiskFull)));
    AddBatch(*worker, 2);
    // One signal for each queued batch, the last giving both as waiting, with the reason.
    QCOMPARE(queue.count(), 2);
    QCOMPARE(queue.last(), (QVariantList { 2, DiskFull }));
    SmallDiskVfs::SetCapacity(SmallDiskVfs::Unlimited);
    // The wait processes events, which lets the retries run.
    QTRY_COMPARE(queue.last().at(0).toInt(), 0);
    worker.reset();
    StoreTestDatabase db(DbPath());
    // 1 + 2 = 3 pieces in two rows: the batch that waited is stored once, neither lost nor
    // doubled.
    QCOMPARE(db.Rows("SELECT count(*), sum(pageTotalCount) FROM TBL_STATS"), (Rows { { 2, 3 } }));
    QCOMPARE(db.Rows("SELECT count(*) FROM TBL_ITEM"), (Rows { { 2 } }));
}

KESTRO_TEST_GUILESS_MAIN(tst_DiskSpace)
#include "tst_diskspace.moc"
