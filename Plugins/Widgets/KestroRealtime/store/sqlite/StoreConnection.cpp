#include "StoreConnection.h"

#include "JournalFiles.h"
#include "OpenFile.h"
#include "RowPrint.h"
#include "SqliteHandle.h"
#include "StoreSql.h"
#include "WholeFile.h"

#include <QDebug>
#include <QSqlError>
#include <QUuid>

#include <sqlite3.h>

namespace kestro {

namespace {

constexpr int BusyPollMs = 10;
// Virtual machine steps between looks at the stop token: a look costs an
// atomic load, the steps some microseconds.
constexpr int StopCheckSteps = 1000;
// Where a WAL that a long reader kept from being checkpointed is cut back to
// once it can start over.
constexpr int WalSizeLimitBytes = 1 << 20;

} // namespace

StoreConnection::StoreConnection(QString path, QObject* owner)
    : path(std::move(path))
    , stop(std::make_shared<StopToken>())
    , idleTimer(new QTimer(owner))
{
    idleTimer->setSingleShot(true);
    idleTimer->setInterval(IdleCloseMs);
    QObject::connect(idleTimer, &QTimer::timeout, idleTimer, [this] { Close(); });
}

StoreConnection::~StoreConnection()
{
    delete idleTimer;
    if (name.isEmpty())
        return;
    Close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

void StoreConnection::SetStopToken(std::shared_ptr<const StopToken> token)
{
    stop = std::move(token);
}

QSqlDatabase& StoreConnection::Database()
{
    if (name.isEmpty()) {
        name = QUuid::createUuid().toString();
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
    }
    return db;
}

bool StoreConnection::OpenQuietly()
{
    QSqlDatabase& database = Database();
    idleTimer->start();
    if (database.isOpen() && KeepOpen()) {
        NoteFiles();
        return true;
    }
    if (database.isOpen())
        CloseReplaced();
    if (!Whole())
        return false;
    PrepareJournal();
    if (!database.open())
        return false;
    NoteOpened();
    NoteFiles();
    InstallHandlers();
    if (sqlite3* connection = SqliteHandle(db))
        outside.Opened(connection, path);
    InstallCommitHook();
    StoreSql::Run(database, QStringLiteral("PRAGMA journal_size_limit=%1").arg(WalSizeLimitBytes));
    return true;
}

bool StoreConnection::Open(QString failure)
{
    if (OpenQuietly())
        return true;
    if (!partialProblem.isEmpty())
        return false; // logged once by Whole()
    const QLatin1String placeholder(failure.contains(QLatin1String("{0}")) ? "{0}" : "%1");
    qCritical().noquote() << failure.replace(placeholder, db.lastError().text());
    return false;
}

void StoreConnection::Close()
{
    if (!db.isOpen())
        return;
    if (Replaced()) {
        CloseReplaced();
        return;
    }
    outside.Closing(SqliteHandle(db));
    db.close();
    fileSeen = walSeen = shmSeen = FileStamp();
    outside.Closed(path);
    if (closedHandler)
        closedHandler(outside.ClosedState());
}

bool StoreConnection::TakeOutsideCommit()
{
    return outside.Take(SqliteHandle(db));
}

void StoreConnection::SeedClosedState(const QByteArray& state)
{
    Q_ASSERT(!db.isValid() || !db.isOpen());
    outside.Seed(state);
}

void StoreConnection::SetClosedHandler(std::function<void(const QByteArray&)> handler)
{
    closedHandler = std::move(handler);
}

// SQLite itself writes the file outside a commit only when it checkpoints,
// which touches the WAL too; a file that changed beside a WAL untouched since
// was written by another program.
bool StoreConnection::Replaced() const
{
    const FileStamp file = FileStamp::Of(path);
    if (MovedOver(file))
        return true;
    return walSeen.exists && file != fileSeen && FileStamp::Of(JournalFiles::Wal(path)) == walSeen;
}

// A short file is never noted as the connection's own: a copy begun since
// the last look would pass for it. Another store's checkpoint leaves the
// file short only for the moment it writes.
bool StoreConnection::KeepOpen()
{
    if (Truncated()) {
        copySeen = true;
        return false;
    }
    if (Replaced())
        return false;
    if (WholeFile::Shortfall(path).isEmpty())
        return true;
    if (Whole())
        return !Replaced();
    copySeen = true;
    return false;
}

// A copy in place begins by cutting the file short. SQLite never makes the
// store's file smaller than the connection saw it: no store vacuums it, and
// its checkpoints only write pages, a partial one leaving it shorter than its
// header says, which is why that alone tells no copy.
bool StoreConnection::Truncated() const
{
    const FileStamp file = FileStamp::Of(path);
    return fileSeen.exists && file.SameFile(fileSeen) && file.size < fileSeen.size;
}

bool StoreConnection::TakeReplaced()
{
    const bool was = replaced;
    replaced = false;
    return was;
}

// The path is compared with the file held open, never with what the path
// held a moment before: a move between two looks would pass for the store's
// own change, and every later batch would go into the unlinked file.
bool StoreConnection::MovedOver(const FileStamp& file) const
{
    sqlite3* handle = SqliteHandle(db);
    const FileStamp held = OpenFile::Of(handle);
    if (held.exists)
        return !file.SameFile(held);
    if (const std::optional<bool> moved = OpenFile::Moved(handle))
        return *moved;
    return !file.SameFile(fileSeen);
}

FileStamp StoreConnection::HeldFile() const
{
    const FileStamp held = OpenFile::Of(SqliteHandle(db));
    return held.exists ? held : FileStamp::Of(path);
}

void StoreConnection::NoteOpened()
{
    const FileStamp file = HeldFile();
    if (opened.exists && !file.SameFile(opened))
        replaced = true;
    opened = file;
}

bool StoreConnection::Whole()
{
    const QString problem = WholeFile::Problem(path);
    if (!problem.isEmpty() && partialProblem.isEmpty())
        qWarning().noquote() << QStringLiteral(
            "数据库文件%1正在被复制或不完整（%2），等它完整后再写入。")
                                    .arg(path, problem);
    partialProblem = problem;
    return problem.isEmpty();
}

void StoreConnection::NoteFiles()
{
    copySeen = false;
    fileSeen = HeldFile();
    walSeen = FileStamp::Of(JournalFiles::Wal(path));
    shmSeen = FileStamp::Of(JournalFiles::Shm(path));
}

// The WAL and index the connection saw are the old file's when another file
// was moved over it, or while a copy over it is in progress: frames of the
// old content replayed over the copy would break it: a reader's snapshot
// may have kept them from being checkpointed before the copy began. A file
// rewritten in place but whole may be another store's checkpoint, whose WAL
// it still uses.
void StoreConnection::CloseReplaced()
{
    const bool stale = MovedOver(FileStamp::Of(path)) || copySeen || WholeFile::CopyBegun(path);
    if (sqlite3* handle = SqliteHandle(db))
        sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    db.close();
    if (stale)
        JournalFiles::TakeAwayStale(path, walSeen, shmSeen);
    fileSeen = walSeen = shmSeen = FileStamp();
    copySeen = false;
    replaced = true;
}

// Logs what keeps a read-only spell's journal files unwritable once, not at
// every retry.
void StoreConnection::PrepareJournal()
{
    const QString problem = JournalFiles::MakeWritableLikeFile(path);
    if (!problem.isEmpty() && problem != journalProblem)
        qWarning().noquote() << problem;
    journalProblem = problem;
}

void StoreConnection::InstallCommitHook()
{
    if (sqlite3* handle = SqliteHandle(db))
        sqlite3_wal_hook(handle, &StoreConnection::OnCommit, this);
}

int StoreConnection::OnCommit(void* connection, sqlite3* handle, const char* name, int)
{
    static_cast<StoreConnection*>(connection)->CheckpointAfterCommit(handle, name);
    return SQLITE_OK;
}

// Replaces SQLite's checkpoint every 1000 pages, which a busy store never
// reaches on a small disk. A reader's snapshot is never waited for: what it
// still needs stays in the WAL until a later commit.
void StoreConnection::CheckpointAfterCommit(sqlite3* handle, const char* name)
{
    // Being copied over: no page of the old content goes into the copy, and
    // the file stays unnoted, so the next look takes it for replaced.
    // Another store's checkpoint leaves it short only for the moment it
    // writes, and truncates the WAL after.
    if (!WholeFile::Shortfall(path).isEmpty()) {
        copySeen = true;
        walSeen = FileStamp::Of(JournalFiles::Wal(path));
        shmSeen = FileStamp::Of(JournalFiles::Shm(path));
        return;
    }
    const int timeoutMs = busyTimeoutMs;
    busyTimeoutMs = 0;
    sqlite3_wal_checkpoint_v2(handle, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    busyTimeoutMs = timeoutMs;
    NoteFiles();
}

void StoreConnection::InstallHandlers()
{
    sqlite3* connection = SqliteHandle(db);
    if (!connection)
        return;
    sqlite3_busy_handler(connection, &StoreConnection::OnBusy, this);
    sqlite3_progress_handler(connection, StopCheckSteps, &StoreConnection::StopExpired, this);
    // The upkeep prints rows and sums with it (HourPrints).
    if (!RowPrint::Register(connection))
        qWarning().noquote() << QStringLiteral("无法注册函数%1：%2")
                                    .arg(QLatin1String(RowPrint::Function),
                                        QString::fromUtf8(sqlite3_errmsg(connection)));
}

bool StoreConnection::RunUntilStopRequested(const std::function<void()>& work)
{
    sqlite3* connection = SqliteHandle(db);
    if (connection) {
        // Looks at every step, so a request made just before a statement
        // starts, which sqlite3_interrupt would miss, ends it too.
        sqlite3_progress_handler(connection, 1, &StoreConnection::StopRequested, this);
        stop->SetInterruptible(connection);
    }
    if (!stop->Requested())
        work();
    if (connection) {
        stop->SetInterruptible(nullptr);
        sqlite3_progress_handler(connection, StopCheckSteps, &StoreConnection::StopExpired, this);
    }
    return !stop->Requested();
}

int StoreConnection::StopExpired(void* connection)
{
    return static_cast<StoreConnection*>(connection)->stop->Expired() ? 1 : 0;
}

int StoreConnection::StopRequested(void* connection)
{
    return static_cast<StoreConnection*>(connection)->stop->Requested() ? 1 : 0;
}

// Waits like SQLite's busy timeout, but gives up as soon as a closing facade's
// deadline has passed.
int StoreConnection::OnBusy(void* connection, int attempts)
{
    auto* self = static_cast<StoreConnection*>(connection);
    const qint64 now = StopToken::Now();
    if (attempts == 0)
        self->busySince = now;
    if (self->stop->Expired() || now - self->busySince >= self->busyTimeoutMs)
        return 0;
    if (attempts == 0 && self->busyStart)
        self->busyStart();
    sqlite3_sleep(BusyPollMs);
    return 1;
}

} // namespace kestro
