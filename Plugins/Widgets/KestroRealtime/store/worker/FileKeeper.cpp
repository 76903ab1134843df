#include "FileKeeper.h"

#include "BackgroundQuickCheck.h"
#include "HourlySums.h"
#include "OutsideWrites.h"
#include "SqliteCodes.h"
#include "StoreFileCheck.h"
#include "StoreSql.h"
#include "VerifiedRecord.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <optional>

namespace kestro {

namespace {

const QString CreateStats = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS TBL_STATS(time VARCHAR(64) PRIMARY KEY,pageTotalCount "
    "INTEGER,pageNGCount INTEGER,pageOKCount INTEGER,prjName VARCHAR(128),camData "
    "TEXT,detectItem TEXT)");
const QString CreateItem
    = QStringLiteral("CREATE TABLE IF NOT EXISTS TBL_ITEM(time VARCHAR(64) PRIMARY KEY,prjName "
                     "VARCHAR(128),detectItem TEXT)");

} // namespace

FileKeeper::FileKeeper(StoreConnection& connection, QObject* parent)
    : QObject(parent)
    , connection(connection)
{
}

FileKeeper::~FileKeeper() = default;

void FileKeeper::SetHourlySums(bool use)
{
    useSums = use;
}

void FileKeeper::SetVerifying(std::function<bool()> verifying)
{
    this->verifying = std::move(verifying);
}

// Also from the worker's destructor, on whichever thread ends it.
void FileKeeper::NoteClosed(const QByteArray& closedState)
{
    if (useSums) {
        const bool unverified = unchecked || (verifying && verifying());
        VerifiedRecord::Write(connection.Path(), unverified ? QByteArray() : closedState);
    }
}

void FileKeeper::Prepare(bool vouched)
{
    Q_ASSERT(QThread::currentThread() == thread());
    RepairLog();
    CheckFile(vouched);
    PrepareTables();
    if (!connection.OpenQuietly())
        return;
    UseWal();
    QSqlDatabase& db = connection.Database();
    fileId = HourlySums::Prepare(db).value_or(0);
}

void FileKeeper::RepairLog()
{
    const QString& path = connection.Path();
    if (QFileInfo(path).size() == 0 || !StoreFileCheck::HasSqliteHeader(path)
        || !connection.OpenQuietly())
        return;
    OutsideWrites::Repair(connection.Database());
    connection.Close();
}

void FileKeeper::CheckFile(bool vouched)
{
    QString reason;
    switch (StoreFileCheck::Inspect(connection, vouched, &reason)) {
    case StoreFileCheck::Verdict::Usable:
    case StoreFileCheck::Verdict::Incomplete: // logged by the connection
        return;
    case StoreFileCheck::Verdict::QuickCheckDue:
        StartQuickCheck();
        return;
    case StoreFileCheck::Verdict::Interrupted:
        unchecked = true;
        LogInterrupted();
        return;
    case StoreFileCheck::Verdict::Unusable: {
        const QString aside = StoreFileCheck::SetAside(connection.Path(), reason);
        if (!aside.isEmpty())
            emit Signal_FileSetAside(aside);
        return;
    }
    }
}

void FileKeeper::StartQuickCheck()
{
    unchecked = true;
    quickCheck = std::make_unique<BackgroundQuickCheck>(connection.Path());
    connect(quickCheck.get(), &BackgroundQuickCheck::Signal_Verdict, this,
        &FileKeeper::QuickCheckDone, Qt::QueuedConnection);
    quickCheck->Start();
}

bool FileKeeper::Checking() const
{
    return quickCheck != nullptr;
}

// Also from the worker's destructor, on whichever thread ends it.
void FileKeeper::StopCheck()
{
    if (!quickCheck)
        return;
    quickCheck.reset();
    LogInterrupted();
}

void FileKeeper::QuickCheckDone(const QString& problem)
{
    // A close stopped the check after it had sent this.
    if (!quickCheck)
        return;
    quickCheck.reset();
    unchecked = !problem.isEmpty() && !Renew(problem);
    emit Signal_FileChecked();
}

void FileKeeper::LogInterrupted() const
{
    qInfo().noquote() << QStringLiteral("关闭时中止了数据库文件%1的检查，下次启动时重新检查。")
                             .arg(connection.Path());
}

// A new file, an empty one or one lacking the tables gets them, so no later
// write fails for want of them. A locked file or one being copied over is no
// file without tables: its tables are looked for again at the next write.
void FileKeeper::PrepareTables()
{
    const Tables tables = TablesMissing();
    tablesPending = tables == Tables::Unknown;
    if (tables == Tables::Missing)
        InitTable();
}

FileKeeper::Tables FileKeeper::TablesMissing()
{
    if (!QFileInfo::exists(connection.Path()))
        return Tables::Missing;
    // An existing file that cannot be opened is reported by InitTable.
    if (!connection.OpenQuietly())
        return connection.CopyInProgress().isEmpty() ? Tables::Missing : Tables::Unknown;
    QSqlQuery query(connection.Database());
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND "
                                   "name IN ('TBL_STATS','TBL_ITEM')")))
        return SqliteCodes::Passing(query.lastError()) ? Tables::Unknown : Tables::Missing;
    return query.next() && query.value(0).toInt() == 2 ? Tables::Present : Tables::Missing;
}

void FileKeeper::InitTable()
{
    qDebug().noquote() << "KestroDatasWork::InitTable...";
    if (!connection.Open(QStringLiteral("KestroDatasWork::Init 数据库打开失败，Error：%1")))
        return;
    QSqlDatabase& db = connection.Database();
    if (!StoreSql::Run(db, CreateStats)) {
        qCritical().noquote() << QStringLiteral("TBL_STATS 数据库建表失败!");
        return;
    }
    if (!StoreSql::Run(db, CreateItem))
        qCritical().noquote() << QStringLiteral("TBL_ITEM 数据库建表失败!");
}

// Readers (report scripts, database browsers) then never block the writer.
// A reader present at the start keeps an older file from switching, so every
// write asks again; on a file already in WAL mode that costs next to nothing.
void FileKeeper::UseWal()
{
    StoreSql::Run(connection.Database(), QStringLiteral("PRAGMA journal_mode=WAL"));
}

void FileKeeper::NoteFile()
{
    Q_ASSERT(QThread::currentThread() == thread());
    QSqlDatabase& db = connection.Database();
    if (tablesPending)
        PrepareTables();
    // The rows' triggers write to the log: without it no insert would pass.
    if (HourlySums::TablesPresent(db))
        OutsideWrites::Ensure(db);
    std::optional<qint64> id
        = HourlySums::TablesPresent(db) ? HourlySums::FileId(db) : std::optional<qint64>();
    // Sums made now stand for a dropped table of them as often as for another file.
    const bool ownId = id.has_value();
    if (!id)
        id = HourlySums::Prepare(db);
    if (!id)
        return;
    const bool replaced = connection.TakeReplaced() || ownId;
    if (*id == fileId)
        return;
    // Another file or new sums: they are checked like at a start.
    if (fileId != 0) {
        if (replaced)
            qInfo().noquote() << QStringLiteral("数据库文件%1已被替换，重新核对小时汇总。")
                                     .arg(connection.Path());
        emit Signal_FileChanged();
    }
    fileId = *id;
}

// The file's own rules refuse a real batch where the start check's trial row
// passed: every retry would fail alike, so it goes the start check's way and
// a fresh file is begun.
bool FileKeeper::SetAsideRefusing(StoreTable table, const QSqlError& error)
{
    Q_ASSERT(QThread::currentThread() == thread());
    return Renew(StoreFileCheck::RefusalReason(table, error.text()));
}

bool FileKeeper::Renew(const QString& reason)
{
    connection.Close();
    const QString aside = StoreFileCheck::SetAside(connection.Path(), reason);
    if (aside.isEmpty())
        return false;
    emit Signal_FileSetAside(aside);
    Prepare(false);
    emit Signal_FileChanged();
    return true;
}

} // namespace kestro
