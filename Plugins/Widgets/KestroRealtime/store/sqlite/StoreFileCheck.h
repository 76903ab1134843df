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
// QuickCheckDue: all but the quick check passed, which is the caller's to
// run off the store thread (BackgroundQuickCheck).
enum class Verdict { Usable, Unusable, Interrupted, Incomplete, QuickCheckDue };

// SQLite's quick check reads every page: a year of rows (gigabytes) takes
// a minute of disk. Larger files get the header and table checks only.
inline constexpr qint64 QuickCheckMaxBytes = qint64(512) << 20;
// Below this the quick check takes milliseconds and runs in place; above it
// seconds from a cold disk, which no find should wait for.
inline constexpr qint64 BackgroundCheckMinBytes = qint64(8) << 20;

// Test seam: the statement run as the quick check, and a call made on the
// checking thread just before it runs. Empty: "PRAGMA quick_check", no call.
struct CheckSeam {
    QString statement;
    std::function<void()> starting;
};
void SetCheckSeam(CheckSeam seam);
// Makes the seam's call and gives the statement to run as the quick check;
// on the thread that runs it.
QString BeginQuickCheck();
// The reason a file that fails the quick check is set aside with.
QString QuickCheckFailure(const QString& detail);

// The connection is closed again afterwards. reason says why a file is
// unusable. A vouched file (VerifiedRecord: as a store's clean close left it)
// gets no quick check.
Verdict Inspect(StoreConnection& connection, bool vouched, QString* reason);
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
