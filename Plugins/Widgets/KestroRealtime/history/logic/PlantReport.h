#pragma once

#include "HistoryExportTable.h"
#include "HistoryPlantLines.h"
#include "HistoryReport.h"

#include <QString>
#include <QStringList>

namespace kestro {

// The cells of the plant's lines table: each line's total and OK rate over a
// plant find, worst first, as the dialog shows it and the report prints it.
namespace PlantReport {
QString LinesTitle();
// The line filter's name for every line together.
QString AllLines();
QStringList LinesHeaders();
// Line, total, OK rate, OK and NG, in the record's (worst first) order.
HistoryReport::Rows LineRows(const HistoryPlantLines& lines);
// Empty rows for a null record.
HistoryExportTable LinesTable(const HistoryPlantLines* lines);
} // namespace PlantReport

} // namespace kestro
