#include "DemoProcess.h"
#include "MessageGuard.h"
#include "StoreFileSnapshot.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Far longer than the test, so the run's figures wait in one pending batch.
constexpr int BatchIntervalMs = 600000;
constexpr int WaitMs = 60000;
// The panel's trace right before it counts a product into the batch.
const QString ProductTrace = QStringLiteral("结果给运控：");
// The traces are long; the reason for a bad exit is at the end.
constexpr int ErrorTailLength = 3000;

} // namespace

class TestDemoShutdown : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void signalWritesPendingBatch_data();
    void signalWritesPendingBatch();
};

void TestDemoShutdown::signalWritesPendingBatch_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestDemoShutdown::signalWritesPendingBatch()
{
    QFETCH(int, signalNumber);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DemoProcess demo({ QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--batch-interval"),
                         QString::number(BatchIntervalMs), QStringLiteral("--rate"),
                         QStringLiteral("50"), QStringLiteral("--print-commits") },
        true);
    QVERIFY(demo.start());
    QVERIFY2(demo.waitForErrorText(ProductTrace, WaitMs),
        qPrintable(demo.errorOutput().right(ErrorTailLength)));
    // Without this check, the commits found after the exit could have come from the interval and
    // not from the shutdown.
    QVERIFY(demo.commits().isEmpty());

    demo.sendSignal(signalNumber);
    QVERIFY(demo.waitForExit(WaitMs));
    // A process that dies of the signal reports a crash exit here, so this proves that the signal
    // was handled.
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QVERIFY2(demo.exitCode() == 0, qPrintable(demo.errorOutput().right(ErrorTailLength)));

    const QList<ReportedCommit> commits = demo.commits();
    // The pending batch gives two commits, matching the one statistics row and one item row
    // checked below.
    QCOMPARE(commits.size(), 2);
    const StoreFileSnapshot file(dir.path());
    QVERIFY2(file.error().isEmpty(), qPrintable(file.error()));
    QCOMPARE(file.integrity(), QStringLiteral("ok"));
    QCOMPARE(file.statsRowCount(), 1);
    QCOMPARE(file.itemRowCount(), 1);
    QCOMPARE(file.Mismatches(commits), QStringList());
    // toInt() gives 0 for a word that is no number, so an unreadable payload fails as well.
    for (const ReportedCommit& commit : commits) {
        if (commit.table == QLatin1String("TBL_STATS"))
            QVERIFY2(commit.payload.section(' ', 0, 0).toInt() > 0, qPrintable(commit.payload));
    }
}

KESTRO_TEST_GUILESS_MAIN(TestDemoShutdown)
#include "tst_demoshutdown.moc"
