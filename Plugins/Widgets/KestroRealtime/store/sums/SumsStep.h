#pragma once

#include "StoredRow.h"

#include <QByteArray>
#include <QVariant>

#include <functional>

class QSqlDatabase;
class StoreConnection;

// What the steps of the sums' upkeep and of the retention share: each runs
// as one short transaction on the store thread and walks the hours of a
// table in key order.
class SumsStep {
public:
    // Opens the file and begins the step's transaction where the sums'
    // tables are present; the work commits it, and a failure rolls it back.
    static bool Run(StoreConnection& connection, const std::function<bool(QSqlDatabase&)>& work);
    // The hour of the first text key at or after from, and below a valid
    // below; false in *found when there is none.
    static bool NextHour(QSqlDatabase& db, StoreTable table, const QByteArray& from,
        const QVariant& below, QByteArray* hour, bool* found);
    // Whether the hour's rows under the watermark and its sums are what the
    // prints hold, and its sums can be read.
    static bool TrueToRows(
        QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64 watermark, bool* sound);
};
