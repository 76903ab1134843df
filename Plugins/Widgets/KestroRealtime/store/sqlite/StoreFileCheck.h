#pragma once

#include "StoredRow.h"

#include <QString>

#include <functional>

class QSqlDatabase;

namespace kestro {

class StoreConnection;

// Looks at the database file before the store uses it. A file that is not
// SQLite, whose tables lack the columns the store writes or refuse its rows,
// or that fails SQLite's quick check is kept aside under a new name and a fresh file is
// started, so the counts of neither are lost. So is one shorter than its
// header says that lies unchanged: a copy cut off. A missing or empty file,
// or one without the tables, gets them in place; one still being copied
// over is left alone until whole. A closing store cuts the check short; the
// file is then checked again at the next start.
namespace StoreFileCheck {
enum class Verdict { Usable, Unusable, Interrupted, Incomplete };

// SQLite's quick check reads every page: a year of rows (gigabytes) takes
// a minute of disk. Larger files get the header and table checks only.
inline constexpr qint64 QuickCheckMaxBytes = qint64(512) << 20;

// Test seam: the statement run as the quick check, and a call made on the
// checking thread just before it runs. Empty: "PRAGMA quick_check", no call.
struct CheckSeam {
    QString statement;
    std::function<void()> starting;
};
void SetCheckSeam(CheckSeam seam);

// The connection is closed again afterwards. reason says why a file is unusable.
Verdict Inspect(StoreConnection& connection, QString* reason);
// Renames the file and its journal files to "<file>.unusable-<yyyyMMddhhmmss>"
// and logs both paths at critical level. Returns the new path; empty when
// the file could not be renamed.
QString SetAside(const QString& path, const QString& reason);
// The reason a file whose table refuses the store's rows is set aside with.
QString RefusalReason(StoreTable table, const QString& error);

// False only for a readable file that does not start as SQLite files do.
bool HasSqliteHeader(const QString& path);
// Why a table the store writes lacks what it needs; empty when all is
// there or a table is missing altogether (then it is created in place).
QString ColumnProblem(QSqlDatabase& db);
// Why a table refuses the rows the store writes (declared STRICT with
// other types, a CHECK, a trigger that aborts), tried with the store's
// own inserts in a transaction that is rolled back; empty when both take
// them or the file cannot be written just now (locked, read-only, full).
QString InsertProblem(QSqlDatabase& db);
} // namespace StoreFileCheck

} // namespace kestro
