#pragma once

#include "StoredRow.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QSqlDatabase;

namespace kestro {

// The hourly sums of hours whose rows were pruned: once the rows are gone
// they are the only record of those hours, so they live in tables of their
// own (KESTRO_SUM_KEPT_*), beside the cache of live sums (the other
// KESTRO_SUM_* tables) that the upkeep verifies against the rows and drops
// for a rebuild. Nothing verifies or rebuilds these; a find adds them to what
// the rows and live sums answer. Their columns are those of the live sums, so
// an hour is kept by copying.
namespace KeptSums {
extern const QString Stats;
extern const QString Cams;
extern const QString Items;

bool Create(QSqlDatabase& db);
// Whether the table is one of them, which a rebuild of the live sums spares.
bool Owns(const QString& table);
bool Present(QSqlDatabase& db);
// From the file's table names, read once for a request that checks more.
bool Present(const QStringList& tables);
// Whether the table's sums of the hour were kept already.
bool Kept(QSqlDatabase& db, StoreTable table, const QByteArray& hour, bool* kept);
// Copies the live sums of the hour, which stand for its rows, before they go.
bool Keep(QSqlDatabase& db, StoreTable table, const QByteArray& hour);
// Clearing a model removes its kept sums too.
bool DeleteModel(QSqlDatabase& db, const QString& prj);
// The condition picking the kept (hour, model) sums of a range, "s" being
// the kept stats or items: every hour whose kept keys overlap the range,
// counted whole. Its values are start and end, twice.
QString Overlapping(const QString& start, const QString& end, QVariantList* values);
} // namespace KeptSums

} // namespace kestro
