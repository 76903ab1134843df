#include "StoreErrorText.h"

#include "SqliteHandle.h"

#include <QSqlError>

#include <cerrno>

namespace kestro {

const QString StoreErrorText::DiskFull = QStringLiteral("磁盘已满（database or disk is full）");

QString StoreErrorText::Of(const QSqlDatabase& db, const QSqlError& error)
{
    // The low byte is the primary code: 778, a failed write, becomes 10, SQLITE_IOERR.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    if (code == SQLITE_FULL)
        return DiskFull;
    sqlite3* handle = SqliteHandle(db);
    const int system = handle ? sqlite3_system_errno(handle) : 0;
    if ((code == SQLITE_IOERR || code == SQLITE_CANTOPEN) && (system == ENOSPC || system == EDQUOT))
        return DiskFull;
    return error.text();
}

} // namespace kestro
