#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

class QSqlDatabase;

namespace kestro {

// The plant server's own schema "kestro": every line's rows, partitioned by
// month, and the hourly sums of each (line, model, hour) that plant answers
// come from. The sums are kept by the same transaction that adds a row, and
// only for a row the server did not hold yet, so they are always the sums
// of the rows.
namespace PlantSchema {
inline constexpr int Version = 1;

enum class State { Ready, OtherVersion, Failed };

// Creates what is missing, under a lock, so lines starting together do
// not race; a schema of another version is left as it is.
State Ensure(QSqlDatabase& db, QString* error);
// The version the server's schema says, or 0 where it says none.
int StoredVersion(QSqlDatabase& db, QString* error);
// Creates the month's partitions of both row tables if missing, in a
// transaction of its own: call it outside a batch's transaction.
bool EnsureMonth(QSqlDatabase& db, const QDate& month, QString* error);
// Whether both row tables have the month's partition: a role that may
// write rows but not create tables can use months made for it.
bool MonthExists(QSqlDatabase& db, const QDate& month, bool* exists, QString* error);
// The statements that create version Version, for the README and tests.
const QStringList& Statements();
} // namespace PlantSchema

} // namespace kestro
