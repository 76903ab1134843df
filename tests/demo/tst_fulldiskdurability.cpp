#include "DemoProcess.h"
#include "MessageGuard.h"
#include "StoreFileSnapshot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <unistd.h>

namespace {

constexpr int BatchIntervalMs = 200;
constexpr int CyclesPerSecond = 50;
constexpr int WaitMs = 60000;
// Room for the file and a few batches, filled up by the test.
const QString DiskSize = QStringLiteral("size=2m");

QStringList DemoArguments(const QString& dataDir, int seed)
{
    return { QStringLiteral("--data-dir"), dataDir, QStringLiteral("--seed"), QString::number(seed),
        QStringLiteral("--batch-interval"), QString::number(BatchIntervalMs),
        QStringLiteral("--rate"), QString::number(CyclesPerSecond),
        QStringLiteral("--print-commits"), QStringLiteral("--print-products") };
}

// The side files under a folder and its folders: the data folder, or the
// user's data folder that holds the second places.
QStringList SideFilesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator found(folder, { QStringLiteral("KestroData.pending*") }, QDir::Files,
        QDirIterator::Subdirectories);
    while (found.hasNext())
        files << found.next();
    return files;
}

bool Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(WaitMs) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Writes until the disk takes no more.
void Fill(const QString& path)
{
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly))
        return;
    const QByteArray block(64 * 1024, 'x');
    while (filler.write(block) == block.size() && filler.flush()) { }
}

} // namespace

// The demo host on a small disk of its own that fills up while it counts:
// what the file cannot take goes to the second place in the user's data
// folder, and the next start writes it back. The pieces in the file are
// compared with the pieces of every product the demos reported counting.
class TestFullDiskDurability : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void cleanup();
    void closingOnFullDiskLosesNoPiece();

private:
    std::unique_ptr<DemoProcess> StartDemo(int seed);

    QTemporaryDir dir;
    QString disk;
    QString home;
    bool mounted = false;
};

void TestFullDiskDurability::cleanup()
{
    if (mounted)
        Run(QStringLiteral("umount"), { disk });
    mounted = false;
}

std::unique_ptr<DemoProcess> TestFullDiskDurability::StartDemo(int seed)
{
    auto demo = std::make_unique<DemoProcess>(DemoArguments(disk, seed));
    demo->setEnvironment(QStringLiteral("XDG_DATA_HOME"), home);
    demo->setEnvironment(QStringLiteral("KESTRO_BUSY_TIMEOUT_MS"), QStringLiteral("20"));
    demo->setEnvironment(QStringLiteral("KESTRO_RETRY_INTERVAL_MS"), QStringLiteral("200"));
    return demo->start() ? std::move(demo) : nullptr;
}

void TestFullDiskDurability::closingOnFullDiskLosesNoPiece()
{
    QVERIFY(dir.isValid());
    disk = dir.path() + QStringLiteral("/disk");
    home = dir.path() + QStringLiteral("/home");
    QVERIFY(QDir().mkpath(disk));
    if (::geteuid() != 0
        || !Run(QStringLiteral("mount"),
            { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), DiskSize,
                QStringLiteral("tmpfs"), disk }))
        QSKIP("A small disk of its own needs root and a mount of tmpfs.");
    mounted = true;

    const std::unique_ptr<DemoProcess> first = StartDemo(1);
    QVERIFY(first);
    QVERIFY2(first->waitForCommits(4, WaitMs), qPrintable(first->errorOutput()));
    Fill(disk + QStringLiteral("/filler"));
    QVERIFY2(first->waitForErrorText(QStringLiteral("待写批次改存到") + home, WaitMs),
        qPrintable(first->errorOutput()));
    QVERIFY(first->waitForProducts(first->products() + 2 * CyclesPerSecond, WaitMs));
    first->sendSignal(SIGTERM);
    QVERIFY(first->waitForExit(WaitMs));
    QCOMPARE(first->exitCode(), 0);
    QVERIFY2(first->errorOutput().contains(QStringLiteral("已保存到") + home),
        qPrintable(first->errorOutput()));
    QVERIFY(!SideFilesUnder(home).isEmpty());
    QCOMPARE(SideFilesUnder(disk), QStringList());

    // An older version's temporary, left empty.
    QVERIFY(QFile::remove(disk + QStringLiteral("/filler")));
    QFile temporary(disk + QStringLiteral("/KestroData.pending.tmp"));
    QVERIFY(temporary.open(QIODevice::WriteOnly));
    temporary.close();

    const std::unique_ptr<DemoProcess> next = StartDemo(2);
    QVERIFY(next);
    QTRY_COMPARE_WITH_TIMEOUT(SideFilesUnder(home), QStringList(), WaitMs);
    QVERIFY2(
        next->waitForCommits(next->commits().size() + 2, WaitMs), qPrintable(next->errorOutput()));
    next->sendSignal(SIGTERM);
    QVERIFY(next->waitForExit(WaitMs));
    QCOMPARE(next->exitCode(), 0);
    QCOMPARE(SideFilesUnder(disk), QStringList());

    const StoreFileSnapshot file(disk);
    QVERIFY2(file.error().isEmpty(), qPrintable(file.error()));
    QCOMPARE(file.integrity(), QStringLiteral("ok"));
    QList<ReportedCommit> commits = first->commits();
    commits << next->commits();
    const QStringList mismatches = file.Mismatches(commits);
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join('\n')));
    const qint64 reported = first->pieces() + next->pieces();
    qInfo().noquote()
        << QStringLiteral("%1 pieces reported, %2 in the file").arg(reported).arg(file.pieces());
    QCOMPARE(file.pieces(), reported);
}

KESTRO_TEST_GUILESS_MAIN(TestFullDiskDurability)
#include "tst_fulldiskdurability.moc"
