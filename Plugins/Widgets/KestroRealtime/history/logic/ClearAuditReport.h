#pragma once

#include "ClearAuditEntry.h"
#include "HistoryExportTable.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kestro {

// The cell texts of the recorded clears: the history dialog's table of them
// and kestro-report --audit show the same rows.
namespace ClearAuditReport {
// Time, model, TBL_STATS rows, TBL_ITEM rows, pieces, OK, NG and user,
// one row per entry in the entries' order.
QList<QStringList> Rows(const ClearAuditEntries& entries);
QStringList Headers();
QString Title();
HistoryExportTable Table(const ClearAuditEntries& entries);
} // namespace ClearAuditReport

} // namespace kestro
