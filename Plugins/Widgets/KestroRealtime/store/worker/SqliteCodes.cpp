#include "SqliteCodes.h"

#include <QSqlError>

namespace kestro {

namespace {

int PrimaryCode(const QSqlError& error)
{
    return error.nativeErrorCode().toInt() & 0xff;
}

} // namespace

bool SqliteCodes::ReadOnly(const QSqlError& error)
{
    constexpr int SqliteReadOnly = 8;
    return PrimaryCode(error) == SqliteReadOnly;
}

bool SqliteCodes::Locked(const QSqlError& error)
{
    constexpr int SqliteBusy = 5;
    constexpr int SqliteLocked = 6;
    const int code = PrimaryCode(error);
    return code == SqliteBusy || code == SqliteLocked;
}

bool SqliteCodes::Passing(const QSqlError& error)
{
    constexpr int SqliteInterrupt = 9;
    return Locked(error) || PrimaryCode(error) == SqliteInterrupt;
}

} // namespace kestro
