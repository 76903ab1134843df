#pragma once

#include "StoredRow.h"

#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <QVector>

#include <functional>

class QSqlDatabase;

namespace kestro {

// Steps through the stored rows of one table that match a condition.
class StoredRowReader {
public:
    StoredRowReader(QSqlDatabase& db, StoreTable table);

    // condition is SQL over the table's columns and rowid, with ? for values.
    bool Select(const QString& condition, const QVariantList& values);
    bool Next(StoredRow& row);
    // Reads the row of one rowid, false in *found when there is none; the
    // statement is prepared once for every rowid asked for.
    bool Read(qint64 rowid, StoredRow& row, bool* found);
    // Hands the row of each rowid that is still there to sink, in order.
    bool ReadEach(const QVector<qint64>& rowids, const std::function<void(const StoredRow&)>& sink);
    QSqlQuery& Query() { return query; }

private:
    QSqlQuery query;
    StoreTable table;
    bool byRowid = false;
};

} // namespace kestro
