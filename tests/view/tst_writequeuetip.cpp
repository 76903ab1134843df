#include "CameraResultFactory.h"
#include "KestroDataWid.h"
#include "MessageGuard.h"
#include "SimSystem.h"
#include "SmallDiskVfs.h"
#include "StoreTestDatabase.h"
#include "SysInterface.h"

#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace f = CameraResultFactory;

namespace {

// The store thread may be held up for long on a busy machine.
constexpr int WaitMs = 60000;

// Another program's write transaction on the store's file: it holds the
// write lock from BEGIN EXCLUSIVE until it ends, whoever runs the test
// (file modes do not stop root).
class FileLock {
public:
    explicit FileLock(const QString& path)
        : connection(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            error = db.lastError().text();
            return;
        }
        QSqlQuery begin(db);
        locked = begin.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        error = begin.lastError().text();
    }
    ~FileLock() { QSqlDatabase::removeDatabase(connection); }

    void Release()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(connection, false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        locked = false;
    }

    bool locked = false;
    QString error;

private:
    QString connection;
};

// A panel on a host whose data folder is a fresh temporary folder.
struct Panel {
    Panel()
    {
        host.setCameraCount(3);
        host.setDataDir(dir.path());
        host.setTaskName(QStringLiteral("KX-100"));
        view = std::make_unique<KestroDataWid>(&proxy);
        button = view->findChild<QPushButton*>(QStringLiteral("btnHistoryData"));
    }
    // One product, one camera image: one batch of each table per window.
    void Cycle(int productId)
    {
        emit host.cameraDetectionCompleted(f::cameraResult(0, f::verdicts({ 3 })));
        emit host.productDetectionCompleted(f::productResult(productId));
    }
    QString DbPath() const { return StoreTestDatabase::InFolder(dir.path()); }

    QTemporaryDir dir;
    SimSystem host;
    SysInterface proxy { &host };
    std::unique_ptr<KestroDataWid> view;
    QPushButton* button = nullptr;
};

} // namespace

class TestWriteQueueTip : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void tipWhileTheFileIsLocked();
    void tipWhenTheDiskIsFull();
};

void TestWriteQueueTip::initTestCase()
{
    MessageGuard::install();
    // Batches go to the worker at once, a locked write gives up quickly and is
    // tried again soon, so the test waits milliseconds instead of seconds.
    qputenv("KESTRO_BATCH_INTERVAL_MS", "10");
    qputenv("KESTRO_BUSY_TIMEOUT_MS", "50");
    qputenv("KESTRO_RETRY_INTERVAL_MS", "20");
    SmallDiskVfs::Install();
}

// While another program holds the file's write lock the history button says
// how many batches wait and why, counting each window's batches; once the
// lock is gone they are all written and the tip goes. Text and style stay.
void TestWriteQueueTip::tipWhileTheFileIsLocked()
{
    Panel panel;
    QPushButton* button = panel.button;
    QVERIFY(button);
    const QString text = button->text();
    const QString style = panel.view->styleSheet();

    panel.Cycle(1);
    StoreTestDatabase file(panel.DbPath(), StoreTestDatabase::Mode::ReadOnly);
    QTRY_COMPARE_WITH_TIMEOUT(file.Stats().size(), 1, WaitMs);
    QCOMPARE(button->toolTip(), QString());

    FileLock lock(panel.DbPath());
    QVERIFY2(lock.locked, qPrintable(lock.error));
    // The first batch to meet the lock reports it; the others queue quietly.
    MessageGuard::expect(QtCriticalMsg,
        QRegularExpression(QStringLiteral("^TBL_(STATS|ITEM) 数据库语句.*执行失败!.*locked")));
    const QRegularExpression tip(
        QStringLiteral("^(\\d+) 个批次等待写入数据库。最近的错误：.*locked"));
    panel.Cycle(2);
    QTRY_COMPARE_WITH_TIMEOUT(
        tip.match(button->toolTip()).captured(1), QStringLiteral("2"), WaitMs);
    panel.Cycle(3);
    QTRY_COMPARE_WITH_TIMEOUT(
        tip.match(button->toolTip()).captured(1), QStringLiteral("4"), WaitMs);
    QCOMPARE(file.Stats().size(), 1);
    QCOMPARE(button->text(), text);
    QCOMPARE(panel.view->styleSheet(), style);

    lock.Release();
    QTRY_COMPARE_WITH_TIMEOUT(button->toolTip(), QString(), WaitMs);
    QCOMPARE(file.Stats().size(), 3);
    QCOMPARE(file.Items().size(), 3);
    QCOMPARE(button->text(), text);
}

// A full disk is named as such in the tip, whichever way SQLite met it, and
// the tip goes once there is room for the batches.
void TestWriteQueueTip::tipWhenTheDiskIsFull()
{
    Panel panel;
    QVERIFY(panel.button);
    panel.Cycle(1);
    // A read-only connection cannot make the file: the store's thread does.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(panel.DbPath()), WaitMs);
    StoreTestDatabase file(panel.DbPath(), StoreTestDatabase::Mode::ReadOnly);
    QTRY_COMPARE_WITH_TIMEOUT(file.Stats().size(), 1, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(file.Items().size(), 1, WaitMs);
    // The store's own checkpoint may have met this test's reads; with frames
    // left in the WAL the next batch would be written over them, taking no
    // new room. Emptied, the WAL must grow, which the full disk refuses.
    StoreTestDatabase writer(panel.DbPath());
    QTRY_COMPARE_WITH_TIMEOUT(
        writer.Rows("PRAGMA wal_checkpoint(TRUNCATE)").value(0).value(0).toInt(), 0, WaitMs);
    QCOMPARE(QFileInfo(panel.DbPath() + "-wal").size(), 0);

    SmallDiskVfs::SetCapacity(SmallDiskVfs::Used(), SmallDiskVfs::Refusal::NoSpaceToGrow);
    MessageGuard::expect(QtCriticalMsg,
        QRegularExpression(QStringLiteral(
            "^TBL_(STATS|ITEM) 数据库语句.*执行失败! 磁盘已满（database or disk is full）$")));
    panel.Cycle(2);
    QTRY_COMPARE_WITH_TIMEOUT(panel.button->toolTip(),
        QStringLiteral("2 个批次等待写入数据库。最近的错误：磁盘已满（database or disk is full）"),
        WaitMs);
    SmallDiskVfs::SetCapacity(SmallDiskVfs::Unlimited);
    QTRY_COMPARE_WITH_TIMEOUT(panel.button->toolTip(), QString(), WaitMs);
    QCOMPARE(file.Stats().size(), 2);
    QCOMPARE(file.Items().size(), 2);
}

KESTRO_TEST_MAIN(TestWriteQueueTip)
#include "tst_writequeuetip.moc"
