#pragma once

#include "StoredRow.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <optional>

namespace kestro {

class RowSums;

// Per-hour, per-model sums of the stored rows, kept in tables of the store's
// own beside TBL_STATS and TBL_ITEM, so a history query reads a few rows per
// hour instead of every stored row. The sums cover exactly the rows whose
// rowid is at most the table's watermark; rows appended behind the store's
// back lie above it and are read from the rows until they are folded in.
// An hour whose sums cannot be exact (a model name that is not text, a key
// that is not valid UTF-8, a sum beyond 64 bits) is marked to be read from its
// rows. Hours are named by their bytes (StoredRow::hourKey).
namespace HourlySums {
// Creates the sums' tables (sums of another layout are dropped first)
// and returns the file's sums id, made when the file has none.
std::optional<qint64> Prepare(QSqlDatabase& db);
bool TablesPresent(QSqlDatabase& db);
// From the file's table names, read once for a request that checks more.
bool TablesPresent(const QStringList& tables);

// The highest rowid the sums cover; 0 before any is folded in.
std::optional<qint64> Watermark(QSqlDatabase& db, StoreTable table);
// The condition selecting the rows of one hour the sums cover, those under
// the watermark, with its values.
QString CoveredRows(const QByteArray& hour, qint64 watermark, QVariantList* values);
bool SetWatermark(QSqlDatabase& db, StoreTable table, qint64 rowid);
// A number that names this file's sums; a replaced file has another one.
// None before Prepare made one.
std::optional<qint64> FileId(QSqlDatabase& db);

// Adds the rows to the sums of their hours. Call inside a transaction.
bool Fold(QSqlDatabase& db, StoreTable table, const QVector<StoredRow>& rows);
// Adds sums grouped by hour and model, with the rows they declined.
bool Fold(QSqlDatabase& db, StoreTable table, RowSums& sums, const QVector<StoredRow>& rows);
// Forgets an hour's sums, mark and prints, before it is summed again from
// its rows or marked to be read from them. Without its prints a marked
// hour differs at the next verification of any kind and is summed again,
// so a mark that stands for a failure does not wait for the next start.
bool ForgetHour(QSqlDatabase& db, StoreTable table, const QByteArray& hour);
bool IsRawHour(QSqlDatabase& db, StoreTable table, const QByteArray& hour, bool* raw);
// Whether the table has any sums or hour marked to be read from its rows.
bool AnySums(QSqlDatabase& db, StoreTable table, bool* any);
// Removes every sum of one model, with its rows.
bool DeleteModel(QSqlDatabase& db, const QString& prj);

// Whether every packed value the sums hold for an hour decodes.
bool Decodable(QSqlDatabase& db, StoreTable table, const QByteArray& hour, bool* decodable);
// Hours with sums above after (or from it, with fromAfter) and below
// before; before may be null for no bound.
bool HoursBetween(QSqlDatabase& db, StoreTable table, const QByteArray& after, bool fromAfter,
    const QByteArray& before, QVector<QByteArray>* hours);

// Table names, for the queries that read the sums.
extern const QString Stats;
extern const QString Cams;
extern const QString ItemRows;
extern const QString RawHours;
// The sums of a table that hold each hour's rows and first and last key.
const QString& SpanTable(StoreTable table);
} // namespace HourlySums

} // namespace kestro
