#pragma once

#include "HistoryExportTable.h"
#include "HistoryPlantLines.h"
#include "HistoryReport.h"

#include <QString>
#include <QStringList>

// The cells of the plant's lines table: each line's total and OK rate over a
// plant find, worst first, as the dialog shows it and the report prints it.
class PlantReport {
public:
    static QString LinesTitle();
    // The line filter's name for every line together.
    static QString AllLines();
    static QStringList LinesHeaders();
    // Line, total, OK rate, OK and NG, in the record's (worst first) order.
    static HistoryReport::Rows LineRows(const HistoryPlantLines& lines);
    // Empty rows for a null record.
    static HistoryExportTable LinesTable(const HistoryPlantLines* lines);
};
