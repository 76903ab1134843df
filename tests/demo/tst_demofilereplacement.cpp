#include "CheckpointLock.h"
#include "DemoProcess.h"
#include "MessageGuard.h"
#include "StoreFileSnapshot.h"
#include "StoreTestDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <unistd.h>

namespace {

// Short windows at a brisk line rate: the store opens, writes and
// checkpoints all the time, so a replacement lands inside those as well as
// between them.
constexpr int BatchIntervalMs = 50;
constexpr int CyclesPerSecond = 100;
constexpr int WaitMs = 30000;
// Room for cp to take a while: the backup is this much larger than its rows.
constexpr int PaddingBytes = 32 << 20;
// What the test writes of a copy before it holds it: a few pages of many.
constexpr int HeldBytes = 64 << 10;
const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

QStringList DemoArguments(const QString& dataDir)
{
    return { QStringLiteral("--data-dir"), dataDir, QStringLiteral("--seed"), QStringLiteral("11"),
        QStringLiteral("--batch-interval"), QString::number(BatchIntervalMs),
        QStringLiteral("--rate"), QString::number(CyclesPerSecond),
        QStringLiteral("--print-commits") };
}

std::unique_ptr<DemoProcess> StartDemo(const QString& dataDir)
{
    auto demo = std::make_unique<DemoProcess>(DemoArguments(dataDir));
    demo->setEnvironment(QStringLiteral("KESTRO_BUSY_TIMEOUT_MS"), QStringLiteral("20"));
    demo->setEnvironment(QStringLiteral("KESTRO_RETRY_INTERVAL_MS"), QStringLiteral("20"));
    return demo->start() ? std::move(demo) : nullptr;
}

QString Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(WaitMs))
        return program + QStringLiteral(" did not finish");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAllStandardError());
    return QString();
}

// Waits until a batch the store took in after the moment is reported
// committed: one the store could only have written after the change.
bool WaitForCommitAfter(DemoProcess& demo, const QDateTime& moment, ReportedCommit* commit)
{
    const QString after = moment.toString(TimeFormat);
    for (;;) {
        for (const ReportedCommit& reported : demo.commits()) {
            if (reported.key > after) {
                *commit = reported;
                return true;
            }
        }
        if (!demo.waitForCommits(demo.commits().size() + 1, WaitMs))
            return false;
    }
}

// Ends the demo and returns what it said.
QString Ended(DemoProcess& demo)
{
    demo.sendSignal(SIGTERM);
    demo.waitForExit(WaitMs);
    return demo.errorOutput();
}

// Whether the file at the path holds the commit, read by a connection that
// never writes, so it cannot checkpoint a WAL into the file.
bool Holds(const QString& path, const ReportedCommit& commit)
{
    StoreTestDatabase db(path, StoreTestDatabase::Mode::ReadOnly);
    return db.Rows(QStringLiteral("SELECT count(*) FROM %1 WHERE time='%2'")
                       .arg(commit.table, commit.key))
        == QVector<QVariantList> { { 1 } };
}

// The reported commits in none of the files.
QStringList Lost(const QList<ReportedCommit>& commits, const StoreFileSnapshot& file,
    const QList<std::shared_ptr<StoreFileSnapshot>>& others)
{
    QStringList lost;
    for (const ReportedCommit& commit : commits) {
        bool found = file.Holds(commit);
        for (const auto& other : others)
            found = found || other->Holds(commit);
        if (!found)
            lost << commit.table + ' ' + commit.key;
    }
    return lost;
}

} // namespace

// A backup put over the file while the demo writes: renamed over it (mv), or
// copied over it in place (cp truncates, then writes; the store waits while
// the copy is held half-way). After each change
// every batch the store takes in goes into the file at the path, no row of
// the backup is lost, and no reported commit is lost unless it went into the
// file before that file was moved away.
class TestDemoFileReplacement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void backupOverTheFileWhileWriting_data();
    void backupOverTheFileWhileWriting();

private:
    // A consistent copy of the file as it is now, at BackupPath().
    void TakeBackup(bool pad);
    // Writes a part of the backup over the file and waits for the store to
    // say it waits for the rest, then writes the rest.
    void CopyHeldHalfWay(DemoProcess& demo);
    // The old file's WAL the store kept aside, if it held frames, goes
    // beside the old file's second name.
    void KeepReplacedWal(const QString& oldDir);
    QString DbPath() const { return dir->path() + "/data/KestroData.db"; }
    QString BackupPath() const { return dir->path() + "/backup/KestroData.db"; }

    std::unique_ptr<QTemporaryDir> dir;
    // Copies held half-way so far, each logged once.
    int held = 0;
};

void TestDemoFileReplacement::TakeBackup(bool pad)
{
    QFile::remove(BackupPath());
    {
        StoreTestDatabase db(DbPath(), StoreTestDatabase::Mode::ReadOnly);
        QCOMPARE(db.Exec(QStringLiteral("VACUUM INTO '%1'").arg(BackupPath())), QString());
    }
    // As a copy of the store's file is: in WAL mode.
    StoreTestDatabase db(BackupPath());
    QCOMPARE(db.Rows("PRAGMA journal_mode=WAL"), QVector<QVariantList> { { "wal" } });
    if (!pad)
        return;
    QCOMPARE(db.Exec("CREATE TABLE IF NOT EXISTS TEST_PADDING(b)"), QString());
    QCOMPARE(db.Exec("INSERT INTO TEST_PADDING SELECT zeroblob(?) WHERE NOT EXISTS "
                     "(SELECT 1 FROM TEST_PADDING)",
                 { PaddingBytes }),
        QString());
}

void TestDemoFileReplacement::KeepReplacedWal(const QString& oldDir)
{
    const QDir data(dir->path() + "/data");
    const QStringList kept = data.entryList({ "KestroData.db.replaced-*-wal" });
    QVERIFY(kept.size() <= 1);
    if (!kept.isEmpty())
        QVERIFY(QFile::rename(data.filePath(kept.first()), oldDir + "/KestroData.db-wal"));
}

// cp reads the backup from a pipe, so the test holds the copy where it
// likes: cp truncates the file and writes what the pipe gives it.
// cp takes no lock: a checkpoint already writing when cp truncates the file
// puts pages of the old content among the copy's first pages, which nothing
// can tell from the copy's own afterwards. The copy begins under SQLite's
// checkpoint lock, held until the store says it waits, so it meets no
// checkpoint; commits go on meanwhile.
void TestDemoFileReplacement::CopyHeldHalfWay(DemoProcess& demo)
{
    QFile backup(BackupPath());
    QVERIFY(backup.open(QIODevice::ReadOnly));
    const QByteArray bytes = backup.readAll();
    QVERIFY(bytes.size() > 4 * HeldBytes);
    CheckpointLock checkpoints(DbPath() + "-shm");
    QVERIFY(checkpoints.Held());
    QProcess cp;
    cp.start("cp", { "/dev/stdin", DbPath() });
    QVERIFY(cp.waitForStarted(WaitMs));
    cp.write(bytes.left(HeldBytes));
    QVERIFY(cp.waitForBytesWritten(WaitMs));
    const bool waited = demo.waitForErrorText(QStringLiteral("正在被复制或不完整"), WaitMs, ++held);
    if (!waited) {
        cp.kill();
        cp.waitForFinished(WaitMs);
    }
    QVERIFY2(waited, qPrintable(demo.errorOutput()));
    checkpoints.Release();
    QVERIFY(QFileInfo(DbPath()).size() < bytes.size());
    cp.write(bytes.mid(HeldBytes));
    cp.closeWriteChannel();
    QVERIFY(cp.waitForFinished(WaitMs));
    QCOMPARE(cp.exitCode(), 0);
    QCOMPARE(QFileInfo(DbPath()).size(), qint64(bytes.size()));
}

void TestDemoFileReplacement::backupOverTheFileWhileWriting_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("moments");
    QTest::newRow("renamed over it with mv") << "mv" << 30;
    QTest::newRow("copied over it with cp, held half-way") << "cp" << 12;
}

void TestDemoFileReplacement::backupOverTheFileWhileWriting()
{
    QFETCH(QString, change);
    QFETCH(int, moments);
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    held = 0;
    QVERIFY(QDir().mkpath(dir->path() + "/data"));
    QVERIFY(QDir().mkpath(dir->path() + "/backup"));
    std::unique_ptr<DemoProcess> demo = StartDemo(dir->path() + "/data");
    QVERIFY(demo);
    QList<std::shared_ptr<StoreFileSnapshot>> backups;
    QList<std::shared_ptr<StoreFileSnapshot>> unlinked;
    QDateTime lastChange;
    for (int moment = 0; moment < moments; ++moment) {
        // A varying number of commits between two changes.
        QVERIFY2(demo->waitForCommits(demo->commits().size() + 1 + moment % 3, WaitMs),
            qPrintable(demo->errorOutput()));
        TakeBackup(change != "mv");
        if (QTest::currentTestFailed())
            return;
        backups << std::make_shared<StoreFileSnapshot>(dir->path() + "/backup");
        QCOMPARE(backups.last()->error(), QString());
        if (change == "mv") {
            // The old file stays reachable under a second name, to be read at the end.
            const QString old = dir->path() + QStringLiteral("/old-%1").arg(moment);
            QVERIFY(QDir().mkpath(old));
            QCOMPARE(::link(QFile::encodeName(DbPath()).constData(),
                         QFile::encodeName(old + "/KestroData.db").constData()),
                0);
            QCOMPARE(Run("mv", { BackupPath(), DbPath() }), QString());
        } else {
            CopyHeldHalfWay(*demo);
            if (QTest::currentTestFailed())
                return;
        }
        lastChange = QDateTime::currentDateTime();
        ReportedCommit after;
        if (!WaitForCommitAfter(*demo, lastChange, &after))
            QFAIL(qPrintable(QStringLiteral("no commit after change %1; the demo said:\n%2")
                                 .arg(moment)
                                 .arg(Ended(*demo))));
        QVERIFY2(Holds(DbPath(), after),
            qPrintable(QStringLiteral("change %1: %2 %3 is not in the file at the path")
                           .arg(moment)
                           .arg(after.table, after.key)));
        if (change == "mv")
            KeepReplacedWal(dir->path() + QStringLiteral("/old-%1").arg(moment));
    }
    demo->sendSignal(SIGTERM);
    QVERIFY(demo->waitForExit(WaitMs));
    QCOMPARE(demo->exitCode(), 0);

    const StoreFileSnapshot file(dir->path() + "/data");
    QCOMPARE(file.error(), QString());
    QCOMPARE(file.integrity(), QString("ok"));
    for (int moment = 0; moment < backups.size(); ++moment)
        QVERIFY2(file.Mismatches(backups.at(moment)->Rows()).isEmpty(),
            qPrintable(QStringLiteral("rows of backup %1 lost: ").arg(moment)
                + file.Mismatches(backups.at(moment)->Rows()).join(", ")));
    const QList<ReportedCommit> commits = demo->commits();
    QList<ReportedCommit> sinceLastChange;
    for (const ReportedCommit& commit : commits) {
        if (commit.key > lastChange.toString(TimeFormat))
            sinceLastChange << commit;
    }
    QVERIFY(!sinceLastChange.isEmpty());
    QCOMPARE(file.Mismatches(sinceLastChange), QStringList());
    if (change == "mv") {
        for (int moment = 0; moment < moments; ++moment)
            unlinked << std::make_shared<StoreFileSnapshot>(
                dir->path() + QStringLiteral("/old-%1").arg(moment));
        QCOMPARE(Lost(commits, file, unlinked), QStringList());
    }

    // The next start keeps the file as it is: nothing set aside, no row gone.
    demo = StartDemo(dir->path() + "/data");
    QVERIFY(demo);
    QVERIFY2(demo->waitForCommits(2, WaitMs), qPrintable(demo->errorOutput()));
    demo->sendSignal(SIGTERM);
    QVERIFY(demo->waitForExit(WaitMs));
    QCOMPARE(QDir(dir->path() + "/data").entryList({ "KestroData.db.unusable-*" }), QStringList());
    const StoreFileSnapshot restarted(dir->path() + "/data");
    QCOMPARE(restarted.integrity(), QString("ok"));
    QCOMPARE(restarted.Mismatches(file.Rows()), QStringList());
}

KESTRO_TEST_GUILESS_MAIN(TestDemoFileReplacement)
#include "tst_demofilereplacement.moc"
