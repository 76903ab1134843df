#include "ReadOnlyStore.h"

#include "StoreFileCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <sys/stat.h>

namespace kestro {

namespace {

// Enough of a file's status to see that anything wrote to it.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};

    bool operator==(const FileStamp& other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode
            && size == other.size && Same(modified, other.modified) && Same(changed, other.changed);
    }
    static bool Same(const timespec& a, const timespec& b)
    {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }
};

FileStamp StampOf(const QString& path)
{
    struct stat status;
    FileStamp stamp;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modified = status.st_mtim;
    stamp.changed = status.st_ctim;
    return stamp;
}

QString WalPath(const QString& path)
{
    return path + QStringLiteral("-wal");
}

// A WAL database without its -wal: no store has it open, and sharing it
// would make SQLite create the -wal and -shm.
bool Unshared(const QString& path)
{
    // Bytes 18 and 19 of the header are 2 for a database in WAL mode.
    QFile file(path);
    const QByteArray header = file.open(QIODevice::ReadOnly) ? file.read(20) : QByteArray();
    return header.size() == 20 && header.at(18) == 2 && !QFileInfo::exists(WalPath(path));
}

// SQLite reads the parameters from a "file:" URI; the path is percent-encoded.
QString DatabaseUri(const QString& path, bool immutable)
{
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    url.setQuery(immutable ? QStringLiteral("mode=ro&immutable=1") : QStringLiteral("mode=ro"));
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

ReadOnlyStore::ReadOnlyStore(QString path)
    : path(std::move(path))
{
}

bool ReadOnlyStore::Read(const Reader& read, ReportFailure* failure) const
{
    if (!CheckFile(failure))
        return false;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        switch (ReadOnce(read, failure)) {
        case Outcome::Done:
            return true;
        case Outcome::Failed:
            return false;
        case Outcome::Changed:
            break;
        }
    }
    *failure = { ReportFailure::Failed,
        QStringLiteral("数据库文件%1在读取期间一再被改写，请稍后再试。").arg(path) };
    return false;
}

bool ReadOnlyStore::CheckFile(ReportFailure* failure) const
{
    const QFileInfo file(path);
    if (!file.exists()) {
        *failure = { ReportFailure::Failed, QStringLiteral("数据库文件不存在：%1").arg(path) };
        return false;
    }
    if (!file.isFile())
        return NotAStore(QStringLiteral("不是文件"), failure);
    if (!file.isReadable())
        return Unreadable(QStringLiteral("没有读权限"), failure);
    if (!StoreFileCheck::HasSqliteHeader(path))
        return NotAStore(QStringLiteral("不是SQLite数据库"), failure);
    return true;
}

bool ReadOnlyStore::NotAStore(const QString& reason, ReportFailure* failure) const
{
    *failure = { ReportFailure::Failed, QStringLiteral("%1 不是统计数据库：%2").arg(path, reason) };
    return false;
}

bool ReadOnlyStore::Unreadable(const QString& error, ReportFailure* failure) const
{
    QString message = QStringLiteral("无法读取数据库文件%1：%2").arg(path, error);
    // What a store that stopped abruptly leaves: SQLite must create the index
    // of the log to read it, and this user may not create files there.
    const QString file = RealPath();
    if (QFileInfo::exists(WalPath(file)) && !QFileInfo::exists(file + QStringLiteral("-shm")))
        message += QStringLiteral("（有-wal而没有-shm：读取它需要对所在目录的写权限，"
                                  "请换有写权限的用户运行，或先让插件打开一次该文件）");
    *failure = { ReportFailure::Failed, message };
    return false;
}

// SQLite keeps the -wal and -shm beside the file a link points to.
QString ReadOnlyStore::RealPath() const
{
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}

ReadOnlyStore::Outcome ReadOnlyStore::ReadOnce(const Reader& read, ReportFailure* failure) const
{
    // A store that opens an unshared file now writes the file itself only
    // when it checkpoints, which the stamp shows.
    const QString file = RealPath();
    const FileStamp before = StampOf(file);
    const bool shared = !Unshared(file);
    const QString name = QUuid::createUuid().toString();
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(DatabaseUri(file, !shared));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI;"
                                            "QSQLITE_BUSY_TIMEOUT=%1")
                                 .arg(BusyTimeoutMs));
        if (!db.open())
            Unreadable(db.lastError().text(), failure);
        else
            done = CheckTables(db, failure) && read(db, failure);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);

    // A shared read is consistent by SQLite's locks; one that failed as its
    // store closed (the -wal went) is tried again unshared.
    const bool changed = shared ? !done && Unshared(file) : !(StampOf(file) == before);
    if (changed)
        return Outcome::Changed;
    return done ? Outcome::Done : Outcome::Failed;
}

bool ReadOnlyStore::CheckTables(QSqlDatabase& db, ReportFailure* failure) const
{
    // The first statement is where SQLite finds a broken file or a -shm it
    // may not use.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'")))
        return Unreadable(query.lastError().text(), failure);
    QStringList tables;
    while (query.next())
        tables << query.value(0).toString();
    for (const QString& table : { QStringLiteral("TBL_STATS"), QStringLiteral("TBL_ITEM") }) {
        if (!tables.contains(table))
            return NotAStore(QStringLiteral("缺少表%1").arg(table), failure);
    }
    const QString problem = StoreFileCheck::ColumnProblem(db);
    return problem.isEmpty() || NotAStore(problem, failure);
}

} // namespace kestro
