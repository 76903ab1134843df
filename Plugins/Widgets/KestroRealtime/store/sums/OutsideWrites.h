#pragma once

#include "StoredRow.h"

#include <QByteArray>
#include <QPair>
#include <QSet>
#include <QStringList>

#include <optional>

class QSqlDatabase;

namespace kestro {

// Which hours programs other than a store changed, told by triggers in the
// file itself: any connection that writes the rows or the sums through
// SQLite logs the hours it touched ("*" for the sums and their records), in
// its own transaction. A store's own writes, and those of a second store on
// the file, keep the rows and the sums true to each other: each takes out of
// the log, before its commit, what its own transaction put there. So another
// store's commit needs no verification, and another program's does.
namespace OutsideWrites {
// The log and the triggers on the store's own tables.
QStringList Schema();
// Triggers on TBL_STATS and TBL_ITEM, for those of them the file holds.
bool Watch(QSqlDatabase& db);
// The log and every trigger, made again where another program dropped them.
bool Ensure(QSqlDatabase& db);
// The log alone, where another program dropped it and left triggers that
// write to it: until then no insert into the rows passes, not even the
// start check's trial row. Touches no other file.
void Repair(QSqlDatabase& db);
// What the log holds: (table, hour) pairs.
using Entries = QSet<QPair<QString, QByteArray>>;
// At the start of a store's own write transaction, and before its commit:
// what its writes logged is taken out again. None without the log.
Entries Logged(QSqlDatabase& db);
bool ForgetOwn(QSqlDatabase& db, const Entries& before);
// Whether the log holds anything; none when it cannot be read.
std::optional<bool> AnyLogged(QSqlDatabase& db);
// An hour just verified against its rows, and every mark of the sums once a
// pass has verified every hour.
bool ForgetHour(QSqlDatabase& db, StoreTable table, const QByteArray& hour);
bool ForgetSums(QSqlDatabase& db);
// SQLite's count of schema changes: a dropped trigger or table changes it.
std::optional<qint64> SchemaVersion(QSqlDatabase& db);
} // namespace OutsideWrites

} // namespace kestro
