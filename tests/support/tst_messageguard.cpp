/*
 * Each data row names the probe functions to run, whether the probe installs the guard, whether
 * the run should pass, and a text that must or must not appear in the output. The failures have to
 * happen in another process, because a line that the guard fails there would otherwise fail this
 * test itself. This test only reads the result, so its rows depend on the exact wording of the
 * guard's messages.
 */
#include "MessageGuard.h"

#include <QProcess>
#include <QtTest>

// Runs the probe's functions in a child process, as CTest would, and checks
// its exit code and what it printed.
class TestMessageGuard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void probe_data();
    void probe();
};

void TestMessageGuard::probe_data()
{
    QTest::addColumn<QStringList>("functions");
    QTest::addColumn<bool>("install");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("hidden");

    // Start of a failure that is reported against a named test function; rows add the function and
    // the message to it.
    const QString fail = QStringLiteral("FAIL!  : MessageGuardProbe::");
    QTest::newRow("nothing logged") << QStringList { "quiet" } << true << true << ""
                                    << "FAIL!";
    QTest::newRow("unexpected warning")
        << QStringList { "unexpectedWarning" } << true << false
        << fail + "unexpectedWarning() Unexpected warning: probe: unexpected warning"
        << "";
    QTest::newRow("unexpected critical")
        << QStringList { "unexpectedCritical" } << true << false
        << fail + "unexpectedCritical() Unexpected critical: probe: unexpected critical"
        << "";
    // The line comes from a thread that runs no test function, so the expected text names the
    // function during which it was logged.
    QTest::newRow("unexpected warning on another thread")
        << QStringList { "unexpectedWarningOnAnotherThread" } << true << false
        << "Unexpected warning: probe: from another thread (on another thread in "
           "MessageGuardProbe::unexpectedWarningOnAnotherThread())"
        << "";
    QTest::newRow("expectation not met") << QStringList { "unmetExpectation" } << true << false
                                         << "Did not receive message: \"probe: never logged\""
                                         << "";
    QTest::newRow("expectation used once")
        << QStringList { "expectationUsedOnce" } << true << false
        << fail + "expectationUsedOnce() Unexpected warning: probe: twice"
        << "";
    QTest::newRow("expectation of another type")
        << QStringList { "expectationOfOtherType" } << true << false
        << fail + "expectationOfOtherType() Unexpected critical: probe: critical, not warning"
        << "";
    // Both functions run in one process in this order: the first leaves its expectation for
    // "probe: never logged" unmet, and the second logs exactly that text. Had the expectation
    // lived on, the second would not be reported.
    QTest::newRow("expectation ends with its function")
        << QStringList { "unmetExpectation", "lineExpectedEarlier" } << true << false
        << fail + "lineExpectedEarlier() Unexpected warning: probe: never logged"
        << "";
    // All four expected lines start with "probe: ", so one of them reaching the output is enough
    // to fail the row.
    QTest::newRow("expected lines silenced")
        << QStringList { "expectedLinesSilenced" } << true << true << ""
        << "probe: ";
    // The notice has to be in the output while the run still passes: it is let through, not
    // silenced.
    QTest::newRow("offscreen notices allowed") << QStringList { "offscreenNotices" } << true << true
                                               << "This plugin does not support raise()"
                                               << "FAIL!";
    // No test function is running any more, so the failure carries the class name instead of a
    // function.
    QTest::newRow("line while the test object is destroyed")
        << QStringList { "lineWhileDestroyed" } << true << false
        << "FAIL!  : Unexpected warning: probe: while the test object is destroyed outside the "
           "test functions of MessageGuardProbe"
        << "";
    // Even a function that logs nothing must fail when the guard is missing.
    QTest::newRow("guard never installed")
        << QStringList { "quiet" } << false << false
        << "FAIL!  : MessageGuardProbe never called MessageGuard::install() in initTestCase()"
        << "";
}

void TestMessageGuard::probe()
{
    QFETCH(QStringList, functions);
    QFETCH(bool, install);
    QFETCH(bool, passes);
    QFETCH(QString, shown);
    QFETCH(QString, hidden);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A value inherited from the caller's environment would keep the guard out of rows that want
    // it installed.
    env.remove(QStringLiteral("MESSAGEGUARD_PROBE_NO_INSTALL"));
    if (!install)
        env.insert(QStringLiteral("MESSAGEGUARD_PROBE_NO_INSTALL"), QStringLiteral("1"));
    QProcess probe;
    probe.setProcessEnvironment(env);
    // Test results and logged lines may go to different streams; merged, one readAll returns both.
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(PROBE_FILE), functions);
    // Also false when the probe could not be started, in which case errorString gives the reason.
    QVERIFY2(probe.waitForFinished(60000), qPrintable(probe.errorString()));
    const QString output = QString::fromUtf8(probe.readAll());

    // After a crash the exit code means nothing, so this is checked before the code is used.
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    // In the sanitizer build a report would end the probe with a failing code too.
    QVERIFY2(
        !output.contains("Sanitizer") && !output.contains("runtime error:"), qPrintable(output));
    QVERIFY2((probe.exitCode() == 0) == passes, qPrintable(output));
    QVERIFY2(output.contains(shown), qPrintable(output));
    // Every output contains the empty text, so without this condition a row that hides nothing
    // would fail.
    if (!hidden.isEmpty())
        QVERIFY2(!output.contains(hidden), qPrintable(output));
}

KESTRO_TEST_GUILESS_MAIN(TestMessageGuard)
#include "tst_messageguard.moc"
