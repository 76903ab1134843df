#include "JournalFiles.h"
#include "MessageGuard.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace JournalFiles = kestro::JournalFiles;

namespace {

// Enough calls to meet a journal going away between the looks at it, which
// takes a few microseconds.
constexpr int Calls = 20000;

} // namespace

class tst_JournalFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void journalTakenAwayMeanwhileIsNoObstacle_data();
    void journalTakenAwayMeanwhileIsNoObstacle();
};

void tst_JournalFiles::journalTakenAwayMeanwhileIsNoObstacle_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("WAL") << "-wal";
    QTest::newRow("index") << "-shm";
}

// Stores opening one file together: the last connection of another one to
// close removes the journal files while this one looks at them.
void tst_JournalFiles::journalTakenAwayMeanwhileIsNoObstacle()
{
    QFETCH(QString, suffix);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("KestroData.db");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString journal = path + suffix;
    std::atomic<bool> stop { false };
    std::unique_ptr<QThread> closing(QThread::create([&stop, journal] {
        while (!stop) {
            QFile made(journal);
            if (made.open(QIODevice::WriteOnly))
                made.close();
            QFile::remove(journal);
        }
    }));
    closing->start();
    QString problem;
    for (int call = 0; call < Calls && problem.isEmpty(); ++call)
        problem = JournalFiles::MakeWritableLikeFile(path);
    stop = true;
    QVERIFY(closing->wait(60000));
    QCOMPARE(problem, QString());
}

KESTRO_TEST_GUILESS_MAIN(tst_JournalFiles)
#include "tst_journalfiles.moc"
