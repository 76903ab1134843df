#pragma once

#include "HistoryPdf.h"
#include "PlantReportQuery.h"
#include "ReportQuery.h"

struct ReportOptions;

// The shift report of an answer, as the dialog's 导出 to PDF makes it from
// what it shows after the same find.
class ReportPdf {
public:
    static kestro::HistoryPdf::Content Content(
        const ReportOptions& options, const ReportQuery::Answer& answer);
    // The plant's: named after the line filter, or 所有产线 with the lines table.
    static kestro::HistoryPdf::Content Content(
        const ReportOptions& options, const PlantReportQuery::Answer& answer);

private:
    static kestro::HistoryPdf::Content Found(const ReportOptions& options,
        const kestro::HistoryReport::ModelMap& models, const HistoryProItems* items,
        std::shared_ptr<HistoryProTrend> trend);
};
