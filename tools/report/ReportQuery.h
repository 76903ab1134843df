#pragma once

#include "HistoryProTrend.h"
#include "HistoryReport.h"
#include "ReportFailure.h"

#include <QString>

#include <memory>

class QSqlDatabase;

namespace kestro {

struct ReportOptions;

// The queries the history dialog's Find runs, through the store's own
// HistoryQuery: the models in the range, then the items of the model it
// selects (the first row; with a model filter, the only one) over the bounds
// that row was found with.
namespace ReportQuery {
struct Answer {
    HistoryReport::ModelMap models;
    // Null when no model row was found, or the selected one has the empty
    // name (rows stored with an empty or NULL prjName), as in the dialog.
    std::shared_ptr<HistoryProItems> items;
    // The selected model's hourly points, asked only for a PDF (as the
    // dialog asks them for its trend chart); null otherwise.
    std::shared_ptr<HistoryProTrend> trend;
};

// A model filter naming no TBL_STATS row at all fails as UnknownModel;
// one without rows in the range only finds nothing.
bool Run(QSqlDatabase& db, const ReportOptions& options, Answer* answer, ReportFailure* failure);
} // namespace ReportQuery

} // namespace kestro
