#include "OutsideCommits.h"

#include "FileStamp.h"
#include "JournalFiles.h"

#include <QFile>

#include <sqlite3.h>

namespace kestro {

namespace {

constexpr int WalHeaderBytes = 32;

QByteArray StampText(const QString& path)
{
    const FileStamp stamp = FileStamp::Of(path);
    if (!stamp.exists)
        return QByteArrayLiteral("-");
    return QByteArray::number(stamp.device) + ':' + QByteArray::number(stamp.inode) + ':'
        + QByteArray::number(stamp.size) + ':' + QByteArray::number(stamp.modifiedSeconds) + '.'
        + QByteArray::number(stamp.modifiedNanoseconds) + ':'
        + QByteArray::number(stamp.changedSeconds) + '.'
        + QByteArray::number(stamp.changedNanoseconds);
}

} // namespace

QByteArray OutsideCommits::FileState(const QString& path)
{
    // A WAL file without a frame holds no change: a reader that opened the
    // file after the close (a report, a browser) leaves an empty one behind.
    const QString walPath = JournalFiles::Wal(path);
    if (FileStamp::Of(walPath).size <= WalHeaderBytes)
        return StampText(path) + "|-|";
    QFile wal(walPath);
    QByteArray header;
    if (wal.open(QIODevice::ReadOnly))
        header = wal.read(WalHeaderBytes).toHex();
    return StampText(path) + '|' + StampText(walPath) + '|' + header;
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

void OutsideCommits::Seed(const QByteArray& state)
{
    closedState = state;
    pending = state.isEmpty();
}

void OutsideCommits::Opened(sqlite3* connection, const QString& path)
{
    if (closedState.isEmpty() || FileState(path) != closedState)
        pending = true;
    closedState.clear();
    // The baseline for this connection; versions read on two different connections are not
    // comparable.
    dataVersion = DataVersion(connection);
}

void OutsideCommits::Closing(sqlite3* connection)
{
    // The last chance to ask: the version baseline ends with the connection.
    Look(connection);
}

void OutsideCommits::Closed(const QString& path)
{
    // Taken after the close, whose checkpoint may still write the file and delete the WAL.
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

} // namespace kestro
