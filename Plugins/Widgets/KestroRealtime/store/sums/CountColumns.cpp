#include "CountColumns.h"

#include <QSqlQuery>

namespace kestro {

Counts CountColumns::At(const QSqlQuery& query, int first)
{
    return { query.value(first).toLongLong(), query.value(first + 1).toLongLong(),
        query.value(first + 2).toLongLong() };
}

Counts CountColumns::At(const QVariantList& row, int first)
{
    return { row.at(first).toLongLong(), row.at(first + 1).toLongLong(),
        row.at(first + 2).toLongLong() };
}

} // namespace kestro
