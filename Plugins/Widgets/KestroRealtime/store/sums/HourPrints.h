#pragma once

#include "StoredRow.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVariantList>

class QSqlDatabase;

namespace kestro {

// The fingerprints that let the upkeep verify each hour's sums against its
// rows, kept beside the sums in the same transactions: per table and hour the
// number and print (RowPrint) of the rows the sums cover, and the print of
// the sums themselves. A row changed, deleted, moved or put in below the
// watermark changes the rows' print; sums garbled behind the store's back
// change theirs. Needs RowPrint registered on the connection.
namespace HourPrints {
extern const QString Table;
QString CreateStatement();

// Adds the rows with after < rowid <= through, just folded into the sums
// as the watermark moves up to through, and prints their hours' sums again.
bool AddRange(QSqlDatabase& db, StoreTable table, qint64 after, qint64 through);
// Prints an hour just summed again from its rows under the watermark.
bool PrintHour(QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64 watermark);
bool Forget(QSqlDatabase& db, StoreTable table, const QByteArray& hour);
// Takes the rows of one model under the watermarks out of the prints,
// before they are deleted; the hours they lay in are added to hours.
bool TakeOutModel(QSqlDatabase& db, const QString& prj, QSet<QByteArray>* hours);
// Prints the sums of the hours again, in both tables.
bool PrintSums(QSqlDatabase& db, const QSet<QByteArray>& hours);
// Whether the hour's rows under the watermark and its sums are what the prints hold.
bool Matches(
    QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64 watermark, bool* matches);
} // namespace HourPrints

} // namespace kestro
