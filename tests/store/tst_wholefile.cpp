#include "JournalFiles.h"
#include "MessageGuard.h"
#include "WholeFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cstring>

namespace {

// nBackfillAttempted in SQLite's WAL index, native order: a checkpoint sets
// it before it writes and nBackfill after.
constexpr qint64 AttemptedOffset = 128;

bool Run(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool WriteIndexWord(const QString& shm, qint64 offset, quint32 value)
{
    QFile file(shm);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(offset))
        return false;
    char bytes[sizeof(value)];
    std::memcpy(bytes, &value, sizeof(value));
    return file.write(bytes, sizeof(bytes)) == qint64(sizeof(bytes));
}

} // namespace

// A file shorter than its header says is a copy in progress, unless another
// connection's checkpoint is writing it: that grows the file page by page
// behind a header that already counts the pages, and the store must neither
// wait for it nor take its WAL for the old file's.
class tst_WholeFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void shortFileIsACopyUnlessACheckpointWritesIt_data();
    void shortFileIsACopyUnlessACheckpointWritesIt();
};

void tst_WholeFile::shortFileIsACopyUnlessACheckpointWritesIt_data()
{
    QTest::addColumn<bool>("checkpointing");
    QTest::addColumn<bool>("copy");
    QTest::newRow("whole, no checkpoint") << false << false;
    QTest::newRow("short, checkpoint writing") << true << false;
    QTest::newRow("short, no checkpoint") << false << true;
}

void tst_WholeFile::shortFileIsACopyUnlessACheckpointWritesIt()
{
    QFETCH(bool, checkpointing);
    QFETCH(bool, copy);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("KestroData.db"));
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    QVERIFY(Run(db, "PRAGMA journal_mode=WAL"));
    QVERIFY(Run(db, "PRAGMA wal_autocheckpoint=0"));
    QVERIFY(Run(db, "CREATE TABLE t(x BLOB)"));
    QVERIFY(Run(db,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<40) "
        "INSERT INTO t SELECT randomblob(3000) FROM n"));
    QVERIFY(Run(db, "PRAGMA wal_checkpoint(PASSIVE)"));
    QVERIFY(WholeFile::Shortfall(path).isEmpty());

    const QString shm = JournalFiles::Shm(path);
    QVERIFY(QFile::exists(shm));
    if (checkpointing || copy) {
        // The file as a checkpoint or a copy leaves it for a moment: its
        // header counts pages the file does not hold yet.
        QFile file(path);
        QVERIFY(file.resize(file.size() - 2 * 4096));
    }
    if (checkpointing)
        QVERIFY(WriteIndexWord(shm, AttemptedOffset, 1000));
    QCOMPARE(WholeFile::CheckpointRunning(path), checkpointing);
    QCOMPARE(WholeFile::Shortfall(path).isEmpty(), !copy);
    sqlite3_close(db);
}

KESTRO_TEST_GUILESS_MAIN(tst_WholeFile)
#include "tst_wholefile.moc"
