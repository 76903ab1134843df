#pragma once

#include "HistoryExportTable.h"

class QTableWidget;

namespace kestro {

// Takes a table widget's header and cell texts as shown, for export.
namespace HistoryExportReader {
// A cell without an item reads as "".
HistoryExportTable Read(const QString& title, const QTableWidget& table);
} // namespace HistoryExportReader

} // namespace kestro
