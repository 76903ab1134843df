#pragma once

#include "StoredRow.h"

#include <QByteArray>
#include <QVariant>

#include <functional>

class QSqlDatabase;

namespace kestro {

class StoreConnection;

// What the steps of the sums' upkeep and of the retention share: each runs
// as one short transaction on the store thread and walks the hours of a
// table in key order.
namespace SumsStep {
enum class Result { Done, More, Failed };

// Steps the first table that has work, TBL_STATS first, in a
// transaction of its own on the open file once the sums' tables are
// present; the table's step commits, and a failure rolls back. More
// while a table still has work.
Result Run(StoreConnection& connection, const std::function<bool(StoreTable)>& hasWork,
    const std::function<bool(QSqlDatabase&, StoreTable)>& step);
// Ends a step's transaction; what its writes logged as another's is taken out.
bool Commit(QSqlDatabase& db);
// The hour of the first text key at or after from, and below a valid
// below (bytes are compared as the text they hold); false in *found when
// there is none.
bool NextHour(QSqlDatabase& db, StoreTable table, const QByteArray& from, const QVariant& below,
    QByteArray* hour, bool* found);
// Whether the hour's rows under the watermark and its sums are what the
// prints hold, and its sums can be read.
bool TrueToRows(
    QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64 watermark, bool* sound);
} // namespace SumsStep

} // namespace kestro
