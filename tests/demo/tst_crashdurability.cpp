#include "DemoProcess.h"
#include "MessageGuard.h"
#include "StoreFileSnapshot.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Fixed, so that a failing kill moment comes back on the next run.
constexpr quint32 TestSeed = 20261222;
constexpr int Kills = 20;
// Short windows at a brisk line rate keep the writer busy, so kills land
// inside writes as well as between them.
constexpr int BatchIntervalMs = 20;
constexpr int CyclesPerSecond = 100;
constexpr int MaxCommitsBeforeKill = 6;
constexpr int MaxKillDelayMs = 50;
constexpr int WaitMs = 60000;

QStringList DemoArguments(const QString& dataDir, quint32 lineSeed)
{
    return { QStringLiteral("--data-dir"), dataDir, QStringLiteral("--seed"),
        QString::number(lineSeed), QStringLiteral("--batch-interval"),
        QString::number(BatchIntervalMs), QStringLiteral("--rate"),
        QString::number(CyclesPerSecond), QStringLiteral("--print-commits") };
}

bool KeysDistinct(const QList<ReportedCommit>& commits)
{
    QSet<QString> keys;
    for (const ReportedCommit& commit : commits)
        keys.insert(commit.table + ' ' + commit.key);
    return keys.size() == commits.size();
}

} // namespace

class TestCrashDurability : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void killedHostKeepsEveryReportedBatch();
};

// Each round kills a running demo with SIGKILL at a seeded moment and starts
// the next one on the same folder; the file must stay sound, hold every batch
// any run reported and keep growing.
void TestCrashDurability::killedHostKeepsEveryReportedBatch()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QRandomGenerator random(TestSeed);
    QList<ReportedCommit> reported;
    int rowsBefore = 0;
    for (int round = 0; round < Kills; ++round) {
        const int commitsBeforeKill = 1 + int(random.bounded(MaxCommitsBeforeKill));
        const int delayMs = int(random.bounded(MaxKillDelayMs));
        const QString moment = QStringLiteral("kill %1 of %2, after %3 commits and %4 ms: ")
                                   .arg(round + 1)
                                   .arg(Kills)
                                   .arg(commitsBeforeKill)
                                   .arg(delayMs);

        DemoProcess demo(DemoArguments(dir.path(), random.generate()));
        QVERIFY2(demo.start(), qPrintable(moment + QStringLiteral("the demo did not start")));
        QVERIFY2(demo.waitForCommits(commitsBeforeKill, WaitMs),
            qPrintable(
                moment + QStringLiteral("too few commits; the demo said:\n") + demo.errorOutput()));
        QTest::qWait(delayMs);
        demo.kill();
        QVERIFY(demo.waitForExit(WaitMs));
        QCOMPARE(demo.exitStatus(), QProcess::CrashExit);
        QCOMPARE(demo.strayLines(), QStringList());
        const QList<ReportedCommit> commits = demo.commits();
        reported << commits;
        QVERIFY2(KeysDistinct(reported), qPrintable(moment + QStringLiteral("a key came twice")));

        const StoreFileSnapshot file(dir.path());
        QVERIFY2(file.error().isEmpty(), qPrintable(moment + file.error()));
        QCOMPARE(file.integrity(), QStringLiteral("ok"));
        const QStringList mismatches = file.Mismatches(reported);
        QVERIFY2(mismatches.isEmpty(), qPrintable(moment + mismatches.join('\n')));
        QVERIFY2(file.rowCount() >= rowsBefore + commits.size(),
            qPrintable(moment
                + QStringLiteral("%1 rows, %2 before and %3 new commits")
                      .arg(file.rowCount())
                      .arg(rowsBefore)
                      .arg(commits.size())));
        rowsBefore = file.rowCount();
    }
}

KESTRO_TEST_GUILESS_MAIN(TestCrashDurability)
#include "tst_crashdurability.moc"
