#pragma once

#include "ClearAuditEntry.h"
#include "HistoryExportTable.h"

#include <QList>
#include <QString>
#include <QStringList>

// The cell texts of the recorded clears: the history dialog's table of them
// and kestro-report --audit show the same rows.
class ClearAuditReport {
public:
    // Time, model, TBL_STATS rows, TBL_ITEM rows, pieces, OK, NG and user,
    // one row per entry in the entries' order.
    static QList<QStringList> Rows(const ClearAuditEntries& entries);
    static QStringList Headers();
    static QString Title();
    static HistoryExportTable Table(const ClearAuditEntries& entries);
};
