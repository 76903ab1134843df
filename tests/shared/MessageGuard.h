#pragma once

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>
#include <QtGlobal>
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#endif

// Fails a test on every warning or critical line it did not expect. Qt 5.15's
// QTest::ignoreMessage only works inside Qt Test's own handler, which this
// guard sits on top of, so tests declare the lines they expect here instead:
// MessageGuard::expect has the meaning of QTest::ignoreMessage.
namespace MessageGuard {

// Puts the guard on top of Qt Test's handler. Call it first in initTestCase();
// a run whose tests never call it fails.
void install();

// The next line of this type with exactly this text (or matching the pattern)
// belongs to the current test function: it is silenced, and the function fails
// if it has not come by its end. Each expectation is used once.
void expect(QtMsgType type, const char* text);
void expect(QtMsgType type, const QRegularExpression& pattern);

// For the main macros: also guard the lines logged around Qt Test's run, and
// fail the exit code for unexpected lines no test function could be failed for.
void beginRun(const char* testName);
int endRun(int status, int argc, char** argv);

template <class TestObject> int exec(int argc, char** argv)
{
    beginRun(TestObject::staticMetaObject.className());
    int status = 0;
    {
        // Destroyed inside the guarded run, so its destructor's lines count too.
        TestObject test;
        status = QTest::qExec(&test, argc, argv);
    }
    return endRun(status, argc, argv);
}

} // namespace MessageGuard

#define KESTRO_TEST_MAIN_BODY(Application, TestObject)                                             \
    QTest::Internal::callInitMain<TestObject>();                                                   \
    Application app(argc, argv);                                                                   \
    app.setAttribute(Qt::AA_Use96Dpi, true);                                                       \
    QTEST_SET_MAIN_SOURCE_PATH                                                                     \
    return MessageGuard::exec<TestObject>(argc, argv);

// Replace QTEST_MAIN and QTEST_GUILESS_MAIN.
#define KESTRO_TEST_MAIN(TestObject)                                                               \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        KESTRO_TEST_MAIN_BODY(QApplication, TestObject)                                            \
    }
#define KESTRO_TEST_GUILESS_MAIN(TestObject)                                                       \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        KESTRO_TEST_MAIN_BODY(QCoreApplication, TestObject)                                        \
    }
