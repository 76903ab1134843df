#pragma once

#include "HistoryPdf.h"
#include "PlantReportQuery.h"
#include "ReportQuery.h"

namespace kestro {

struct ReportOptions;

// The shift report of an answer, as the dialog's 导出 to PDF makes it from
// what it shows after the same find.
namespace ReportPdf {
HistoryPdf::Content Content(const ReportOptions& options, const ReportQuery::Answer& answer);
// The plant's: named after the line filter, or 所有产线 with the lines table.
HistoryPdf::Content Content(const ReportOptions& options, const PlantReportQuery::Answer& answer);
} // namespace ReportPdf

} // namespace kestro
