/*
 * Routes each logged line through one shared Guard that holds the declared expectations and the
 * failures still to be reported. beginRun() installs a handler for the time around Qt Test's run,
 * install() then puts a second one above Qt Test's own, and endRun() restores the first and
 * settles the exit status, so the three must come in that order. Within the run a line is checked
 * against the expectations, passed down to Qt Test, and then either fails the current function or
 * waits in a list. That list is tried again on later lines and printed by endRun() if anything is
 * left.
 */
#include "MessageGuard.h"

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// What Qt's offscreen platform logs when a window asks for something it cannot
// do; Qt's own notices, not faults of the code under test.
const QStringList OffscreenNotices = {
    QStringLiteral("This plugin does not support propagateSizeHints()"),
    QStringLiteral("This plugin does not support raise()"),
    QStringLiteral("This plugin does not support lower()"),
    QStringLiteral("This plugin does not support setParent!"),
    QStringLiteral("This plugin does not support setting window opacity"),
    QStringLiteral("This plugin does not support setting window masks"),
    QStringLiteral("This plugin does not support grabbing the keyboard"),
    QStringLiteral("This plugin does not support grabbing the mouse"),
};

// Debug and info lines pass freely. A notice is excused only when the whole text is equal, so the
// same words with anything added count as unexpected.
bool isUnexpected(QtMsgType type, const QString& message)
{
    return (type == QtWarningMsg || type == QtCriticalMsg) && !OffscreenNotices.contains(message);
}

// Callers check isUnexpected() first, so a type other than warning can only be critical here.
QString describe(QtMsgType type, const QString& message)
{
    const QString kind
        = type == QtWarningMsg ? QStringLiteral("warning") : QStringLiteral("critical");
    return QStringLiteral("Unexpected %1: %2").arg(kind, message);
}

// Names the running test function and data row; empty between functions.
QByteArray currentTestFunction()
{
    const char* function = QTest::currentTestFunction();
    if (!function)
        return {};
    // The data row is part of the name, as in "load(empty)", or "load()" without a row, so
    // expectations of one row are not mistaken for those of the next.
    return QByteArray(function) + '(' + QByteArray(QTest::currentDataTag()) + ')';
}

// Before the application object exists this is false, which sends failures to the waiting list
// instead of to Qt Test.
bool onTestThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// With these options Qt Test prints its lists and runs no initTestCase(), so a missing install()
// must not count as a failure.
bool onlyListsTests(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-functions") || !std::strcmp(argv[i], "-datatags"))
            return true;
    }
    return false;
}

// Matches as Qt Test's ignore list does: same type, and the exact text or the pattern.
struct Expectation {
    QtMsgType type;
    bool exact;
    QString text;
    QRegularExpression pattern;
    QByteArray testFunction;

    bool matches(QtMsgType lineType, const QString& line) const
    {
        if (lineType != type)
            return false;
        // The pattern is not anchored, so a match anywhere in the line is enough.
        return exact ? line == text : pattern.match(line).hasMatch();
    }
};

// Lines may come from any thread; Qt Test may only be failed on the test
// thread inside a test function, so other failures wait in `pending`.
class Guard {
public:
    static Guard& instance()
    {
        static Guard guard;
        return guard;
    }

    void beginRun(const char* name)
    {
        // Holding the lock while swapping makes a line from another thread wait until outerHandler
        // is set, since the new handler calls it at once.
        QMutexLocker lock(&mutex);
        testName = QString::fromLatin1(name);
        outerHandler = qInstallMessageHandler(&Guard::handleOutsideRun);
    }

    void install()
    {
        QMutexLocker lock(&mutex);
        const QtMessageHandler below = qInstallMessageHandler(&Guard::handleInRun);
        // On a second call the handler below is this guard itself; storing it would make
        // handleInRun() call itself without end.
        if (below != &Guard::handleInRun)
            testLibHandler = below;
        installed = true;
    }

    // Qt Test keeps a twin of each expectation: it silences the line we pass
    // on and fails the function whose expected line never came.
    void expect(QtMsgType type, const char* text)
    {
        QMutexLocker lock(&mutex);
        dropStale();
        expected.append({ type, true, QString::fromLocal8Bit(text), {}, currentTestFunction() });
        QTest::ignoreMessage(type, text);
    }

    void expect(QtMsgType type, const QRegularExpression& pattern)
    {
        QMutexLocker lock(&mutex);
        dropStale();
        expected.append({ type, false, {}, pattern, currentTestFunction() });
        QTest::ignoreMessage(type, pattern);
    }

    int endRun(int status, int argc, char** argv)
    {
        QMutexLocker lock(&mutex);
        // The old handler returns first, so lines logged from here on no longer reach the guard.
        qInstallMessageHandler(outerHandler);
        if (!installed && !onlyListsTests(argc, argv))
            pending.append(QStringLiteral("%1 never called MessageGuard::install() in "
                                          "initTestCase(): no line was checked")
                               .arg(testName));
        for (const QString& failure : qAsConst(pending))
            std::fprintf(stdout, "FAIL!  : %s\n", qPrintable(failure));
        std::fflush(stdout);
        // A failing status from Qt Test is kept and waiting failures only turn a zero into 1:
        // status 0 with two waiting gives 1, status 3 stays 3.
        return pending.isEmpty() || status != 0 ? status : 1;
    }

private:
    static void handleInRun(
        QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        Guard& guard = instance();
        QMutexLocker lock(&guard.mutex);
        const bool wasExpected = guard.consume(type, message);
        guard.testLibHandler(type, context, message);
        if (!wasExpected && isUnexpected(type, message))
            guard.fail(describe(type, message), context);
        // Each line logged on the test thread is also a chance to report what other threads left
        // waiting.
        guard.failPending();
    }

    static void handleOutsideRun(
        QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        Guard& guard = instance();
        QMutexLocker lock(&guard.mutex);
        guard.outerHandler(type, context, message);
        if (isUnexpected(type, message))
            guard.pending.append(QStringLiteral("%1 outside the test functions of %2")
                                     .arg(describe(type, message), guard.testName));
    }

    // Qt Test forgets the expectations of a data row when the row ends.
    void dropStale()
    {
        const QByteArray now = currentTestFunction();
        expected.erase(std::remove_if(expected.begin(), expected.end(),
                           [&](const Expectation& e) { return e.testFunction != now; }),
            expected.end());
    }

    bool consume(QtMsgType type, const QString& message)
    {
        dropStale();
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            // Only the first match is used up, so a line expected twice has to be declared twice.
            if (it->matches(type, message)) {
                expected.erase(it);
                return true;
            }
        }
        return false;
    }

    void fail(const QString& what, const QMessageLogContext& context)
    {
        const QByteArray function = currentTestFunction();
        if (onTestThread() && !function.isEmpty()) {
            QTest::qFail(
                qPrintable(what), context.file ? context.file : "Unknown File", context.line);
            return;
        }
        const QString thread = onTestThread() ? QString() : QStringLiteral("on another thread ");
        const QString during = function.isEmpty()
            ? QStringLiteral(" between test functions")
            : QStringLiteral("::") + QString::fromUtf8(function);
        // Reads for example "Unexpected warning: x (on another thread in TestLoad::load())".
        // Passing all arguments in one call keeps a "%2" inside the logged text from being
        // replaced.
        pending.append(QStringLiteral("%1 (%2in %3%4)").arg(what, thread, testName, during));
        // The queued call runs on the application's thread once it handles events, so a failure
        // from a worker can still reach the running function.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { instance().failPending(); }, Qt::QueuedConnection);
    }

    void failPending()
    {
        QMutexLocker lock(&mutex);
        // Returning keeps the list intact for a later try.
        if (pending.isEmpty() || !onTestThread() || currentTestFunction().isEmpty())
            return;
        for (const QString& what : qAsConst(pending))
            QTest::qFail(qPrintable(what), "Unknown File", 0);
        // Qt Test's status now counts these failures, so endRun() must not print them again.
        pending.clear();
    }

    // Recursive because handleInRun() calls failPending() with the lock held, and both take it.
    QRecursiveMutex mutex;
    QString testName;
    QtMessageHandler outerHandler = nullptr;
    QtMessageHandler testLibHandler = nullptr;
    QList<Expectation> expected;
    QStringList pending;
    bool installed = false;
};

} // namespace

namespace MessageGuard {

void install()
{
    Guard::instance().install();
}

void expect(QtMsgType type, const char* text)
{
    Guard::instance().expect(type, text);
}

void expect(QtMsgType type, const QRegularExpression& pattern)
{
    Guard::instance().expect(type, pattern);
}

void beginRun(const char* testName)
{
    Guard::instance().beginRun(testName);
}

int endRun(int status, int argc, char** argv)
{
    return Guard::instance().endRun(status, argc, argv);
}

} // namespace MessageGuard
