#pragma once

#include "HistoryPdf.h"
#include "ReportQuery.h"

struct ReportOptions;

// The shift report of an answer, as the dialog's 导出 to PDF makes it from
// what it shows after the same find.
class ReportPdf {
public:
    static HistoryPdf::Content Content(
        const ReportOptions& options, const ReportQuery::Answer& answer);
};
