/*
 * Logs lines of known type and text from the test thread, from a second thread and from the
 * destructor, with or without a MessageGuard::expect before them. What the process prints and
 * returns is then matched by the rows in tst_messageguard, so function names and texts must stay
 * in step with those rows.
 */
#include "MessageGuard.h"

#include <QApplication>
#include <QRegularExpression>
#include <QThread>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

void logOnAnotherThread(void (*log)())
{
    // Waiting for the thread keeps the calling test function running until the line is logged.
    std::unique_ptr<QThread> thread(QThread::create(log));
    thread->start();
    thread->wait();
}

} // namespace

// Run by tst_messageguard one function at a time; most functions here fail on
// purpose, to show that the guard fails them.
class MessageGuardProbe : public QObject {
    Q_OBJECT

public:
    ~MessageGuardProbe() override
    {
        // Only lineWhileDestroyed sets this, so the destructor stays quiet in other runs.
        if (warnOnDestruction)
            qWarning("probe: while the test object is destroyed");
    }

private slots:
    void initTestCase()
    {
        // Unset and empty both install the guard.
        if (qEnvironmentVariableIsEmpty("MESSAGEGUARD_PROBE_NO_INSTALL"))
            MessageGuard::install();
    }
    void quiet() { }
    void unexpectedWarning() { qWarning("probe: unexpected warning"); }
    void unexpectedCritical() { qCritical("probe: unexpected critical"); }
    void unexpectedWarningOnAnotherThread()
    {
        logOnAnotherThread([] { qWarning("probe: from another thread"); });
    }
    void unmetExpectation() { MessageGuard::expect(QtWarningMsg, "probe: never logged"); }
    void expectationUsedOnce()
    {
        MessageGuard::expect(QtWarningMsg, "probe: twice");
        qWarning("probe: twice");
        // The line before used up the single expectation, so this equal one is unexpected.
        qWarning("probe: twice");
    }
    void expectationOfOtherType()
    {
        MessageGuard::expect(QtWarningMsg, "probe: critical, not warning");
        qCritical("probe: critical, not warning");
    }
    // Run after unmetExpectation, whose expected text this repeats without expecting it itself.
    void lineExpectedEarlier() { qWarning("probe: never logged"); }
    void expectedLinesSilenced()
    {
        MessageGuard::expect(QtWarningMsg, "probe: expected text 中文");
        MessageGuard::expect(QtCriticalMsg, QRegularExpression("^probe: pattern \\d+$"));
        MessageGuard::expect(QtCriticalMsg, "probe: expected from another thread");
        MessageGuard::expect(QtInfoMsg, "probe: expected info");
        qWarning() << "probe: expected text 中文";
        qCritical("probe: pattern 42");
        logOnAnotherThread([] { qCritical("probe: expected from another thread"); });
        qInfo("probe: expected info");
    }
    void offscreenNotices()
    {
        QWidget window;
        window.show();
        window.raise();
        window.lower();
    }
    void lineWhileDestroyed() { warnOnDestruction = true; }

private:
    bool warnOnDestruction = false;
};

KESTRO_TEST_MAIN(MessageGuardProbe)
#include "MessageGuardProbe.moc"
