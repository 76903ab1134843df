#pragma once

class QSqlDatabase;
class QSqlError;

namespace kestro {

// What a failed insert says about the file. A key already taken is met by
// moving the key; a row the table's own rules refuse (a CHECK, a trigger
// that aborts, NOT NULL, a STRICT type, a type mismatch) is refused again on
// every retry, so no wait helps it.
namespace RowRefusal {
enum class Kind { Other, KeyTaken, Refused };

// Call before the next statement runs on the connection, unless error
// comes from LastError: SQLite's detailed code of the failure is the
// connection's last one.
Kind Of(const QSqlDatabase& db, const QSqlError& error);
// The connection's last failure with its detailed code, for a statement
// whose query is gone.
QSqlError LastError(const QSqlDatabase& db);
} // namespace RowRefusal

} // namespace kestro
