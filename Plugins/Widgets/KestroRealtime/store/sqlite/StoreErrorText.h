#pragma once

#include <QString>

class QSqlDatabase;
class QSqlError;

namespace kestro {

// The text a failed operation is reported with, in the log and the history
// button's tooltip. A full disk says so, whichever way SQLite met it: a write
// that found no room ("database or disk is full"), or a file or its index
// that could not grow ("disk I/O error", with the system's "no space" behind it).
namespace StoreErrorText {
extern const QString DiskFull;

QString Of(const QSqlDatabase& db, const QSqlError& error);
} // namespace StoreErrorText

} // namespace kestro
