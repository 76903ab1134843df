#pragma once

#include "ClearAuditEntry.h"

#include <QTableWidget>

namespace kestro {

// The recent clears of model histories, newest first, with the cells
// kestro-report --audit prints.
class ClearAuditTable : public QTableWidget {
    Q_OBJECT

public:
    explicit ClearAuditTable(QWidget* parent = nullptr);

    // Replaces the rows shown.
    void Show(const ClearAuditEntries& entries);
};

} // namespace kestro
