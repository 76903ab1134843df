#pragma once

#include "Counts.h"

#include <QVariantList>

class QSqlQuery;

namespace kestro {

// The counts of a row of sums: total, NG and OK in three columns from first.
namespace CountColumns {
Counts At(const QSqlQuery& query, int first);
Counts At(const QVariantList& row, int first);
} // namespace CountColumns

} // namespace kestro
