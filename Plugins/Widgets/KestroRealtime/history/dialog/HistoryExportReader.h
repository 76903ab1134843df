#pragma once

#include "HistoryExportTable.h"

class QTableWidget;

// Takes a table widget's header and cell texts as shown, for export.
class HistoryExportReader {
public:
    // A cell without an item reads as "".
    static kestro::HistoryExportTable Read(const QString& title, const QTableWidget& table);
};
