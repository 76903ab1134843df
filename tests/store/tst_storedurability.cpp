#include "BatchWriter.h"
#include "FileCalls.h"
#include "HourlySums.h"
#include "KestroDatas.h"
#include "KestroDatasWork.h"
#include "MessageGuard.h"
#include "PendingFile.h"
#include "SideJournal.h"
#include "SpareFolder.h"
#include "StopToken.h"
#include "StoreConnection.h"
#include "StoreFileCheck.h"
#include "StoreTestDatabase.h"
#include "StoreWriteLock.h"
#include "VerifiedRecord.h"
#include "WriteQueue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <limits>
#include <memory>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using kestro::FileCalls;
using kestro::PendingBatch;
using kestro::PendingFile;
using kestro::SideJournal;
using kestro::SpareFolder;
using kestro::StopToken;
using kestro::StoreConnection;
using kestro::StoreTable;
using kestro::WriteQueue;
namespace HourlySums = kestro::HourlySums;
namespace StoreFileCheck = kestro::StoreFileCheck;
namespace VerifiedRecord = kestro::VerifiedRecord;

using ResultMap = QMap<QString, std::shared_ptr<HistoryProDatas>>;
using Rows = QVector<QVariantList>;

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
const QString Start = QStringLiteral("2024-03-05 00:00:00");
const QString End = QStringLiteral("2024-03-06 00:00:00");
const QString Hour = QStringLiteral("2024-03-05 08");
// Short enough that a test never waits long for a lock it holds itself.
constexpr int ShortWaitMs = 50;
constexpr int ShortRetryMs = 10;
// How long a test waits for an event of another thread, busy cores and all.
constexpr int DeadlineMs = 60000;

// A check that never ends on its own: SQLite's quick check of a big file on a
// cold disk, drawn out.
const QString EndlessCheck
    = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT "
                     "'ok' FROM n WHERE i = 0");

QDateTime At(const QString& text)
{
    return QDateTime::fromString(text, TimeFormat);
}

QString CamText(int total, int ng, int ok)
{
    return QStringLiteral(R"([{"camID":0,"camNGCount":%1,"camOKCount":%2,"camTotalCount":%3}])")
        .arg(ng)
        .arg(ok)
        .arg(total);
}

QString InsertFailure(const QString& table, const QString& error)
{
    const QString statement
        = InsertStatement(table == "TBL_STATS" ? StoreTable::Stats : StoreTable::Items);
    return QStringLiteral("%1 数据库语句%2执行失败! %3").arg(table, statement, error);
}

const QString CreateStats
    = QStringLiteral("CREATE TABLE TBL_STATS(time VARCHAR(64) PRIMARY KEY,pageTotalCount "
                     "INTEGER,pageNGCount INTEGER,pageOKCount INTEGER,prjName "
                     "VARCHAR(128),camData TEXT,detectItem TEXT)");
const QString CreateItem = QStringLiteral(
    "CREATE TABLE TBL_ITEM(time VARCHAR(64) PRIMARY KEY,prjName VARCHAR(128),detectItem TEXT)");

const QString Locked = QStringLiteral("database is locked Unable to fetch row");

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

// Side file lines as the store writes them, for model "M".
QByteArray Line(const QJsonObject& line)
{
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray StatsLine(const QString& time, int total, int ng, int ok, const QString& camData)
{
    return Line({ { "table", "TBL_STATS" }, { "time", time }, { "prjName", "M" },
        { "pageTotalCount", total }, { "pageNGCount", ng }, { "pageOKCount", ok },
        { "camData", camData } });
}

QByteArray ItemLine(const QString& time, const QString& detectItem)
{
    return Line({ { "table", "TBL_ITEM" }, { "time", time }, { "prjName", "M" },
        { "detectItem", detectItem } });
}

QList<QJsonObject> JsonLines(const QString& path)
{
    QList<QJsonObject> lines;
    for (const QByteArray& line : ReadAll(path).split('\n')) {
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

// The last waiting count the worker reported; -1 before any report.
int LastWaiting(const QSignalSpy& spy)
{
    return spy.isEmpty() ? -1 : spy.last().at(0).toInt();
}

// A model's total in a find result; -1 when the model is missing.
qint64 TotalOf(const ResultMap& found, const QString& model)
{
    const std::shared_ptr<HistoryProDatas> datas = found.value(model);
    return datas ? datas->pageTotalCount : -1;
}

QString Escaped(const QString& text)
{
    return QRegularExpression::escape(text);
}

// The paths of a folder's files whose names match the pattern.
QStringList FilesIn(const QString& folder, const QString& pattern)
{
    QStringList paths;
    for (const QString& name : QDir(folder).entryList({ pattern }, QDir::Files))
        paths << folder + "/" + name;
    return paths;
}

// A pattern of the side files a store makes of its own in the folder.
QString OwnSidePatternIn(const QString& folder)
{
    return Escaped(folder + "/KestroData.pending-") + "\\d+-[0-9a-f]{8}";
}

// Closes the worker past its deadline: what waits goes to the side file at once.
void StopNow(KestroDatasWork& worker)
{
    auto stop = std::make_shared<StopToken>();
    stop->StopBy(StopToken::Now());
    worker.SetStopToken(stop);
}

// Rows, first and last key the sums hold for Hour, over all models.
struct HourTotals {
    qint64 rows = 0;
    QString first;
    QString last;
    bool operator==(const HourTotals& other) const
    {
        return rows == other.rows && first == other.first && last == other.last;
    }
};

HourTotals SumsOf(StoreTestDatabase& db, StoreTable table)
{
    const Rows sums = db.Rows(
        QStringLiteral("SELECT sum(rows),min(firstTime),max(lastTime) FROM %1 WHERE hour='%2'")
            .arg(HourlySums::SpanTable(table), Hour));
    if (sums.size() != 1)
        return HourTotals { -1, QString(), QString() };
    if (sums.at(0).at(0).isNull())
        return HourTotals();
    return HourTotals { sums.at(0).at(0).toLongLong(), sums.at(0).at(1).toString(),
        sums.at(0).at(2).toString() };
}

using WriteLock = StoreWriteLock;

// Records the side files' calls in order, by file name, and the log lines
// said meanwhile (see RecordedLog).
class RecordingCalls : public FileCalls {
public:
    QStringList events;
    // Runs right before a side file is removed.
    std::function<void(const QString& path)> beforeRemove;

    int Open(const QString& path, int flags) override
    {
        const int fd = FileCalls::Open(path, flags);
        names[fd] = QFileInfo(path).fileName();
        events << "open " + names[fd];
        return fd;
    }
    bool Write(int fd, const QByteArray& bytes) override
    {
        events << "write " + names.value(fd);
        return FileCalls::Write(fd, bytes);
    }
    bool Read(int fd, QByteArray* bytes) override
    {
        events << "read " + names.value(fd);
        return FileCalls::Read(fd, bytes);
    }
    bool Sync(int fd) override
    {
        events << "fsync " + names.value(fd);
        return FileCalls::Sync(fd);
    }
    bool SyncFolder(const QString& folder) override
    {
        events << "fsync folder";
        return FileCalls::SyncFolder(folder);
    }
    bool Remove(const QString& path) override
    {
        if (beforeRemove)
            beforeRemove(path);
        events << "unlink " + QFileInfo(path).fileName();
        return FileCalls::Remove(path);
    }

private:
    QHash<int, QString> names;
};

// A data folder that cannot take side files, as a full or read-only disk:
// calls on paths inside it fail with the given errno, which root cannot
// step around as it steps around file modes.
class FailingCalls : public FileCalls {
public:
    QString folder;
    int error = ENOSPC;
    bool failing = false;
    // A failing write writes half of its bytes first, as a full disk may.
    bool tear = false;
    bool failCreate = false;
    bool failRemove = false;

    int Open(const QString& path, int flags) override
    {
        if (failing && failCreate && Inside(path) && (flags & O_CREAT))
            return Fail(-1);
        const int fd = FileCalls::Open(path, flags);
        paths[fd] = path;
        return fd;
    }
    bool Write(int fd, const QByteArray& bytes) override
    {
        if (!failing || !Inside(paths.value(fd)))
            return FileCalls::Write(fd, bytes);
        if (tear)
            FileCalls::Write(fd, bytes.left(bytes.size() / 2));
        return Fail(false);
    }
    bool Remove(const QString& path) override
    {
        return failing && failRemove && Inside(path) ? Fail(false) : FileCalls::Remove(path);
    }

private:
    bool Inside(const QString& path) const { return path.startsWith(folder + '/'); }
    template <typename T> T Fail(T result)
    {
        errno = error;
        return result;
    }
    QHash<int, QString> paths;
};

// While it lives, every log line also goes into the recording, between the
// calls, and on to the message guard.
class RecordedLog {
public:
    explicit RecordedLog(RecordingCalls* calls)
    {
        recording = calls;
        previous = qInstallMessageHandler(&RecordedLog::Handle);
    }
    ~RecordedLog()
    {
        qInstallMessageHandler(previous);
        recording = nullptr;
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        recording->events << "log " + text;
        previous(type, context, text);
    }
    static RecordingCalls* recording;
    static QtMessageHandler previous;
};

RecordingCalls* RecordedLog::recording = nullptr;
QtMessageHandler RecordedLog::previous = nullptr;

} // namespace

// What the store keeps when the file will not take a batch: locks, unwritable
// files, closing mid-lock, broken files and side files, on real SQLite files
// with connections of the test's own.
class tst_StoreDurability : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lockedFileKeepsBatchesInOrder();
    void openReaderDoesNotHoldUpWrite();
    void readerAtStartDoesNotKeepFileOutOfWal();
    void readerPastTheWaitOnRollbackFile();
    void unwritableFileKeepsBatches_data();
    void unwritableFileKeepsBatches();
    void closingDuringLockKeepsBatchesInSideFile();
    void unusableFileIsSetAside_data();
    void unusableFileIsSetAside();
    void closingDuringStartCheckCutsItShort();
    void findIsAnsweredDuringBackgroundCheck();
    void brokenBigFileIsSetAsideOnceChecked();
    void onlyUnvouchedFileIsQuickChecked_data();
    void onlyUnvouchedFileIsQuickChecked();
    void queueDropsOldestPastOneDay();
    void unwritableSideFileLogsCounts_data();
    void unwritableSideFileLogsCounts();
    void unusableFolderMovesSideFile_data();
    void unusableFolderMovesSideFile();
    void secondPlaceOfAnotherDatabaseIsLeft();
    void legacyTemporaryIsRemoved_data();
    void legacyTemporaryIsRemoved();
    void replaySkipsForeignLinesAndStoredBatches();
    void unreadableSideFileIsKept_data();
    void unreadableSideFileIsKept();
    void countsRoundTripExactly_data();
    void countsRoundTripExactly();
    void sideFileKeepsCountsAndUnreadableLines_data();
    void sideFileKeepsCountsAndUnreadableLines();
    void batchIsInSideFileFromFirstFailure();
    void batchIsInSideFileBeforeTheLockIsWaitedFor();
    void clearDuringLockRunsOnceTheFileIsFree();
    void storesOnOneFolderKeepTheirOwnSideFiles();
    void sideFileSyncedBeforeSavedLine();
    void sideFileRemovedOnlyAfterReplayCommits();
    void emptyTaskNameIsEmptyText_data();
    void emptyTaskNameIsEmptyText();
    void writeQueueSignalReportsWaitingAndError();

private:
    QString Folder() const { return dir->path() + "/store"; }
    QString DbPath() const { return Folder() + "/KestroData.db"; }
    // The side file of an older version, shared by every store on the folder.
    QString SidePath() const { return Folder() + "/KestroData.pending"; }
    // A store's own side files.
    QStringList OwnSideFiles() const { return FilesIn(Folder(), "KestroData.pending-*"); }
    QString OwnSidePattern() const { return OwnSidePatternIn(Folder()); }
    QStringList SetAsideFiles() const
    {
        return FilesIn(Folder(), "KestroData.pending.unreadable-*");
    }
    // The second place of the database's side files, in the test's own home.
    QString Spare() const { return SpareFolder(Folder()).Path(); }
    QStringList SpareSideFiles() const { return FilesIn(Spare(), "KestroData.pending-*"); }
    QString SpareSidePattern() const { return OwnSidePatternIn(Spare()); }
    // Points the second place at a file, where no folder can be made.
    void BlockSpare();
    // The close's critical lines for batches no side file took, as they describe themselves.
    void ExpectUnsaved(const QStringList& batches) const;
    std::unique_ptr<KestroDatasWork> MakeWorker(std::shared_ptr<FileCalls> calls = nullptr);
    void AddStats(KestroDatasWork& worker, const QString& time, int total, int ng, int ok);
    void AddItem(KestroDatasWork& worker, const QString& time, const QString& text);
    ResultMap Find(KestroDatasWork& worker);
    // Waits until a store's worker has started: its first answer comes after.
    bool WaitStarted(KestroDatas& store);
    // A store whose products are keyed at the time and flushed at once.
    std::unique_ptr<KestroDatas> MakeStore(const QString& time);
    // The file's product rows, time and pieces, read beside the store.
    Rows StoredProducts() const;

    std::unique_ptr<QTemporaryDir> dir;
    QDateTime now;
};

void tst_StoreDurability::initTestCase()
{
    MessageGuard::install();
    qRegisterMetaType<std::shared_ptr<HistoryProItems>>("std::shared_ptr<HistoryProItems>");
    qRegisterMetaType<std::shared_ptr<HistoryProDatas>>("std::shared_ptr<HistoryProDatas>");
    qRegisterMetaType<ResultMap>("QMap<QString,std::shared_ptr<HistoryProDatas> >");
}

void tst_StoreDurability::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir(dir->path()).mkdir("store"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir->path() + "/home"));
    now = At("2024-03-05 08:00:00.000");
}

void tst_StoreDurability::cleanup()
{
    StoreFileCheck::SetCheckSeam({});
    // A failed test may leave the folder unwritable or replaced.
    QFile::setPermissions(
        Folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    dir.reset();
}

void tst_StoreDurability::BlockSpare()
{
    QVERIFY(WriteFile(dir->path() + "/home", "not a folder"));
}

void tst_StoreDurability::ExpectUnsaved(const QStringList& batches) const
{
    MessageGuard::expect(QtCriticalMsg,
        QRegularExpression("^无法保存未写入的批次到" + OwnSidePattern() + "，以下批次未能保存：$"));
    for (const QString& batch : batches)
        MessageGuard::expect(QtCriticalMsg, qPrintable(batch));
}

std::unique_ptr<KestroDatasWork> tst_StoreDurability::MakeWorker(std::shared_ptr<FileCalls> calls)
{
    auto worker = std::make_unique<KestroDatasWork>(Folder());
    if (calls)
        worker->SetFileCalls(std::move(calls));
    worker->SetClock([this] { return now; });
    worker->SetBusyTimeout(ShortWaitMs);
    worker->SetRetryInterval(ShortRetryMs);
    worker->Start();
    return worker;
}

void tst_StoreDurability::AddStats(
    KestroDatasWork& worker, const QString& time, int total, int ng, int ok)
{
    now = At(time);
    worker.Slot_AddProduct("M", total, ng, ok, CamText(total, ng, ok));
}

void tst_StoreDurability::AddItem(KestroDatasWork& worker, const QString& time, const QString& text)
{
    now = At(time);
    worker.Slot_AddDetectItem("M", text);
}

ResultMap tst_StoreDurability::Find(KestroDatasWork& worker)
{
    QSignalSpy spy(&worker, &KestroDatasWork::Signal_FindResult);
    worker.Slot_FindData(Start, End, "");
    return spy.count() == 1 ? spy.at(0).at(0).value<ResultMap>() : ResultMap { { "<none>", {} } };
}

bool tst_StoreDurability::WaitStarted(KestroDatas& store)
{
    QSignalSpy found(&store, &KestroDatas::Signal_FindResult);
    store.FindData(Start, End, "");
    return found.wait();
}

std::unique_ptr<KestroDatas> tst_StoreDurability::MakeStore(const QString& time)
{
    auto store = std::make_unique<KestroDatas>(Folder(), [time] { return At(time); });
    store->SetCloseBudget(20000);
    store->SetBatchInterval(ShortRetryMs);
    store->SetTaskName("M");
    return store;
}

Rows tst_StoreDurability::StoredProducts() const
{
    StoreTestDatabase db(DbPath(), StoreTestDatabase::Mode::ReadOnly);
    return db.Rows("SELECT time, pageTotalCount FROM TBL_STATS ORDER BY time");
}

// Batches written while another program holds the write lock longer than the
// worker waits go in once it lets go, in order and under the keys they were
// flushed with, and their hourly sums with them.
void tst_StoreDurability::lockedFileKeepsBatchesInOrder()
{
    auto worker = MakeWorker();
    QSignalSpy queue(worker.get(), &KestroDatasWork::Signal_WriteQueueChanged);
    AddStats(*worker, "2024-03-05 08:00:00.000", 1, 0, 1);
    {
        WriteLock lock(DbPath());
        QCOMPARE(lock.Error(), QString());
        MessageGuard::expect(QtCriticalMsg, qPrintable(InsertFailure("TBL_STATS", Locked)));
        AddStats(*worker, "2024-03-05 08:00:04.000", 2, 1, 1);
        AddItem(*worker, "2024-03-05 08:00:04.000", "during the lock");
        AddStats(*worker, "2024-03-05 08:00:08.000", 4, 0, 4);
        QCOMPARE(LastWaiting(queue), 3);
        // A batch stamped at the retry would show this time.
        now = At("2024-03-05 08:59:59.999");
    }
    QTRY_COMPARE(LastWaiting(queue), 0);

    StoreTestDatabase db(DbPath());
    const Rows stats { { "2024-03-05 08:00:00.000", 1 }, { "2024-03-05 08:00:04.000", 2 },
        { "2024-03-05 08:00:08.000", 4 } };
    QCOMPARE(db.Rows("SELECT time, pageTotalCount FROM TBL_STATS ORDER BY rowid"), stats);
    const Rows items { { "2024-03-05 08:00:04.000", "during the lock" } };
    QCOMPARE(db.Rows("SELECT time, detectItem FROM TBL_ITEM ORDER BY rowid"), items);
    QCOMPARE(SumsOf(db, StoreTable::Stats),
        (HourTotals { 3, "2024-03-05 08:00:00.000", "2024-03-05 08:00:08.000" }));
    QCOMPARE(SumsOf(db, StoreTable::Items),
        (HourTotals { 1, "2024-03-05 08:00:04.000", "2024-03-05 08:00:04.000" }));
}

// In WAL mode a reader's open transaction does not stop the writer.
void tst_StoreDurability::openReaderDoesNotHoldUpWrite()
{
    auto worker = MakeWorker();
    QSignalSpy queue(worker.get(), &KestroDatasWork::Signal_WriteQueueChanged);
    AddStats(*worker, "2024-03-05 08:00:00.000", 1, 0, 1);
    StoreTestDatabase reader(DbPath());
    QCOMPARE(reader.Rows("PRAGMA journal_mode"), Rows { { "wal" } });
    QCOMPARE(reader.Exec("BEGIN"), QString());
    QCOMPARE(reader.Rows("SELECT count(*) FROM TBL_STATS"), Rows { { 1 } });

    AddStats(*worker, "2024-03-05 08:00:04.000", 2, 0, 2);
    AddItem(*worker, "2024-03-05 08:00:04.000", "while read");
    QCOMPARE(queue.count(), 0);
    {
        StoreTestDatabase other(DbPath());
        QCOMPARE(other.Rows("SELECT count(*) FROM TBL_STATS"), Rows { { 2 } });
        QCOMPARE(other.Rows("SELECT count(*) FROM TBL_ITEM"), Rows { { 1 } });
    }
    // The reader keeps the snapshot it began with.
    QCOMPARE(reader.Rows("SELECT count(*) FROM TBL_STATS"), Rows { { 1 } });
    QCOMPARE(reader.Exec("COMMIT"), QString());
}

// A file of an older store, in rollback mode, read by another program while
// the store starts, still goes over to WAL with the first write.
void tst_StoreDurability::readerAtStartDoesNotKeepFileOutOfWal()
{
    StoreTestDatabase reader(DbPath());
    QCOMPARE(reader.Exec(CreateStats), QString());
    QCOMPARE(reader.Exec(CreateItem), QString());
    QCOMPARE(reader.Exec("BEGIN"), QString());
    QCOMPARE(reader.Rows("SELECT count(*) FROM TBL_STATS"), Rows { { 0 } });
    auto worker = MakeWorker();
    QSignalSpy queue(worker.get(), &KestroDatasWork::Signal_WriteQueueChanged);
    QCOMPARE(reader.Exec("COMMIT"), QString());

    AddStats(*worker, "2024-03-05 08:00:00.000", 1, 0, 1);
    QCOMPARE(StoreTestDatabase(DbPath()).Rows("PRAGMA journal_mode"), Rows { { "wal" } });
    QCOMPARE(reader.Exec("BEGIN"), QString());
    QCOMPARE(reader.Rows("SELECT count(*) FROM TBL_STATS"), Rows { { 1 } });
    AddStats(*worker, "2024-03-05 08:00:04.000", 2, 0, 2);
    QCOMPARE(queue.count(), 0);
    QCOMPARE(reader.Exec("COMMIT"), QString());
    QCOMPARE(reader.Rows("SELECT time FROM TBL_STATS ORDER BY rowid"),
        (Rows { { "2024-03-05 08:00:00.000" }, { "2024-03-05 08:00:04.000" } }));
}

// A reader that keeps an older file in rollback mode past the wait holds the
// batch out at its commit: logged with SQLite's reason, it waits and goes in
// once the reader is done.
void tst_StoreDurability::readerPastTheWaitOnRollbackFile()
{
    StoreTestDatabase reader(DbPath());
    QCOMPARE(reader.Exec(CreateStats), QString());
    QCOMPARE(reader.Exec(CreateItem), QString());
    QCOMPARE(reader.Exec("BEGIN"), QString());
    QCOMPARE(reader.Rows("SELECT count(*) FROM TBL_STATS"), Rows { { 0 } });
    auto worker = MakeWorker();
    QSignalSpy queue(worker.get(), &KestroDatasWork::Signal_WriteQueueChanged);

    MessageGuard::expect(QtCriticalMsg, qPrintable(InsertFailure("TBL_STATS", Locked)));
    AddStats(*worker, "2024-03-05 08:00:00.000", 1, 0, 1);
    QCOMPARE(queue.count(), 1);
    QCOMPARE(queue.at(0), (QVariantList { 1, Locked }));
    QCOMPARE(reader.Exec("COMMIT"), QString());
    QTRY_COMPARE(LastWaiting(queue), 0);
    QCOMPARE(reader.Rows("SELECT time, pageTotalCount FROM TBL_STATS"),
        (Rows { { "2024-03-05 08:00:00.000", 1 } }));
    QCOMPARE(SumsOf(reader, StoreTable::Stats).rows, qint64(1));
}

void tst_StoreDurability::unwritableFileKeepsBatches_data()
{
    QTest::addColumn<bool>("byMode");
    QTest::newRow("folder replaced by a file") << false;
    QTest::newRow("read-only file and folder") << true;
}

// A batch the file cannot take, because the folder is gone or the file is
// read-only, goes in once the file can be written again, in order.
void tst_StoreDurability::unwritableFileKeepsBatches()
{
    QFETCH(bool, byMode);
    if (byMode && ::geteuid() == 0)
        QSKIP("File modes do not stop root; the folder variant covers this.");
    const QString away = dir->path() + "/away";
    {
        auto first = MakeWorker();
        AddStats(*first, "2024-03-05 08:00:00.000", 1, 0, 1);
    }
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (byMode) {
        QVERIFY(QFile::setPermissions(DbPath(), readOnly));
        QVERIFY(QFile::setPermissions(Folder(), readOnly | QFileDevice::ExeOwner));
        // Without a writable folder SQLite cannot read the WAL file's tables either.
        MessageGuard::expect(QtCriticalMsg, "TBL_STATS 数据库建表失败!");
    }
    auto worker = MakeWorker();
    QSignalSpy queue(worker.get(), &KestroDatasWork::Signal_WriteQueueChanged);
    if (byMode) {
        MessageGuard::expect(QtCriticalMsg,
            qPrintable(InsertFailure(
                "TBL_STATS", "attempt to write a readonly database Unable to fetch row")));
    } else {
        QVERIFY(QDir().rename(Folder(), away));
        QVERIFY(WriteFile(Folder(), "a file where the folder was"));
        const QString openFailure = "数据库打开失败，Error：unable to open database file Error "
                                    "opening database";
        MessageGuard::expect(
            QtCriticalMsg, qPrintable("KestroDatasWork::Slot_AddProduct " + openFailure));
        MessageGuard::expect(
            QtCriticalMsg, qPrintable("KestroDatasWork::Slot_AddDetectItem " + openFailure));
        // Nor can the side file be written where the folder was: it goes
        // to the second place.
        MessageGuard::expect(QtCriticalMsg,
            QRegularExpression("^无法写入待写批次文件" + OwnSidePattern()
                + "（Not a directory），待写批次改存到" + SpareSidePattern() + "。$"));
    }
    AddStats(*worker, "2024-03-05 08:00:04.000", 2, 1, 1);
    AddItem(*worker, "2024-03-05 08:00:04.000", "while unwritable");
    QCOMPARE(LastWaiting(queue), 2);
    QCOMPARE(SpareSideFiles().size(), byMode ? 0 : 1);
    // A batch stamped at the retry would show this time.
    now = At("2024-03-05 08:59:59.999");

    if (byMode) {
        QVERIFY(QFile::setPermissions(
            Folder(), readOnly | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(QFile::setPermissions(DbPath(), readOnly | QFileDevice::WriteOwner));
    } else {
        QVERIFY(QFile::remove(Folder()));
        QVERIFY(QDir().rename(away, Folder()));
    }
    QTRY_COMPARE(LastWaiting(queue), 0);
    QCOMPARE(SpareSideFiles(), QStringList());

    StoreTestDatabase db(DbPath());
    const Rows stats { { "2024-03-05 08:00:00.000", 1 }, { "2024-03-05 08:00:04.000", 2 } };
    QCOMPARE(db.Rows("SELECT time, pageTotalCount FROM TBL_STATS ORDER BY rowid"), stats);
    const Rows items { { "2024-03-05 08:00:04.000", "while unwritable" } };
    QCOMPARE(db.Rows("SELECT time, detectItem FROM TBL_ITEM ORDER BY rowid"), items);
    QCOMPARE(SumsOf(db, StoreTable::Stats).rows, qint64(2));
}

// Closing the panel while another program holds the lock returns within the
// close budget; what the file did not take waits in the side file, and the
// next store on the folder writes it and removes the side file.
void tst_StoreDurability::closingDuringLockKeepsBatchesInSideFile()
{
    const auto fixedClock = [] { return At("2024-03-05 08:00:04.000"); };
    {
        auto first = std::make_unique<KestroDatas>(Folder(), fixedClock);
        QVERIFY(WaitStarted(*first));
    }
    {
        WriteLock lock(DbPath());
        QCOMPARE(lock.Error(), QString());
        auto store = std::make_unique<KestroDatas>(Folder(), fixedClock);
        store->SetTaskName("M");
        store->AddProduct(20, 2, 18, { { 0, { { "camTotalCount", 20 } } } });
        store->AddDetectItems(1, { { "A", 3 } });

        MessageGuard::expect(QtCriticalMsg, qPrintable(InsertFailure("TBL_STATS", Locked)));
        MessageGuard::expect(QtWarningMsg,
            QRegularExpression(QString("^2个批次未能写入数据库，已保存到%1，下次启动时补写。$")
                                   .arg(OwnSidePattern())));
        QElapsedTimer closing;
        closing.start();
        store.reset();
        // A hang check, not a speed goal: far above the close budget, far
        // below the lock wait. The message guard fails the test on Qt's
        // complaint about a thread destroyed while running.
        QVERIFY2(closing.elapsed() < 3000, qPrintable(QString::number(closing.elapsed())));
    }
    const QStringList sideFiles = OwnSideFiles();
    QCOMPARE(sideFiles.size(), 1);
    const QList<QJsonObject> lines = JsonLines(sideFiles.first());
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0),
        (QJsonObject { { "table", "TBL_STATS" }, { "time", "2024-03-05 08:00:04.000" },
            { "prjName", "M" }, { "pageTotalCount", 20 }, { "pageNGCount", 2 },
            { "pageOKCount", 18 }, { "camData", R"([{"camID":0,"camTotalCount":20}])" } }));
    QCOMPARE(lines.at(1),
        (QJsonObject { { "table", "TBL_ITEM" }, { "time", "2024-03-05 08:00:04.000" },
            { "prjName", "M" }, { "detectItem", R"({"1":[{"name":"A","value":3}]})" } }));

    MessageGuard::expect(QtInfoMsg,
        qPrintable(QString("从%1补写上次关闭时未写入的2个批次。").arg(sideFiles.first())));
    auto next = std::make_unique<KestroDatas>(Folder());
    QVERIFY(WaitStarted(*next));
    QCOMPARE(OwnSideFiles(), QStringList());
    next.reset();
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT time, pageTotalCount, pageNGCount, pageOKCount, prjName FROM "
                     "TBL_STATS"),
        (Rows { { "2024-03-05 08:00:04.000", 20, 2, 18, "M" } }));
    QCOMPARE(db.Rows("SELECT time, prjName FROM TBL_ITEM"),
        (Rows { { "2024-03-05 08:00:04.000", "M" } }));
}

void tst_StoreDurability::unusableFileIsSetAside_data()
{
    // Raw bytes of the file; null for a SQLite file built by the statements.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<bool>("corrupt");
    // The reason logged, as a pattern; empty when the file is healed in place.
    QTest::addColumn<QString>("reason");
    // Pieces in the rows of a healed file.
    QTest::addColumn<qint64>("kept");

    const QString& stats = CreateStats;
    const QString& items = CreateItem;
    const QString row = "INSERT INTO TBL_STATS(time,pageTotalCount,prjName) VALUES('%1',7,'M')";
    const QString textRow = row.arg("2024-03-05 07:00:00.000");
    QTest::newRow("not SQLite") << QByteArray("Produktionsdaten, kein SQLite\n") << QStringList()
                                << false << Escaped("不是SQLite数据库") << qint64(0);
    QTest::newRow("TBL_STATS with other columns")
        << QByteArray()
        << QStringList { "CREATE TABLE TBL_STATS(time VARCHAR(64) PRIMARY KEY,pageTotalCount)",
               items, "INSERT INTO TBL_STATS VALUES('2024-03-05 07:00:00.000',7)" }
        << false << Escaped("表TBL_STATS缺少列pageNGCount") << qint64(0);
    QTest::newRow("TBL_ITEM without its payload")
        << QByteArray()
        << QStringList { stats, "CREATE TABLE TBL_ITEM(time VARCHAR(64) PRIMARY KEY,prjName)",
               textRow }
        << false << Escaped("表TBL_ITEM缺少列detectItem") << qint64(0);
    QTest::newRow("INTEGER PRIMARY KEY time")
        << QByteArray()
        << QStringList { QString(stats).replace("time VARCHAR(64)", "time INTEGER"), items,
               row.arg(1709625600) }
        << false << Escaped("表TBL_STATS的主键不是文本列time") << qint64(0);
    QTest::newRow("fails the quick check")
        << QByteArray() << QStringList { stats, items, textRow } << true
        << Escaped("完整性检查失败：") + "[^）]+" << qint64(0);
    const QString strictStats = "CREATE TABLE TBL_STATS(time TEXT PRIMARY KEY,pageTotalCount "
                                "INTEGER,pageNGCount INTEGER,pageOKCount INTEGER,prjName TEXT,"
                                "camData %1,detectItem TEXT) STRICT";
    const QString strictItems
        = "CREATE TABLE TBL_ITEM(time TEXT PRIMARY KEY,prjName TEXT,detectItem %1) STRICT";
    const auto refused
        = [](const QString& table) { return Escaped(QString("表%1无法写入：").arg(table)) + ".+"; };
    QTest::newRow("STRICT TBL_STATS with an INTEGER camData")
        << QByteArray() << QStringList { strictStats.arg("INTEGER"), items, textRow } << false
        << refused("TBL_STATS") << qint64(0);
    QTest::newRow("STRICT TBL_ITEM with a BLOB detectItem")
        << QByteArray() << QStringList { stats, strictItems.arg("BLOB"), textRow } << false
        << refused("TBL_ITEM") << qint64(0);
    QTest::newRow("CHECK that no count passes")
        << QByteArray()
        << QStringList { QString(stats).replace("pageTotalCount INTEGER",
                             "pageTotalCount INTEGER CHECK(pageTotalCount < 0)"),
               items }
        << false << refused("TBL_STATS") << qint64(0);
    QTest::newRow("trigger that aborts every insert")
        << QByteArray()
        << QStringList { stats, items,
               "CREATE TRIGGER archive BEFORE INSERT ON TBL_ITEM BEGIN "
               "SELECT RAISE(ABORT, 'archive only'); END" }
        << false << refused("TBL_ITEM") << qint64(0);
    QTest::newRow("STRICT tables of the store's types")
        << QByteArray() << QStringList { strictStats.arg("TEXT"), strictItems.arg("TEXT"), textRow }
        << false << "" << qint64(7);
    QTest::newRow("zero bytes") << QByteArray("") << QStringList() << false << "" << qint64(0);
    QTest::newRow("SQLite without the tables")
        << QByteArray() << QStringList { "CREATE TABLE notes(x)", "INSERT INTO notes VALUES(1)" }
        << false << "" << qint64(0);
    QTest::newRow("only TBL_STATS, with a row")
        << QByteArray() << QStringList { stats, textRow } << false << "" << qint64(7);
}

bool SpoilLastPage(const QString& path)
{
    qint64 pageSize = 0;
    qint64 pages = 0;
    {
        StoreTestDatabase db(path);
        pageSize = db.Rows("PRAGMA page_size").value(0).value(0).toLongLong();
        pages = db.Rows("PRAGMA page_count").value(0).value(0).toLongLong();
    }
    QFile file(path);
    return pages > 2 && file.open(QIODevice::ReadWrite) && file.seek((pages - 1) * pageSize)
        && file.write(QByteArray(int(pageSize), '\xaa')) == pageSize;
}

// Writes rows over many pages, then spoils the last page.
bool CorruptLastPage(const QString& path)
{
    {
        StoreTestDatabase db(path);
        for (int i = 0; i < 200; ++i) {
            const QString time = At("2024-03-05 06:00:00.000").addSecs(i).toString(TimeFormat);
            if (!db.Exec("INSERT INTO TBL_STATS VALUES(?,1,0,1,'M',?,'')",
                       { time, QString(100, QChar('x')) })
                     .isEmpty())
                return false;
        }
    }
    return SpoilLastPage(path);
}

// The store's tables with one row of 7 pieces of model M, and a table of the
// test's own that takes the file past the size whose quick check runs off the
// store thread; its pages come last, and no find reads them.
bool FillPastBackgroundCheck(const QString& path)
{
    {
        StoreTestDatabase db(path);
        const QStringList setup { CreateStats, CreateItem,
            QString("INSERT INTO TBL_STATS VALUES('2024-03-05 07:00:00.000',7,0,7,'M','%1','')")
                .arg(CamText(7, 0, 7)),
            "CREATE TABLE filler(x BLOB)",
            "INSERT INTO filler WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
            "WHERE i < 9) SELECT zeroblob(1048576) FROM n" };
        for (const QString& sql : setup) {
            if (!db.Exec(sql).isEmpty())
                return false;
        }
    }
    return QFileInfo(path).size() > StoreFileCheck::BackgroundCheckMinBytes;
}

// A file the store cannot use is kept aside under a new name, with its
// journal, and a fresh one started; one it can complete is healed in place.
void tst_StoreDurability::unusableFileIsSetAside()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, setup);
    QFETCH(bool, corrupt);
    QFETCH(QString, reason);
    QFETCH(qint64, kept);
    if (!bytes.isNull()) {
        QVERIFY(WriteFile(DbPath(), bytes));
        // SQLite itself drops a journal beside a file it can read; beside
        // this one it must travel with the file.
        QVERIFY(WriteFile(DbPath() + "-wal", "journal of the foreign file"));
        QVERIFY(WriteFile(DbPath() + "-shm", "index of the foreign file"));
    } else {
        StoreTestDatabase db(DbPath());
        for (const QString& sql : setup)
            QCOMPARE(db.Exec(sql), QString());
    }
    if (corrupt)
        QVERIFY(CorruptLastPage(DbPath()));
    const QByteArray original = ReadAll(DbPath());
    const bool setAside = !reason.isEmpty();
    if (setAside)
        MessageGuard::expect(QtCriticalMsg,
            QRegularExpression(QString("^数据库文件%1无法使用（%2），已改名为%1\\.unusable-\\d{14}"
                                       "保存，并新建数据库文件。$")
                                   .arg(Escaped(DbPath()), reason)));

    auto worker = MakeWorker();
    AddStats(*worker, "2024-03-05 08:00:00.000", 1, 0, 1);
    AddItem(*worker, "2024-03-05 08:00:00.000", "fresh");
    QCOMPARE(TotalOf(Find(*worker), "M"), kept + 1);
    {
        StoreTestDatabase db(DbPath());
        QCOMPARE(db.Rows("SELECT time, detectItem FROM TBL_ITEM"),
            (Rows { { "2024-03-05 08:00:00.000", "fresh" } }));
        if (setup.contains("CREATE TABLE notes(x)"))
            QCOMPARE(db.Rows("SELECT x FROM notes"), Rows { { 1 } });
    }

    const QStringList aside
        = QDir(Folder()).entryList({ "KestroData.db.unusable-*" }, QDir::Files, QDir::Name);
    if (!setAside) {
        QCOMPARE(aside, QStringList());
        return;
    }
    QCOMPARE(aside.size(), bytes.isNull() ? 1 : 3);
    QVERIFY2(
        QRegularExpression("^KestroData\\.db\\.unusable-\\d{14}$").match(aside.at(0)).hasMatch(),
        qPrintable(aside.at(0)));
    QCOMPARE(ReadAll(Folder() + "/" + aside.at(0)), original);
    if (!bytes.isNull()) {
        QCOMPARE(aside.mid(1), (QStringList { aside.at(0) + "-shm", aside.at(0) + "-wal" }));
        QCOMPARE(ReadAll(Folder() + "/" + aside.at(1)), QByteArray("index of the foreign file"));
        QCOMPARE(ReadAll(Folder() + "/" + aside.at(2)), QByteArray("journal of the foreign file"));
    }
}

// A check that would never end on its own stands for SQLite's quick check of a
// big file on a cold disk. Closing the store while it runs cuts it short at
// once, not at the close budget's deadline (set far off here): the batches
// flushed by the close are written, the file is not set aside, and the next
// start checks it again.
void tst_StoreDurability::closingDuringStartCheckCutsItShort()
{
    {
        StoreTestDatabase db(DbPath());
        QCOMPARE(db.Exec(CreateStats), QString());
        QCOMPARE(db.Exec(CreateItem), QString());
    }
    QSemaphore checking;
    StoreFileCheck::SetCheckSeam({ EndlessCheck, [&checking] { checking.release(); } });
    {
        auto store
            = std::make_unique<KestroDatas>(Folder(), [] { return At("2024-03-05 08:00:04.000"); });
        store->SetCloseBudget(20000);
        store->SetTaskName("M");
        store->AddProduct(20, 2, 18, { { 0, { { "camTotalCount", 20 } } } });
        store->AddDetectItems(1, { { "A", 3 } });
        QVERIFY(checking.tryAcquire(1, 10000));
        MessageGuard::expect(QtInfoMsg,
            qPrintable(
                QString("关闭时中止了数据库文件%1的检查，下次启动时重新检查。").arg(DbPath())));
        QElapsedTimer closing;
        closing.start();
        store.reset();
        // A hang check, not a speed goal: far below the deadline.
        QVERIFY2(closing.elapsed() < 3000, qPrintable(QString::number(closing.elapsed())));
    }
    QVERIFY(!QFile::exists(SidePath()));
    QCOMPARE(QDir(Folder()).entryList({ "KestroData.db.unusable-*" }, QDir::Files), QStringList());
    {
        StoreTestDatabase db(DbPath());
        QCOMPARE(db.Rows("SELECT time, pageTotalCount, pageNGCount, pageOKCount, prjName FROM "
                         "TBL_STATS"),
            (Rows { { "2024-03-05 08:00:04.000", 20, 2, 18, "M" } }));
        QCOMPARE(db.Rows("SELECT time, prjName, detectItem FROM TBL_ITEM"),
            (Rows { { "2024-03-05 08:00:04.000", "M", R"({"1":[{"name":"A","value":3}]})" } }));
    }

    int checks = 0;
    StoreFileCheck::SetCheckSeam({ QString(), [&checks] { ++checks; } });
    auto next = std::make_unique<KestroDatas>(Folder());
    QVERIFY(WaitStarted(*next));
    QCOMPARE(checks, 1);
}

// A big file's quick check, which never ends on its own here, runs off the
// store thread: a find is answered meanwhile, a product flushed meanwhile
// waits in the side file, not in the file, until the close writes it, and the
// next start checks the file again.
void tst_StoreDurability::findIsAnsweredDuringBackgroundCheck()
{
    QVERIFY(FillPastBackgroundCheck(DbPath()));
    QSemaphore checking;
    StoreFileCheck::SetCheckSeam({ EndlessCheck, [&checking] { checking.release(); } });
    {
        auto store = MakeStore("2024-03-05 08:00:04.000");
        QSignalSpy queue(store.get(), &KestroDatas::Signal_WriteQueueChanged);
        QVERIFY(checking.tryAcquire(1, DeadlineMs));
        QSignalSpy found(store.get(), &KestroDatas::Signal_FindResult);
        store->FindData(Start, End, "");
        QVERIFY(found.wait(DeadlineMs));
        QCOMPARE(TotalOf(found.at(0).at(0).value<ResultMap>(), "M"), qint64(7));

        store->AddProduct(20, 2, 18, { { 0, { { "camTotalCount", 20 } } } });
        QTRY_COMPARE_WITH_TIMEOUT(LastWaiting(queue), 1, DeadlineMs);
        QCOMPARE(StoredProducts(), (Rows { { "2024-03-05 07:00:00.000", 7 } }));
        QCOMPARE(OwnSideFiles().size(), 1);
        MessageGuard::expect(QtInfoMsg,
            qPrintable(
                QString("关闭时中止了数据库文件%1的检查，下次启动时重新检查。").arg(DbPath())));
    }
    QCOMPARE(OwnSideFiles(), QStringList());
    QCOMPARE(StoredProducts(),
        (Rows { { "2024-03-05 07:00:00.000", 7 }, { "2024-03-05 08:00:04.000", 20 } }));
    QCOMPARE(QDir(Folder()).entryList({ "KestroData.db.unusable-*" }, QDir::Files), QStringList());

    QVERIFY(!VerifiedRecord::Vouches(DbPath()));
    StoreFileCheck::SetCheckSeam({ QString(), [&checking] { checking.release(); } });
    auto next = std::make_unique<KestroDatas>(Folder());
    QVERIFY(WaitStarted(*next));
    QVERIFY(checking.tryAcquire(1, DeadlineMs));
}

// A big file that fails the quick check run off the store thread is set aside
// once the verdict comes, like at a start; the product that waited for the
// verdict goes into the fresh file, and its sums are the fresh file's.
void tst_StoreDurability::brokenBigFileIsSetAsideOnceChecked()
{
    QVERIFY(FillPastBackgroundCheck(DbPath()));
    QVERIFY(SpoilLastPage(DbPath()));
    QSemaphore checking;
    QSemaphore verdictDue;
    StoreFileCheck::SetCheckSeam({ QString(), [&] {
                                      checking.release();
                                      verdictDue.tryAcquire(1, DeadlineMs);
                                  } });
    MessageGuard::expect(QtCriticalMsg,
        QRegularExpression(QString("^数据库文件%1无法使用（完整性检查失败：[^）]+），已改名为%1\\."
                                   "unusable-\\d{14}保存，并新建数据库文件。$")
                               .arg(Escaped(DbPath()))));
    auto store = MakeStore("2024-03-05 08:00:04.000");
    QSignalSpy queue(store.get(), &KestroDatas::Signal_WriteQueueChanged);
    QSignalSpy aside(store.get(), &KestroDatas::Signal_FileSetAside);
    QVERIFY(checking.tryAcquire(1, DeadlineMs));
    store->AddProduct(20, 2, 18, { { 0, { { "camTotalCount", 20 } } } });
    QTRY_COMPARE_WITH_TIMEOUT(LastWaiting(queue), 1, DeadlineMs);
    QCOMPARE(aside.count(), 0);
    verdictDue.release();

    QTRY_COMPARE_WITH_TIMEOUT(aside.count(), 1, DeadlineMs);
    QTRY_COMPARE_WITH_TIMEOUT(LastWaiting(queue), 0, DeadlineMs);
    QCOMPARE(StoredProducts(), (Rows { { "2024-03-05 08:00:04.000", 20 } }));
    QSignalSpy found(store.get(), &KestroDatas::Signal_FindResult);
    store->FindData(Start, End, "");
    QVERIFY(found.wait(DeadlineMs));
    QCOMPARE(TotalOf(found.at(0).at(0).value<ResultMap>(), "M"), qint64(20));
    store.reset();

    const QString asidePath = aside.at(0).at(0).toString();
    QCOMPARE(FilesIn(Folder(), "KestroData.db.unusable-*"), QStringList { asidePath });
    StoreTestDatabase kept(asidePath, StoreTestDatabase::Mode::ReadOnly);
    QCOMPARE(kept.Rows("SELECT time, pageTotalCount FROM TBL_STATS"),
        (Rows { { "2024-03-05 07:00:00.000", 7 } }));
}

void tst_StoreDurability::onlyUnvouchedFileIsQuickChecked_data()
{
    QTest::addColumn<bool>("big");
    QTest::addColumn<bool>("vouched");
    QTest::newRow("small, as its close left it") << false << true;
    QTest::newRow("small, changed since") << false << false;
    QTest::newRow("big, as its close left it") << true << true;
    QTest::newRow("big, changed since") << true << false;
}

// A file a store's clean close vouches for gets no quick check at the next
// start, in place or off the store thread: the checks that never end here
// would keep its product out of the file. One changed since gets its check.
void tst_StoreDurability::onlyUnvouchedFileIsQuickChecked()
{
    QFETCH(bool, big);
    QFETCH(bool, vouched);
    if (big) {
        QVERIFY(FillPastBackgroundCheck(DbPath()));
    } else {
        StoreTestDatabase db(DbPath());
        QCOMPARE(db.Exec(CreateStats), QString());
        QCOMPARE(db.Exec(CreateItem), QString());
    }
    {
        auto store = MakeStore("2024-03-05 08:00:04.000");
        store->AddProduct(20, 2, 18, { { 0, { { "camTotalCount", 20 } } } });
        // The product waits for the check's verdict.
        QTRY_COMPARE_WITH_TIMEOUT(StoredProducts().size(), big ? 2 : 1, DeadlineMs);
        QSignalSpy idle(store.get(), &KestroDatas::Signal_SumsIdle);
        store->RequestSumsIdle();
        QVERIFY(idle.wait(DeadlineMs));
    }
    QVERIFY(VerifiedRecord::Vouches(DbPath()));
    if (!vouched) {
        StoreTestDatabase db(DbPath());
        QCOMPARE(db.Exec("INSERT INTO TBL_STATS VALUES('2024-03-05 08:30:00.000',1,0,1,'M','','')"),
            QString());
    }
    QCOMPARE(VerifiedRecord::Vouches(DbPath()), vouched);

    QSemaphore checking;
    StoreFileCheck::SetCheckSeam({ EndlessCheck, [&checking] { checking.release(); } });
    auto store = MakeStore("2024-03-05 09:00:00.000");
    if (!vouched) {
        QVERIFY(checking.tryAcquire(1, DeadlineMs));
        MessageGuard::expect(QtInfoMsg,
            qPrintable(
                QString("关闭时中止了数据库文件%1的检查，下次启动时重新检查。").arg(DbPath())));
        store.reset();
        return;
    }
    // Read beside the store only once it started: a reader's WAL file would unvouch it.
    QSignalSpy found(store.get(), &KestroDatas::Signal_FindResult);
    store->FindData(Start, End, "");
    QVERIFY(found.wait(DeadlineMs));
    store->AddProduct(5, 0, 5, { { 0, { { "camTotalCount", 5 } } } });
    QTRY_COMPARE_WITH_TIMEOUT(StoredProducts().value(big ? 2 : 1),
        (QVariantList { "2024-03-05 09:00:00.000", 5 }), DeadlineMs);
    QCOMPARE(checking.available(), 0);
}

// Past one day of batches of a table the oldest of that table is dropped, with
// one critical line naming its counts; the other table's batches stay.
void tst_StoreDurability::queueDropsOldestPastOneDay()
{
    auto worker = MakeWorker();
    worker->SetBusyTimeout(0);
    // No retry while the queue fills: each would wait for the lock.
    worker->SetRetryInterval(3600 * 1000);
    // The last report only: a spy's copy of each of the day's reports is slow
    // under the sanitizers.
    int waiting = -1;
    connect(worker.get(), &KestroDatasWork::Signal_WriteQueueChanged, this,
        [&waiting](int count) { waiting = count; });
    WriteLock lock(DbPath());
    QCOMPARE(lock.Error(), QString());
    MessageGuard::expect(QtCriticalMsg, qPrintable(InsertFailure("TBL_ITEM", Locked)));
    AddItem(*worker, "2024-03-05 08:00:00.000", "oldest item");
    const QDateTime first = At("2024-03-05 08:00:00.000");
    now = first;
    worker->Slot_AddProduct("M", 7, 3, 4, CamText(7, 3, 4));
    now = first.addSecs(4);
    worker->Slot_AddProduct("M", 5, 2, 3, "[]");
    for (int i = 2; i < WriteQueue::MaxBatchesPerTable; ++i) {
        now = first.addSecs(4 * i);
        worker->Slot_AddProduct("M", 1, 0, 1, "[]");
    }
    QCOMPARE(waiting, WriteQueue::MaxBatchesPerTable + 1);

    MessageGuard::expect(QtCriticalMsg,
        qPrintable("写入队列已满，丢弃最早的批次：TBL_STATS 2024-03-05 08:00:00.000 prjName=M "
                   "total=7 ng=3 ok=4 camData="
            + CamText(7, 3, 4)));
    now = first.addSecs(4 * WriteQueue::MaxBatchesPerTable);
    worker->Slot_AddProduct("M", 1, 0, 1, "[]");
    QCOMPARE(waiting, WriteQueue::MaxBatchesPerTable + 1);
    // The next one goes in the order the batches came.
    MessageGuard::expect(QtCriticalMsg,
        "写入队列已满，丢弃最早的批次：TBL_STATS 2024-03-05 08:00:04.000 prjName=M total=5 "
        "ng=2 ok=3 camData=[]");
    now = now.addSecs(4);
    worker->Slot_AddProduct("M", 1, 0, 1, "[]");
    QCOMPARE(waiting, WriteQueue::MaxBatchesPerTable + 1);

    // The other table's batches neither count against this one nor drop.
    AddItem(*worker, "2024-03-06 08:00:00.000", "next item");
    QCOMPARE(waiting, WriteQueue::MaxBatchesPerTable + 2);
}

void tst_StoreDurability::unwritableSideFileLogsCounts_data()
{
    QTest::addColumn<bool>("folderGone");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder gone") << true << "No such file or directory";
    QTest::newRow("folder replaced by a file") << false << "Not a directory";
}

// When neither the file nor a side file takes the batches, their counts at
// least reach the log, one critical line each.
void tst_StoreDurability::unwritableSideFileLogsCounts()
{
    QFETCH(bool, folderGone);
    QFETCH(QString, reason);
    BlockSpare();
    const QString spare = Spare();
    auto worker = MakeWorker();
    QVERIFY(QDir().rename(Folder(), dir->path() + "/away"));
    if (!folderGone)
        QVERIFY(WriteFile(Folder(), "a file where the folder was"));
    const QString openFailure = "数据库打开失败，Error：unable to open database file Error "
                                "opening database";
    MessageGuard::expect(
        QtCriticalMsg, qPrintable("KestroDatasWork::Slot_AddProduct " + openFailure));
    MessageGuard::expect(
        QtCriticalMsg, qPrintable("KestroDatasWork::Slot_AddDetectItem " + openFailure));
    MessageGuard::expect(
        QtCriticalMsg, qPrintable("KestroDatasWork::Slot_AddProduct " + openFailure));
    MessageGuard::expect(QtCriticalMsg,
        QRegularExpression("^无法写入待写批次文件(" + OwnSidePattern() + ")（" + reason
            + "），也无法写入" + Escaped(spare)
            + "（cannot create the folder），未写入的批次暂存于内存。$"));
    AddStats(*worker, "2024-03-05 08:00:00.000", 7, 3, 4);
    AddItem(*worker, "2024-03-05 08:00:00.000", R"({"0":[{"name":"A","value":3}]})");
    AddStats(*worker, "2024-03-05 08:00:04.000", 5, 1, 4);

    StopNow(*worker);
    ExpectUnsaved({ "TBL_STATS 2024-03-05 08:00:00.000 prjName=M total=7 ng=3 ok=4 camData="
            + CamText(7, 3, 4),
        R"(TBL_ITEM 2024-03-05 08:00:00.000 prjName=M detectItem={"0":[{"name":"A","value":3}]})",
        "TBL_STATS 2024-03-05 08:00:04.000 prjName=M total=5 ng=1 ok=4 camData="
            + CamText(5, 1, 4) });
    worker->Shutdown();
}

void tst_StoreDurability::unusableFolderMovesSideFile_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("tear");
    QTest::addColumn<bool>("failCreate");
    QTest::addColumn<bool>("failRemove");
    QTest::newRow("disk full mid-line") << ENOSPC << true << false << false;
    QTest::newRow("read-only disk") << EROFS << false << false << false;
    QTest::newRow("folder without permission") << EACCES << false << true << false;
    QTest::newRow("first file cannot go") << EROFS << true << false << true;
}

// When the data folder stops taking the side file, its lines and every later
// batch go to the second place, which the critical line names and the next
// start writes back: no piece lost, none twice, no side file left.
void tst_StoreDurability::unusableFolderMovesSideFile()
{
    QFETCH(int, error);
    QFETCH(bool, tear);
    QFETCH(bool, failCreate);
    QFETCH(bool, failRemove);
    MakeWorker().reset();
    auto calls = std::make_shared<FailingCalls>();
    calls->folder = Folder();
    calls->error = error;
    calls->tear = tear;
    calls->failCreate = failCreate;
    calls->failRemove = failRemove;
    {
        WriteLock lock(DbPath());
        QCOMPARE(lock.Error(), QString());
        auto worker = MakeWorker(calls);
        const auto expectMove = [&](const QString& first) {
            MessageGuard::expect(QtCriticalMsg,
                QRegularExpression("^无法写入待写批次文件" + first + "（"
                    + Escaped(QString::fromLocal8Bit(std::strerror(error))) + "），待写批次改存到"
                    + SpareSidePattern() + "。$"));
        };
        MessageGuard::expect(QtCriticalMsg, qPrintable(InsertFailure("TBL_STATS", Locked)));
        // A folder that takes no new file fails from the first batch on.
        calls->failing = failCreate;
        if (failCreate)
            expectMove(OwnSidePattern());
        AddStats(*worker, "2024-03-05 08:00:00.000", 7, 3, 4);
        if (!failCreate) {
            QCOMPARE(OwnSideFiles().size(), 1);
            expectMove(Escaped(OwnSideFiles().first()));
            calls->failing = true;
        }
        AddStats(*worker, "2024-03-05 08:00:01.000", 5, 1, 4);
        AddItem(*worker, "2024-03-05 08:00:01.000", "moved");
        AddStats(*worker, "2024-03-05 08:00:02.000", 3, 0, 3);
        QCOMPARE(SpareSideFiles().size(), 1);
        QCOMPARE(OwnSideFiles().size(), failRemove ? 1 : 0);
        // Every line whole, each batch in one place only.
        int lines = JsonLines(SpareSideFiles().first()).size();
        for (const QString& path : OwnSideFiles())
            lines += JsonLines(path).size();
        QCOMPARE(lines, 4);
        // A store starting meanwhile leaves the side files the living one holds.
        auto starting = std::make_shared<RecordingCalls>();
        MakeWorker(starting).reset();
        QCOMPARE(starting->events.filter(QRegularExpression("^(read|unlink) ")), QStringList());
        QCOMPARE(SpareSideFiles().size(), 1);

        StopNow(*worker);
        MessageGuard::expect(QtWarningMsg,
            QRegularExpression(
                QString("^%1个批次未能写入数据库，已保存到(%2、)?%3，下次启动时补写。$")
                    .arg(4)
                    .arg(OwnSidePattern(), SpareSidePattern())));
        worker->Shutdown();
    }
    calls->failing = false;
    // The first file, where it stayed, holds only what it held before the move.
    if (failRemove)
        MessageGuard::expect(QtInfoMsg,
            QRegularExpression("^从" + OwnSidePattern() + "补写上次关闭时未写入的1个批次。$"));
    MessageGuard::expect(QtInfoMsg,
        QRegularExpression(QString("^从%1补写上次关闭时未写入的%2个批次。$")
                               .arg(SpareSidePattern())
                               .arg(failRemove ? 3 : 4)));
    auto next = MakeWorker();
    QCOMPARE(SpareSideFiles(), QStringList());
    QCOMPARE(OwnSideFiles(), QStringList());
    QCOMPARE(QDir(Folder()).entryList({ "*.tmp", "*.unreadable-*" }, QDir::Files), QStringList());
    StoreTestDatabase db(DbPath());
    Rows stats { { "2024-03-05 08:00:00.000", 7 }, { "2024-03-05 08:00:01.000", 5 },
        { "2024-03-05 08:00:02.000", 3 } };
    QCOMPARE(db.Rows("SELECT time, pageTotalCount FROM TBL_STATS ORDER BY rowid"), stats);
    QCOMPARE(db.Rows("SELECT time, detectItem FROM TBL_ITEM"),
        (Rows { { "2024-03-05 08:00:01.000", "moved" } }));
    QCOMPARE(TotalOf(Find(*next), "M"), qint64(15));
    QCOMPARE(ReadAll(Spare() + "/database.txt"), QFile::encodeName(DbPath()) + '\n');
}

// A second place whose description names another database (a hash shared by
// two paths) is that database's: its side files are neither written nor removed.
void tst_StoreDurability::secondPlaceOfAnotherDatabaseIsLeft()
{
    QVERIFY(QDir().mkpath(Spare()));
    QVERIFY(WriteFile(Spare() + "/database.txt", "/elsewhere/KestroData.db\n"));
    const QString foreign = Spare() + "/KestroData.pending-1-0000abcd";
    const QByteArray line = StatsLine("2024-03-05 08:00:00.000", 9, 0, 9, "[]");
    QVERIFY(WriteFile(foreign, line));
    auto worker = MakeWorker();
    QCOMPARE(ReadAll(foreign), line);
    QCOMPARE(StoreTestDatabase(DbPath()).Rows("SELECT count(*) FROM TBL_STATS"), Rows { { 0 } });

    // Nor does this store put its own side files there.
    WriteLock lock(DbPath());
    QCOMPARE(lock.Error(), QString());
    auto calls = std::make_shared<FailingCalls>();
    calls->folder = Folder();
    calls->failing = true;
    calls->failCreate = true;
    auto blocked = MakeWorker(calls);
    MessageGuard::expect(QtCriticalMsg, qPrintable(InsertFailure("TBL_STATS", Locked)));
    MessageGuard::expect(QtCriticalMsg,
        QRegularExpression("^无法写入待写批次文件" + OwnSidePattern()
            + "（No space left on "
              "device），也无法写入"
            + Escaped(Spare()) + "（" + Escaped(Spare())
            + "/database.txt names /elsewhere/KestroData.db），未写入的批次暂存于内存。$"));
    AddStats(*blocked, "2024-03-05 08:00:01.000", 1, 0, 1);
    QCOMPARE(SpareSideFiles(), QStringList { foreign });
    StopNow(*blocked);
    ExpectUnsaved({ "TBL_STATS 2024-03-05 08:00:01.000 prjName=M total=1 ng=0 ok=1 camData="
        + CamText(1, 0, 1) });
    blocked->Shutdown();
}

void tst_StoreDurability::legacyTemporaryIsRemoved_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("with a line") << StatsLine("2024-03-05 08:00:00.000", 4, 1, 3, "[]");
}

// An older version's temporary of the shared side file goes at start; lines
// in it, which may repeat the side file's, are kept aside, never written.
void tst_StoreDurability::legacyTemporaryIsRemoved()
{
    QFETCH(QByteArray, bytes);
    const QString temporary = Folder() + "/" + SideJournal::LegacyTemporary;
    QVERIFY(WriteFile(temporary, bytes));
    if (!bytes.isEmpty())
        MessageGuard::expect(QtCriticalMsg,
            QRegularExpression("^待写批次文件" + Escaped(temporary) + "中有无法识别的一行，已另存到"
                + Escaped(SidePath()) + "\\.unreadable-\\d{14}："
                + Escaped(QString::fromUtf8(bytes.trimmed())) + "$"));
    MessageGuard::expect(QtInfoMsg, qPrintable("已删除旧版本留下的临时文件" + temporary + "。"));
    auto worker = MakeWorker();
    QVERIFY(!QFile::exists(temporary));
    QCOMPARE(SetAsideFiles().size(), bytes.isEmpty() ? 0 : 1);
    if (!bytes.isEmpty())
        QCOMPARE(ReadAll(SetAsideFiles().first()), bytes);
    QCOMPARE(StoreTestDatabase(DbPath()).Rows("SELECT count(*) FROM TBL_STATS"), Rows { { 0 } });
}

// Lines of the side file that hold no batch are logged and skipped; a batch
// already in the file (the last run ended between writing it and removing the
// side file) is not written twice; the rest go in first, in order.
void tst_StoreDurability::replaySkipsForeignLinesAndStoredBatches()
{
    {
        auto first = MakeWorker();
        AddStats(*first, "2024-03-05 08:00:00.000", 7, 3, 4);
        AddItem(*first, "2024-03-05 08:00:00.000", "stored item");
        AddStats(*first, "2024-03-05 08:00:02.000", 9, 0, 9);
        MessageGuard::expect(QtInfoMsg,
            "TBL_STATS 时间键2024-03-05 08:00:02.000已被占用，改用2024-03-05 08:00:02.001写入。");
        AddStats(*first, "2024-03-05 08:00:02.000", 3, 0, 3);
    }
    const QByteArray notJson = "kein JSON";
    const QByteArray otherTable = R"({"table":"TBL_OTHER","time":"2024-03-05 08:00:01.000"})";
    const QByteArray noCounts
        = R"({"table":"TBL_STATS","time":"2024-03-05 08:00:01.000","prjName":"M","camData":"[]"})";
    const QByteArray side = StatsLine("2024-03-05 08:00:00.000", 7, 3, 4, CamText(7, 3, 4))
        + notJson + "\n" + otherTable + "\n" + noCounts + "\n"
        + ItemLine("2024-03-05 08:00:00.000", "stored item")
        // Written under the next free key, as it was when first written.
        + StatsLine("2024-03-05 08:00:02.000", 3, 0, 3, CamText(3, 0, 3))
        + StatsLine("2024-03-05 08:00:04.000", 2, 1, 1, "[]")
        + ItemLine("2024-03-05 08:00:04.000", "side item")
        // Same key as a stored row, other counts: another batch, kept.
        + StatsLine("2024-03-05 08:00:00.000", 5, 0, 5, "[]");
    QVERIFY(WriteFile(SidePath(), side));

    for (const QByteArray& line : { notJson, otherTable, noCounts })
        MessageGuard::expect(QtCriticalMsg,
            QRegularExpression(
                QString("^待写批次文件%1中有无法识别的一行，已另存到%2：%3$")
                    .arg(Escaped(SidePath()), Escaped(SidePath()) + "\\.unreadable-\\d{14}",
                        Escaped(QString::fromUtf8(line)))));
    MessageGuard::expect(
        QtInfoMsg, qPrintable(QString("从%1补写上次关闭时未写入的6个批次。").arg(SidePath())));
    MessageGuard::expect(QtInfoMsg,
        "TBL_STATS 时间键2024-03-05 08:00:00.000已被占用，改用2024-03-05 08:00:00.001写入。");
    auto worker = MakeWorker();
    QVERIFY(!QFile::exists(SidePath()));
    const QStringList aside = SetAsideFiles();
    QCOMPARE(aside.size(), 1);
    QCOMPARE(ReadAll(aside.first()), notJson + "\n" + otherTable + "\n" + noCounts + "\n");
    AddStats(*worker, "2024-03-05 08:00:08.000", 1, 0, 1);

    StoreTestDatabase db(DbPath());
    const Rows stats { { "2024-03-05 08:00:00.000", 7 }, { "2024-03-05 08:00:02.000", 9 },
        { "2024-03-05 08:00:02.001", 3 }, { "2024-03-05 08:00:04.000", 2 },
        { "2024-03-05 08:00:00.001", 5 }, { "2024-03-05 08:00:08.000", 1 } };
    QCOMPARE(db.Rows("SELECT time, pageTotalCount FROM TBL_STATS ORDER BY rowid"), stats);
    const Rows items { { "2024-03-05 08:00:00.000", "stored item" },
        { "2024-03-05 08:00:04.000", "side item" } };
    QCOMPARE(db.Rows("SELECT time, detectItem FROM TBL_ITEM ORDER BY rowid"), items);
    QCOMPARE(SumsOf(db, StoreTable::Stats).rows, qint64(6));
    QCOMPARE(TotalOf(Find(*worker), "M"), qint64(27));
}

void tst_StoreDurability::unreadableSideFileIsKept_data()
{
    QTest::addColumn<bool>("asFolder");
    QTest::newRow("folder in its place") << true;
    QTest::newRow("file without read permission") << false;
}

// A side file the store cannot read is left for a later start, not removed
// as if it had been written back.
void tst_StoreDurability::unreadableSideFileIsKept()
{
    QFETCH(bool, asFolder);
    if (!asFolder && ::geteuid() == 0)
        QSKIP("File modes do not stop root; the folder variant covers this.");
    const QByteArray side = StatsLine("2024-03-05 07:00:00.000", 7, 3, 4, "[]");
    if (asFolder) {
        QVERIFY(QDir(Folder()).mkdir("KestroData.pending"));
    } else {
        QVERIFY(WriteFile(SidePath(), side));
        QVERIFY(QFile::setPermissions(SidePath(), QFileDevice::Permissions()));
    }
    MessageGuard::expect(QtCriticalMsg,
        QRegularExpression(
            "^无法读取待写批次文件" + Escaped(SidePath()) + "（.+），留待下次启动补写。$"));
    auto worker = MakeWorker();
    AddStats(*worker, "2024-03-05 08:00:00.000", 1, 0, 1);
    QCOMPARE(TotalOf(Find(*worker), "M"), qint64(1));
    QVERIFY(QFileInfo::exists(SidePath()));
    if (!asFolder) {
        QVERIFY(QFile::setPermissions(SidePath(), QFileDevice::ReadOwner));
        QCOMPARE(ReadAll(SidePath()), side);
    }
}

void tst_StoreDurability::countsRoundTripExactly_data()
{
    QTest::addColumn<qint64>("count");
    QTest::newRow("beyond int") << qint64(3000000000);
    QTest::newRow("beyond double") << qint64(9007199254740993);
    QTest::newRow("largest") << std::numeric_limits<qint64>::max();
    QTest::newRow("negative") << qint64(-5);
}

// A side file line gives back every 64-bit count exactly.
void tst_StoreDurability::countsRoundTripExactly()
{
    QFETCH(qint64, count);
    PendingBatch batch;
    batch.key = QStringLiteral("2024-03-05 08:00:00.000");
    batch.prjName = QStringLiteral("M");
    batch.total = count;
    batch.ng = count - 1;
    batch.ok = 1;
    batch.text = QStringLiteral("[]");
    PendingBatch read;
    QVERIFY(PendingFile::Parse(PendingFile::Line(batch).trimmed(), &read));
    QCOMPARE(read.total, count);
    QCOMPARE(read.ng, count - 1);
    QCOMPARE(read.ok, qint64(1));
    QCOMPARE(read.key, batch.key);
}

void tst_StoreDurability::sideFileKeepsCountsAndUnreadableLines_data()
{
    QTest::addColumn<QByteArray>("unreadable");
    QTest::addColumn<bool>("last");
    QTest::newRow("line cut short by a crash")
        << QByteArray(R"({"table":"TBL_STATS","time":"2024-03-05 08:00:04.000","pageTot)") << true;
    QTest::newRow("line of another version") << QByteArray(
        R"({"v":2,"table":"TBL_STATS","time":"2024-03-05 08:00:04.000",)"
        R"("counts":[5,0,5]})") << false;
    QTest::newRow("count that is no whole number")
        << QByteArray(R"({"table":"TBL_STATS","time":"2024-03-05 08:00:04.000","prjName":"M",)"
                      R"("pageTotalCount":1.5,"pageNGCount":0,"pageOKCount":1,"camData":"[]"})")
        << false;
}

// A count beyond int goes into the file exactly; a line the store cannot
// read is kept byte for byte in a file set aside, never deleted.
void tst_StoreDurability::sideFileKeepsCountsAndUnreadableLines()
{
    QFETCH(QByteArray, unreadable);
    QFETCH(bool, last);
    const QByteArray big = StatsLine("2024-03-05 08:00:00.000", 0, 0, 0, "[]")
                               .replace(R"("pageTotalCount":0)", R"("pageTotalCount":3000000000)")
                               .replace(R"("pageOKCount":0)", R"("pageOKCount":3000000000)");
    const QByteArray item = ItemLine("2024-03-05 08:00:00.000", "{}");
    QVERIFY(WriteFile(SidePath(), last ? big + item + unreadable : big + unreadable + "\n" + item));
    MessageGuard::expect(QtCriticalMsg,
        QRegularExpression(
            QString("^待写批次文件%1中有无法识别的一行，已另存到%2：%3$")
                .arg(Escaped(SidePath()), Escaped(SidePath()) + "\\.unreadable-\\d{14}",
                    Escaped(QString::fromUtf8(unreadable)))));
    auto worker = MakeWorker();

    QVERIFY(!QFile::exists(SidePath()));
    const QStringList aside = SetAsideFiles();
    QCOMPARE(aside.size(), 1);
    QCOMPARE(ReadAll(aside.first()), unreadable + "\n");
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT pageTotalCount, pageNGCount, pageOKCount FROM TBL_STATS"),
        (Rows { { qint64(3000000000), 0, qint64(3000000000) } }));
    QCOMPARE(db.Rows("SELECT count(*) FROM TBL_ITEM"), Rows { { 1 } });
    QCOMPARE(TotalOf(Find(*worker), "M"), qint64(3000000000));
}

// A batch is in the store's own side file from its first failed attempt,
// synced, so a store that ends without closing (a kill) loses none of the
// batches it had; the next store writes them and removes the file.
void tst_StoreDurability::batchIsInSideFileFromFirstFailure()
{
    auto worker = MakeWorker();
    {
        WriteLock lock(DbPath());
        QCOMPARE(lock.Error(), QString());
        MessageGuard::expect(QtCriticalMsg, qPrintable(InsertFailure("TBL_STATS", Locked)));
        AddStats(*worker, "2024-03-05 08:00:00.000", 7, 3, 4);
        AddItem(*worker, "2024-03-05 08:00:00.000", "during the lock");
        AddStats(*worker, "2024-03-05 08:00:04.000", 5, 1, 4);
        const QStringList own = OwnSideFiles();
        QCOMPARE(own.size(), 1);
        const QList<QJsonObject> lines = JsonLines(own.first());
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0).value("pageTotalCount").toInt(), 7);
        QCOMPARE(lines.at(1).value("detectItem").toString(), QString("during the lock"));
        QCOMPARE(lines.at(2).value("time").toString(), QString("2024-03-05 08:00:04.000"));
        // Gone without its close, as a killed host's store is.
        worker.reset();
    }
    auto next = MakeWorker();
    QCOMPARE(OwnSideFiles(), QStringList());
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT time, pageTotalCount FROM TBL_STATS ORDER BY rowid"),
        (Rows { { "2024-03-05 08:00:00.000", 7 }, { "2024-03-05 08:00:04.000", 5 } }));
    QCOMPARE(db.Rows("SELECT detectItem FROM TBL_ITEM"), Rows { { "during the lock" } });
}

// At the shipped busy wait a write under another program's lock puts its
// batch in the side file, synced, before it waits, and waits only briefly:
// the store thread never holds a batch in memory alone behind a lock.
void tst_StoreDurability::batchIsInSideFileBeforeTheLockIsWaitedFor()
{
    auto calls = std::make_shared<RecordingCalls>();
    auto worker = MakeWorker(calls);
    worker->SetBusyTimeout(StoreConnection::DefaultBusyTimeoutMs);
    WriteLock lock(DbPath());
    QCOMPARE(lock.Error(), QString());
    const QString failure = InsertFailure("TBL_STATS", Locked);
    MessageGuard::expect(QtCriticalMsg, qPrintable(failure));
    QElapsedTimer clock;
    clock.start();
    {
        const RecordedLog log(calls.get());
        AddStats(*worker, "2024-03-05 08:00:00.000", 7, 3, 4);
    }
    QVERIFY2(clock.elapsed() < StoreConnection::DefaultBusyTimeoutMs,
        qPrintable(QString("the write held the store thread %1 ms").arg(clock.elapsed())));

    const QStringList& events = calls->events;
    const int failed = events.indexOf("log " + failure);
    QVERIFY2(failed >= 0, qPrintable(events.join('\n')));
    const QStringList own = OwnSideFiles();
    QCOMPARE(own.size(), 1);
    const QString name = QFileInfo(own.first()).fileName();
    const int written = events.indexOf("write " + name);
    const int synced = events.indexOf("fsync " + name, written);
    QVERIFY2(written >= 0 && synced > written && synced < failed, qPrintable(events.join('\n')));
    QCOMPARE(JsonLines(own.first()).size(), 1);
}

// A clear that finds the file locked is run once the lock goes, before the
// batches that came after it, which it leaves in the file.
void tst_StoreDurability::clearDuringLockRunsOnceTheFileIsFree()
{
    auto worker = MakeWorker();
    QSignalSpy queue(worker.get(), &KestroDatasWork::Signal_WriteQueueChanged);
    AddStats(*worker, "2024-03-05 08:00:00.000", 7, 3, 4);
    {
        WriteLock lock(DbPath());
        QCOMPARE(lock.Error(), QString());
        MessageGuard::expect(QtWarningMsg, "数据库文件被其他程序锁定，工程M的数据将在解锁后清除。");
        now = At("2024-03-05 08:00:02.000");
        worker->Slot_ClearData("M");
        // It waits behind the clear, without a try of its own.
        AddStats(*worker, "2024-03-05 08:00:04.000", 5, 1, 4);
        QCOMPARE(LastWaiting(queue), 1);
        StoreTestDatabase db(DbPath());
        QCOMPARE(db.Rows("SELECT count(*) FROM TBL_STATS"), Rows { { 1 } });
    }
    // The audit holds the time the clear was done.
    now = At("2024-03-05 08:00:06.000");
    QTRY_COMPARE(LastWaiting(queue), 0);

    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT time, pageTotalCount FROM TBL_STATS ORDER BY rowid"),
        (Rows { { "2024-03-05 08:00:04.000", 5 } }));
    QCOMPARE(db.Rows("SELECT time, prjName, statsRows, pieces FROM KESTRO_AUDIT"),
        (Rows { { "2024-03-05 08:00:06.000", "M", 1, 7 } }));
}

// Two stores on one folder (two panels of one host) and a third keep their
// batches in side files of their own: none overwrites or removes another's,
// and two panels' batches of equal counts under one key stay two rows.
void tst_StoreDurability::storesOnOneFolderKeepTheirOwnSideFiles()
{
    auto third = MakeWorker();
    auto first = MakeWorker();
    auto second = MakeWorker();
    {
        WriteLock lock(DbPath());
        QCOMPARE(lock.Error(), QString());
        for (int i = 0; i < 3; ++i)
            MessageGuard::expect(QtCriticalMsg, qPrintable(InsertFailure("TBL_STATS", Locked)));
        AddStats(*third, "2024-03-05 08:00:02.000", 5, 0, 5);
        AddStats(*first, "2024-03-05 08:00:04.000", 10, 1, 9);
        AddStats(*second, "2024-03-05 08:00:04.000", 10, 1, 9);
        QCOMPARE(OwnSideFiles().size(), 3);
        // A store starting meanwhile reads none of the side files the three hold.
        auto calls = std::make_shared<RecordingCalls>();
        MakeWorker(calls).reset();
        QCOMPARE(calls->events.filter(QRegularExpression("^open ")).size(), 3);
        QCOMPARE(calls->events.filter(QRegularExpression("^(read|unlink) ")), QStringList());
        for (KestroDatasWork* closing : { first.get(), second.get() }) {
            MessageGuard::expect(QtWarningMsg,
                QRegularExpression(QString("^1个批次未能写入数据库，已保存到%1，下次启动时补写。$")
                                       .arg(OwnSidePattern())));
            StopNow(*closing);
            closing->Shutdown();
        }
        first.reset();
        second.reset();
    }
    // The third writes its own batch and removes its own side file only.
    QTRY_COMPARE(OwnSideFiles().size(), 2);
    QCOMPARE(StoreTestDatabase(DbPath()).Rows("SELECT count(*) FROM TBL_STATS"), Rows { { 1 } });
    third.reset();

    MessageGuard::expect(QtInfoMsg,
        "TBL_STATS 时间键2024-03-05 08:00:04.000已被占用，改用2024-03-05 08:00:04.001写入。");
    auto next = MakeWorker();
    QCOMPARE(OwnSideFiles(), QStringList());
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT time, pageTotalCount FROM TBL_STATS ORDER BY time"),
        (Rows { { "2024-03-05 08:00:02.000", 5 }, { "2024-03-05 08:00:04.000", 10 },
            { "2024-03-05 08:00:04.001", 10 } }));
    QCOMPARE(TotalOf(Find(*next), "M"), qint64(25));
}

// The store says a batch is saved only after the side file's data and its
// folder entry are synced.
void tst_StoreDurability::sideFileSyncedBeforeSavedLine()
{
    auto calls = std::make_shared<RecordingCalls>();
    auto worker = MakeWorker(calls);
    WriteLock lock(DbPath());
    QCOMPARE(lock.Error(), QString());
    MessageGuard::expect(QtCriticalMsg, qPrintable(InsertFailure("TBL_STATS", Locked)));
    AddStats(*worker, "2024-03-05 08:00:00.000", 7, 3, 4);
    AddItem(*worker, "2024-03-05 08:00:04.000", "later");
    StopNow(*worker);
    MessageGuard::expect(QtWarningMsg,
        QRegularExpression(QString("^2个批次未能写入数据库，已保存到%1，下次启动时补写。$")
                               .arg(OwnSidePattern())));
    {
        const RecordedLog log(calls.get());
        worker->Shutdown();
    }

    const QStringList& events = calls->events;
    const int said = events.indexOf(QRegularExpression("^log 2个批次未能写入数据库.*"));
    QVERIFY2(said >= 0, qPrintable(events.join('\n')));
    const QStringList own = OwnSideFiles();
    QCOMPARE(own.size(), 1);
    const QString name = QFileInfo(own.first()).fileName();
    const int created = events.indexOf("open " + name);
    const int lastWrite = events.lastIndexOf("write " + name, said);
    QVERIFY2(created >= 0 && lastWrite > created, qPrintable(events.join('\n')));
    const int synced = events.indexOf("fsync " + name, lastWrite);
    QVERIFY2(synced > lastWrite && synced < said, qPrintable(events.join('\n')));
    const int folderSynced = events.indexOf("fsync folder", created);
    QVERIFY2(folderSynced > created && folderSynced < said, qPrintable(events.join('\n')));
}

// A side file taken over at start is removed only once every batch it holds
// is committed: not while another connection holds the write lock, nor when
// the store holding it ends during the lock.
void tst_StoreDurability::sideFileRemovedOnlyAfterReplayCommits()
{
    auto calls = std::make_shared<RecordingCalls>();
    RecordingCalls* recording = calls.get();
    calls->beforeRemove = [this, recording](const QString& path) {
        StoreTestDatabase db(DbPath());
        recording->events
            << QString("rows %1 %2 at unlink of %3")
                   .arg(db.Rows("SELECT count(*) FROM TBL_STATS").value(0).value(0).toInt())
                   .arg(db.Rows("SELECT count(*) FROM TBL_ITEM").value(0).value(0).toInt())
                   .arg(QFileInfo(path).fileName());
    };
    {
        auto first = MakeWorker();
    }
    QVERIFY(WriteFile(SidePath(),
        StatsLine("2024-03-05 08:00:00.000", 7, 3, 4, "[]")
            + ItemLine("2024-03-05 08:00:00.000", "from the side file")
            + StatsLine("2024-03-05 08:00:04.000", 5, 1, 4, "[]")));
    {
        WriteLock lock(DbPath());
        QCOMPARE(lock.Error(), QString());
        MessageGuard::expect(QtCriticalMsg, qPrintable(InsertFailure("TBL_STATS", Locked)));
        auto killed = MakeWorker(calls);
        QTest::qWait(5 * ShortRetryMs);
        QVERIFY2(calls->events.filter(QRegularExpression("^unlink ")).isEmpty(),
            qPrintable(calls->events.join('\n')));
        // Ends during the lock without its close.
        killed.reset();
    }
    QVERIFY(QFile::exists(SidePath()));
    auto next = MakeWorker(calls);
    QVERIFY(!QFile::exists(SidePath()));
    const QStringList unlinks = calls->events.filter(QRegularExpression("^unlink "));
    QCOMPARE(unlinks, QStringList { "unlink KestroData.pending" });
    QCOMPARE(calls->events.filter("at unlink"),
        QStringList { "rows 2 1 at unlink of KestroData.pending" });
}

void tst_StoreDurability::emptyTaskNameIsEmptyText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fromSideFile");
    QTest::newRow("null name") << QString() << false;
    QTest::newRow("empty name") << QString("") << false;
    QTest::newRow("side file line without a name") << QString() << true;
}

// A batch without a task name is stored under the empty name, not NULL, so
// the all-models query finds it beside the named models.
void tst_StoreDurability::emptyTaskNameIsEmptyText()
{
    QFETCH(QString, name);
    QFETCH(bool, fromSideFile);
    if (fromSideFile) {
        QVERIFY(WriteFile(SidePath(),
            R"({"table":"TBL_STATS","time":"2024-03-05 08:00:00.000","pageTotalCount":3,)"
            R"("pageNGCount":1,"pageOKCount":2,"camData":"[]"})"
            "\n"
            R"({"table":"TBL_ITEM","time":"2024-03-05 08:00:00.000","detectItem":"{}"})"
            "\n"));
        MessageGuard::expect(
            QtInfoMsg, qPrintable(QString("从%1补写上次关闭时未写入的2个批次。").arg(SidePath())));
    }
    auto worker = MakeWorker();
    if (!fromSideFile) {
        worker->Slot_AddProduct(name, 3, 1, 2, "[]");
        worker->Slot_AddDetectItem(name, "{}");
    }
    AddStats(*worker, "2024-03-05 08:00:04.000", 5, 0, 5);

    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT prjName, typeof(prjName) FROM TBL_STATS ORDER BY rowid"),
        (Rows { { "", "text" }, { "M", "text" } }));
    QCOMPARE(db.Rows("SELECT prjName, typeof(prjName) FROM TBL_ITEM"), (Rows { { "", "text" } }));
    const ResultMap found = Find(*worker);
    QCOMPARE(found.keys(), (QStringList { "", "M" }));
    QCOMPARE(TotalOf(found, ""), qint64(3));
    QCOMPARE(found.value("")->pageOKCount, qint64(2));
}

// The facade reports how many batches wait for the file and why, and 0 once
// they are in.
void tst_StoreDurability::writeQueueSignalReportsWaitingAndError()
{
    auto store = std::make_unique<KestroDatas>(Folder());
    store->SetBatchInterval(10);
    store->SetBusyTimeout(ShortWaitMs);
    store->SetRetryInterval(ShortRetryMs);
    store->SetTaskName("M");
    QVERIFY(WaitStarted(*store));
    QSignalSpy queue(store.get(), &KestroDatas::Signal_WriteQueueChanged);
    WriteLock lock(DbPath());
    QCOMPARE(lock.Error(), QString());

    MessageGuard::expect(QtCriticalMsg, qPrintable(InsertFailure("TBL_STATS", Locked)));
    store->AddProduct(1, 0, 1, {});
    QTRY_COMPARE(queue.count(), 1);
    store->AddDetectItems(0, {});
    QTRY_COMPARE(queue.count(), 2);
    lock.Release();
    QTRY_COMPARE(queue.count(), 3);

    const Rows reports { queue.at(0), queue.at(1), queue.at(2) };
    QCOMPARE(reports, (Rows { { 1, Locked }, { 2, Locked }, { 0, "" } }));
    store.reset();
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT count(*) FROM TBL_STATS"), Rows { { 1 } });
    QCOMPARE(db.Rows("SELECT count(*) FROM TBL_ITEM"), Rows { { 1 } });
}

KESTRO_TEST_GUILESS_MAIN(tst_StoreDurability)
#include "tst_storedurability.moc"
