#include "ReportPdf.h"

#include "ReportOptions.h"

HistoryPdf::Content ReportPdf::Content(
    const ReportOptions& options, const ReportQuery::Answer& answer)
{
    const std::shared_ptr<HistoryProDatas> selected = HistoryReport::FirstModel(answer.models);
    HistoryPdf::Content content;
    content.tmStart = options.from;
    content.tmEnd = options.to;
    content.line = options.line;
    content.model = options.model;
    content.tables = HistoryReport::Tables(answer.models, answer.items.get(), options.cameras);
    content.shownModel = selected ? selected->prjName : QString();
    content.trend = answer.trend;
    if (answer.items)
        content.tallies = HistoryReport::StationTallies(*answer.items, options.cameras);
    return content;
}
