#include "OutsideCommits.h"

#include <QFile>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

constexpr int WalHeaderBytes = 32;

QByteArray StatText(const QByteArray& path)
{
    struct stat file;
    if (::stat(path.constData(), &file) != 0)
        return QByteArrayLiteral("-");
    return QByteArray::number(quint64(file.st_dev)) + ':' + QByteArray::number(quint64(file.st_ino))
        + ':' + QByteArray::number(qint64(file.st_size)) + ':'
        + QByteArray::number(qint64(file.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qint64(file.st_mtim.tv_nsec));
}

} // namespace

QByteArray OutsideCommits::FileState(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    QFile wal(path + QStringLiteral("-wal"));
    QByteArray header;
    if (wal.open(QIODevice::ReadOnly))
        header = wal.read(WalHeaderBytes).toHex();
    return StatText(file) + '|' + StatText(file + "-wal") + '|' + header;
}

qint64 OutsideCommits::DataVersion(sqlite3* connection)
{
    sqlite3_stmt* statement = nullptr;
    qint64 version = -1;
    if (sqlite3_prepare_v2(connection, "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return version;
}

void OutsideCommits::Look(sqlite3* connection)
{
    const qint64 version = DataVersion(connection);
    // A version that cannot be read proves nothing.
    if (version < 0 || version != dataVersion)
        pending = true;
    dataVersion = version;
}

void OutsideCommits::Opened(sqlite3* connection, const QString& path)
{
    if (closedState.isEmpty() || FileState(path) != closedState)
        pending = true;
    closedState.clear();
    dataVersion = DataVersion(connection);
}

void OutsideCommits::Closing(sqlite3* connection)
{
    Look(connection);
}

void OutsideCommits::Closed(const QString& path)
{
    closedState = FileState(path);
}

bool OutsideCommits::Take(sqlite3* connection)
{
    if (connection)
        Look(connection);
    const bool changed = pending;
    pending = false;
    return changed;
}
