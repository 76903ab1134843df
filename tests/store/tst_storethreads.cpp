#include "KestroDatas.h"
#include "MessageGuard.h"
#include "StoreTestDatabase.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// The store thread may be held up for long on a busy machine.
constexpr int WaitMs = 60000;

const QString Start = QStringLiteral("2024-03-05 00:00:00");
const QString End = QStringLiteral("2024-03-06 00:00:00");
const QDateTime Noon = QDateTime::fromString("2024-03-05 12:00:00.000", "yyyy-MM-dd hh:mm:ss.zzz");

// The lines logged while it lives, with the thread each came from.
class ThreadLog {
public:
    ThreadLog()
    {
        Lines().clear();
        previous = qInstallMessageHandler(&ThreadLog::Handle);
    }
    ~ThreadLog() { qInstallMessageHandler(previous); }

    struct Line {
        QString text;
        QThread* thread;
    };
    static QList<Line>& Lines()
    {
        static QList<Line> lines;
        return lines;
    }

private:
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        Lines().append({ text, QThread::currentThread() });
    }
    QtMessageHandler previous;
};

} // namespace

// Which thread runs what: the database is touched only on the store thread,
// and a request never waits for it on the GUI thread.
class TestStoreThreads : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void writesRunOnTheStoreThread();
    void connectionBelongsToTheStoreThread();
    void buildingAStoreTouchesNoFileOnTheGuiThread();
    void findDoesNotWaitForABusyWorker();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

void TestStoreThreads::initTestCase()
{
    MessageGuard::install();
}

// The worker's clock keys every row: it runs where the write runs.
void TestStoreThreads::writesRunOnTheStoreThread()
{
    std::atomic<QThread*> keyedOn { nullptr };
    KestroDatas store(dir->path(), [&keyedOn] {
        keyedOn = QThread::currentThread();
        return Noon;
    });
    store.SetBatchInterval(0);
    QSignalSpy written(&store, &KestroDatas::Signal_AddProduct);
    store.AddProduct(10, 1, 9, {});
    QVERIFY(written.wait(WaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(keyedOn.load() != nullptr, WaitMs);
    QVERIFY(keyedOn.load() != QThread::currentThread());
}

// Qt refuses a connection to any thread but the one that registered it.
void TestStoreThreads::connectionBelongsToTheStoreThread()
{
    const QStringList before = QSqlDatabase::connectionNames();
    KestroDatas store(dir->path());
    QTRY_COMPARE_WITH_TIMEOUT(QSqlDatabase::connectionNames().size(), before.size() + 1, WaitMs);
    QString name;
    for (const QString& connection : QSqlDatabase::connectionNames()) {
        if (!before.contains(connection))
            name = connection;
    }
    MessageGuard::expect(QtWarningMsg, QRegularExpression("does not belong to the calling thread"));
    QVERIFY(!QSqlDatabase::database(name, false).isValid());
}

// A folder that cannot hold the file is found on the store thread: building
// the store (and a panel with it) returns without touching the file.
void TestStoreThreads::buildingAStoreTouchesNoFileOnTheGuiThread()
{
    ThreadLog log;
    {
        KestroDatas store(dir->path() + "/missing");
        QTRY_VERIFY_WITH_TIMEOUT(!ThreadLog::Lines().isEmpty(), WaitMs);
    }
    QVERIFY(!ThreadLog::Lines().isEmpty());
    for (const ThreadLog::Line& line : ThreadLog::Lines())
        QVERIFY2(line.thread != QThread::currentThread(), qPrintable(line.text));
}

// Find is a queued request: while the worker is held in a write, the GUI
// thread's call returns at once and the answer follows.
void TestStoreThreads::findDoesNotWaitForABusyWorker()
{
    QSemaphore entered;
    QSemaphore gate;
    std::atomic<bool> gateTimedOut { false };
    KestroDatas store(dir->path(), [&] {
        entered.release();
        gateTimedOut = !gate.tryAcquire(1, WaitMs);
        return Noon;
    });
    store.SetBatchInterval(0);
    QSignalSpy found(&store, &KestroDatas::Signal_FindResult);
    store.AddProduct(10, 1, 9, {});
    QTRY_COMPARE_WITH_TIMEOUT(entered.available(), 1, WaitMs);
    store.FindData(Start, End, QString());
    gate.release();
    QVERIFY(found.wait(WaitMs));
    QVERIFY(!gateTimedOut);
    QCOMPARE(found.at(0).at(0).value<HistoryProDatasMap>().value(QString())->pageTotalCount, 10);
}

KESTRO_TEST_GUILESS_MAIN(TestStoreThreads)
#include "tst_storethreads.moc"
