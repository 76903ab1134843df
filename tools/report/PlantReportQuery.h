#pragma once

#include "HistoryExportTable.h"
#include "HistoryPlantLines.h"
#include "HistoryProTrend.h"
#include "HistoryReport.h"
#include "ReportFailure.h"

#include <QVector>

#include <memory>

class QSqlDatabase;

namespace kestro {

struct ReportOptions;

// The history dialog's Find over the plant server (its 全厂 source), through
// the plug-in's own PlantQuery: the models of the line filter in the range,
// each line's production, and the items of the model the dialog selects.
namespace PlantReportQuery {
struct Answer {
    HistoryReport::ModelMap models;
    std::shared_ptr<HistoryProItems> items;
    std::shared_ptr<HistoryPlantLines> lines;
    // The selected model's hourly points, asked only for a PDF; null otherwise.
    std::shared_ptr<HistoryProTrend> trend;
};

bool Run(const ReportOptions& options, Answer* answer, ReportFailure* failure);
// The dialog's tables in the order its export writes them; the lines
// table only for every line together.
QVector<HistoryExportTable> Tables(const ReportOptions& options, const Answer& answer);
} // namespace PlantReportQuery

} // namespace kestro
