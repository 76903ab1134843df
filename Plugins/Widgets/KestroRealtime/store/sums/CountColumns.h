#pragma once

#include "Counts.h"

#include <QVariantList>

class QSqlQuery;

// The counts of a row of sums: total, NG and OK in three columns from first.
namespace CountColumns {

kestro::Counts At(const QSqlQuery& query, int first);
kestro::Counts At(const QVariantList& row, int first);

} // namespace CountColumns
