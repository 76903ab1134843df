#include "JournalFiles.h"
#include "MessageGuard.h"
#include "WholeFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cstring>

namespace JournalFiles = kestro::JournalFiles;
namespace WholeFile = kestro::WholeFile;

namespace {

// In SQLite's WAL index, native order: nBackfill, and nBackfillAttempted,
// which a checkpoint sets before it writes and nBackfill after.
constexpr qint64 BackfillOffset = 96;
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

// A file shorter than its header says is a copy in progress, unless SQLite
// itself may leave it so: a checkpoint writing it grows it page by page
// behind a header that already counts the pages, and one a reader held back
// copies a snapshot's pages without the length its header gives. The store
// must neither wait for those nor take their WAL for an old file's.
class tst_WholeFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void shortFileIsACopyUnlessSqliteLeftItShort_data();
    void shortFileIsACopyUnlessSqliteLeftItShort();
};

void tst_WholeFile::shortFileIsACopyUnlessSqliteLeftItShort_data()
{
    QTest::addColumn<int>("missingPages");
    QTest::addColumn<qint64>("indexWord");
    QTest::addColumn<bool>("bySqlite");
    QTest::newRow("whole, every frame in the file") << 0 << qint64(-1) << false;
    QTest::newRow("short, a checkpoint writing") << 2 << AttemptedOffset << true;
    QTest::newRow("a page short, frames not all in the file") << 1 << BackfillOffset << true;
    QTest::newRow("far short, frames not all in the file: a copy") << 30 << BackfillOffset << false;
    QTest::newRow("short, every frame in the file: a copy") << 2 << qint64(-1) << false;
}

void tst_WholeFile::shortFileIsACopyUnlessSqliteLeftItShort()
{
    QFETCH(int, missingPages);
    QFETCH(qint64, indexWord);
    QFETCH(bool, bySqlite);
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
    if (missingPages > 0) {
        // The file as a checkpoint or a copy leaves it for a moment: its
        // header counts pages the file does not hold yet.
        QFile file(path);
        QVERIFY(file.resize(file.size() - missingPages * 4096));
    }
    // A checkpoint writing has attempted more than it has written; one that
    // a reader held back has written what it attempted, not every frame.
    if (indexWord == AttemptedOffset)
        QVERIFY(WriteIndexWord(shm, AttemptedOffset, 1000));
    if (indexWord == BackfillOffset)
        QVERIFY(WriteIndexWord(shm, BackfillOffset, 1) && WriteIndexWord(shm, AttemptedOffset, 1));
    QCOMPARE(WholeFile::ShortBySqlite(path, missingPages), bySqlite);
    QCOMPARE(WholeFile::Shortfall(path).isEmpty(), missingPages == 0 || bySqlite);
    sqlite3_close(db);
}

KESTRO_TEST_GUILESS_MAIN(tst_WholeFile)
#include "tst_wholefile.moc"
