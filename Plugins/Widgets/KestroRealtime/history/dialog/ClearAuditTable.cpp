#include "ClearAuditTable.h"

#include "CentredRows.h"
#include "ClearAuditReport.h"

#include <QHeaderView>

namespace kestro {

ClearAuditTable::ClearAuditTable(QWidget* parent)
    : QTableWidget(parent)
{
    setObjectName(QStringLiteral("tblWidAudit"));
    const QStringList headers = ClearAuditReport::Headers();
    setColumnCount(headers.size());
    setHorizontalHeaderLabels(headers);
    verticalHeader()->setVisible(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void ClearAuditTable::Show(const ClearAuditEntries& entries)
{
    // Drops the old rows with their items but keeps the columns and headers set in the
    // constructor.
    setRowCount(0);
    const QList<QStringList> rows = ClearAuditReport::Rows(entries);
    for (const QStringList& row : rows)
        CentredRows::Append(this, row);
}

} // namespace kestro
