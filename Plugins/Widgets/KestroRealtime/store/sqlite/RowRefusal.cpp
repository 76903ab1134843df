#include "RowRefusal.h"

#include "SqliteHandle.h"

#include <QSqlError>

namespace kestro {

RowRefusal::Kind RowRefusal::Of(const QSqlDatabase& db, const QSqlError& error)
{
    const int code = error.nativeErrorCode().toInt() & 0xff;
    if (code == SQLITE_MISMATCH)
        return Kind::Refused;
    if (code != SQLITE_CONSTRAINT)
        return Kind::Other;
    const int given = error.nativeErrorCode().toInt();
    sqlite3* handle = SqliteHandle(db);
    const int detailed = given > 0xff ? given : handle ? sqlite3_extended_errcode(handle) : given;
    return detailed == SQLITE_CONSTRAINT_PRIMARYKEY ? Kind::KeyTaken : Kind::Refused;
}

QSqlError RowRefusal::LastError(const QSqlDatabase& db)
{
    sqlite3* handle = SqliteHandle(db);
    if (!handle)
        return QSqlError();
    return QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(handle)),
        QSqlError::StatementError, QString::number(sqlite3_extended_errcode(handle)));
}

} // namespace kestro
