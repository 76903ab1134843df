#include "DemoProcess.h"
#include "MessageGuard.h"
#include "StoreFileSnapshot.h"
#include "StoreWriteLock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// The demo at the store's shipped settings: the 4000 ms window and the
// connection's own busy wait, at 20 products of 10 pieces a second.
constexpr int ShippedWindowMs = 4000;
// A window of 20 products: 200 pieces; quicker for the cases that need no
// particular window.
constexpr int ShortWindowMs = 1000;
constexpr int CyclesPerSecond = 20;
// What a product read just before the kill may have been printed ahead of.
constexpr int WindowMarginMs = 500;
constexpr int WaitMs = 20000;

QStringList DemoArguments(const QString& dataDir, int seed, int windowMs)
{
    return { QStringLiteral("--data-dir"), dataDir, QStringLiteral("--seed"), QString::number(seed),
        QStringLiteral("--batch-interval"), QString::number(windowMs), QStringLiteral("--rate"),
        QString::number(CyclesPerSecond), QStringLiteral("--print-commits"),
        QStringLiteral("--print-products") };
}

std::unique_ptr<DemoProcess> StartDemo(const QString& dataDir, int seed, int windowMs)
{
    auto demo = std::make_unique<DemoProcess>(DemoArguments(dataDir, seed, windowMs));
    return demo->start() ? std::move(demo) : nullptr;
}

int ProductsIn(int ms)
{
    return ms * CyclesPerSecond / 1000;
}

// The side files of every store on the folder, set-aside files apart.
QStringList SideFiles(const QString& dataDir)
{
    return QDir(dataDir).entryList(
        { QStringLiteral("KestroData.pending"), QStringLiteral("KestroData.pending-*") },
        QDir::Files);
}

} // namespace

// The demo host as a child process on a file another program locks: a kill
// during the lock, a kill during the replay of a killed store's batches, and
// two hosts closing on one folder. The pieces in the file are compared with
// the pieces of every product the demos reported counting.
class TestLockDurability : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void killDuringLockLosesOnlyTheOpenWindow_data();
    void killDuringLockLosesOnlyTheOpenWindow();
    void killDuringReplayUnderLock();
    void twoHostsOnOneFolderKeepEachOthersBatches();

private:
    // Starts a demo that writes back what the side files hold, lets it run
    // until it wrote a batch of its own and ends it by SIGTERM.
    void Replay(const QString& dataDir, int seed, qint64* pieces, QList<ReportedCommit>* commits);
    // Kills the demo after products more products; the pieces of its last
    // window, which it may lose.
    qint64 KillAfter(DemoProcess& demo, int products, int windowMs);
    void CheckFile(const QString& dataDir, const QList<ReportedCommit>& commits, qint64 reported,
        qint64 mayLose);
};

void TestLockDurability::Replay(
    const QString& dataDir, int seed, qint64* pieces, QList<ReportedCommit>* commits)
{
    const std::unique_ptr<DemoProcess> demo = StartDemo(dataDir, seed, ShortWindowMs);
    QVERIFY(demo);
    QTRY_VERIFY_WITH_TIMEOUT(SideFiles(dataDir).isEmpty(), WaitMs);
    const int replayed = demo->commits().size();
    QVERIFY2(demo->waitForCommits(replayed + 2, WaitMs), qPrintable(demo->errorOutput()));
    demo->sendSignal(SIGTERM);
    QVERIFY(demo->waitForExit(WaitMs));
    QCOMPARE(demo->exitCode(), 0);
    *pieces += demo->pieces();
    *commits << demo->commits();
}

qint64 TestLockDurability::KillAfter(DemoProcess& demo, int products, int windowMs)
{
    if (!demo.waitForProducts(demo.products() + products, WaitMs))
        return -1;
    demo.kill();
    if (!demo.waitForExit(WaitMs))
        return -1;
    return demo.piecesBeforeKill(windowMs + WindowMarginMs);
}

void TestLockDurability::CheckFile(
    const QString& dataDir, const QList<ReportedCommit>& commits, qint64 reported, qint64 mayLose)
{
    const StoreFileSnapshot file(dataDir);
    QVERIFY2(file.error().isEmpty(), qPrintable(file.error()));
    QCOMPARE(file.integrity(), QStringLiteral("ok"));
    const QStringList mismatches = file.Mismatches(commits);
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join('\n')));
    QCOMPARE(SideFiles(dataDir), QStringList());
    QCOMPARE(QDir(dataDir).entryList({ QStringLiteral("KestroData.pending.unreadable-*") }),
        QStringList());
    const qint64 lost = reported - file.pieces();
    qInfo().noquote() << QStringLiteral("%1 pieces reported, %2 lost, at most %3 may be")
                             .arg(reported)
                             .arg(lost)
                             .arg(mayLose);
    QVERIFY2(lost >= 0 && lost <= mayLose,
        qPrintable(QStringLiteral("%1 pieces reported, %2 in the file, at most %3 may be lost")
                       .arg(reported)
                       .arg(file.pieces())
                       .arg(mayLose)));
}

void TestLockDurability::killDuringLockLosesOnlyTheOpenWindow_data()
{
    QTest::addColumn<int>("windowMs");
    QTest::addColumn<int>("killIntoLockMs");
    for (const int killMs : { 1000, 3000, 7000 })
        QTest::addRow("1 s window, kill %d s into the lock", killMs / 1000)
            << ShortWindowMs << killMs;
    for (const int killMs : { 3000, 7000 })
        QTest::addRow("shipped 4 s window, kill %d s into the lock", killMs / 1000)
            << ShippedWindowMs << killMs;
}

// A host killed while another program holds the lock, at the store's own
// busy wait, loses at most the window still open: every batch it flushed
// was in its side file before the store thread waited for the lock.
void TestLockDurability::killDuringLockLosesOnlyTheOpenWindow()
{
    QFETCH(int, windowMs);
    QFETCH(int, killIntoLockMs);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::unique_ptr<DemoProcess> demo = StartDemo(dir.path(), 1, windowMs);
    QVERIFY(demo);
    QVERIFY2(demo->waitForCommits(2, WaitMs), qPrintable(demo->errorOutput()));
    // A quarter window after a commit, so a flush falls inside the lock.
    QVERIFY(demo->waitForProducts(demo->products() + ProductsIn(windowMs / 4), WaitMs));
    qint64 mayLose = 0;
    {
        StoreWriteLock lock(StoreTestDatabase::InFolder(dir.path()));
        QCOMPARE(lock.Error(), QString());
        mayLose = KillAfter(*demo, ProductsIn(killIntoLockMs), windowMs);
        QVERIFY(mayLose >= 0);
        QVERIFY(SideFiles(dir.path()).size() <= 1);
    }
    qint64 pieces = demo->pieces();
    QList<ReportedCommit> commits = demo->commits();
    Replay(dir.path(), 2, &pieces, &commits);
    CheckFile(dir.path(), commits, pieces, mayLose);
}

// A store killed while it writes back a killed store's batches under a lock
// leaves both side files; the next store writes them all.
void TestLockDurability::killDuringReplayUnderLock()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::unique_ptr<DemoProcess> first = StartDemo(dir.path(), 1, ShortWindowMs);
    QVERIFY(first);
    QVERIFY2(first->waitForCommits(2, WaitMs), qPrintable(first->errorOutput()));
    std::unique_ptr<DemoProcess> second;
    qint64 mayLose = 0;
    {
        StoreWriteLock lock(StoreTestDatabase::InFolder(dir.path()));
        QCOMPARE(lock.Error(), QString());
        const qint64 firstMayLose = KillAfter(*first, ProductsIn(2000), ShortWindowMs);
        QVERIFY(firstMayLose >= 0);
        const QStringList left = SideFiles(dir.path());
        QCOMPARE(left.size(), 1);
        second = StartDemo(dir.path(), 2, ShortWindowMs);
        QVERIFY(second);
        QVERIFY2(second->waitForErrorText(
                     QStringLiteral("从%1/%2补写").arg(dir.path(), left.first()), WaitMs),
            qPrintable(second->errorOutput()));
        const qint64 secondMayLose = KillAfter(*second, ProductsIn(2000), ShortWindowMs);
        QVERIFY(secondMayLose >= 0);
        QCOMPARE(SideFiles(dir.path()).size(), 2);
        mayLose = firstMayLose + secondMayLose;
    }
    qint64 pieces = first->pieces() + second->pieces();
    QList<ReportedCommit> commits = first->commits() + second->commits();
    Replay(dir.path(), 3, &pieces, &commits);
    CheckFile(dir.path(), commits, pieces, mayLose);
}

// Two hosts on one folder: the first takes over a side file an older version
// left, the second closes during the lock. Neither overwrites nor removes
// the other's batches, and nothing a host counted is lost.
void TestLockDurability::twoHostsOnOneFolderKeepEachOthersBatches()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    qint64 pieces = 0;
    QList<ReportedCommit> commits;
    Replay(dir.path(), 1, &pieces, &commits);
    const QString legacy = dir.path() + QStringLiteral("/KestroData.pending");
    {
        QFile file(legacy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"table":"TBL_STATS","time":"2026-01-01 08:00:00.000","prjName":"KX-100",)"
                   R"("pageTotalCount":1000,"pageNGCount":10,"pageOKCount":990,"camData":"[]"})"
                   "\n");
    }
    pieces += 1000;

    StoreWriteLock lock(StoreTestDatabase::InFolder(dir.path()));
    QCOMPARE(lock.Error(), QString());
    const std::unique_ptr<DemoProcess> first = StartDemo(dir.path(), 2, ShortWindowMs);
    QVERIFY(first);
    QVERIFY2(first->waitForErrorText(QStringLiteral("从%1补写").arg(legacy), WaitMs),
        qPrintable(first->errorOutput()));
    // Its own batches wait in a side file of its own.
    QTRY_COMPARE_WITH_TIMEOUT(SideFiles(dir.path()).size(), 2, WaitMs);
    const QStringList before = SideFiles(dir.path());
    const std::unique_ptr<DemoProcess> second = StartDemo(dir.path(), 3, ShortWindowMs);
    QVERIFY(second);
    QVERIFY(second->waitForProducts(2 * CyclesPerSecond, WaitMs));
    second->sendSignal(SIGTERM);
    QVERIFY(second->waitForExit(WaitMs));
    QCOMPARE(second->exitCode(), 0);
    QVERIFY2(second->errorOutput().contains(QStringLiteral("已保存到")),
        qPrintable(second->errorOutput()));
    QStringList secondsFiles = SideFiles(dir.path());
    for (const QString& name : before)
        secondsFiles.removeAll(name);

    // The first writes what it took over and its own batches, and removes
    // only their side files.
    lock.Release();
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(legacy), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(SideFiles(dir.path()), secondsFiles, WaitMs);
    QVERIFY(!secondsFiles.isEmpty());
    first->sendSignal(SIGTERM);
    QVERIFY(first->waitForExit(WaitMs));
    QCOMPARE(first->exitCode(), 0);
    pieces += first->pieces() + second->pieces();
    commits << first->commits() << second->commits();

    Replay(dir.path(), 4, &pieces, &commits);
    CheckFile(dir.path(), commits, pieces, 0);
}

KESTRO_TEST_GUILESS_MAIN(TestLockDurability)
#include "tst_lockdurability.moc"
