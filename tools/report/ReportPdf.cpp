#include "ReportPdf.h"

#include "PlantReport.h"
#include "PrunedHoursNote.h"
#include "ReportOptions.h"

namespace kestro {

namespace ReportPdf {

// Steps of its functions, kept to this file.
static HistoryPdf::Content Found(const ReportOptions& options,
    const HistoryReport::ModelMap& models, const HistoryProItems* items,
    std::shared_ptr<HistoryProTrend> trend);

} // namespace ReportPdf

HistoryPdf::Content ReportPdf::Content(
    const ReportOptions& options, const ReportQuery::Answer& answer)
{
    HistoryPdf::Content content = Found(options, answer.models, answer.items.get(), answer.trend);
    content.tables = HistoryReport::Tables(answer.models, answer.items.get(), options.cameras);
    return content;
}

HistoryPdf::Content ReportPdf::Content(
    const ReportOptions& options, const PlantReportQuery::Answer& answer)
{
    HistoryPdf::Content content = Found(options, answer.models, answer.items.get(), answer.trend);
    if (options.line.isEmpty())
        content.line = PlantReport::AllLines();
    content.tables = PlantReportQuery::Tables(options, answer);
    return content;
}

HistoryPdf::Content ReportPdf::Found(const ReportOptions& options,
    const HistoryReport::ModelMap& models, const HistoryProItems* items,
    std::shared_ptr<HistoryProTrend> trend)
{
    const std::shared_ptr<HistoryProDatas> selected = HistoryReport::FirstModel(models);
    HistoryPdf::Content content;
    content.tmStart = options.from;
    content.tmEnd = options.to;
    content.line = options.line;
    content.model = options.model;
    content.note = PrunedHoursNote::Text(models);
    // Differs from content.model, the filter as typed: with an empty filter this still names the
    // first model found, whose trend and items the answer holds.
    content.shownModel = selected ? selected->prjName : QString();
    content.trend = std::move(trend);
    // Without items the tallies keep their default value.
    if (items)
        content.tallies = HistoryReport::StationTallies(*items, options.cameras);
    return content;
}

} // namespace kestro
