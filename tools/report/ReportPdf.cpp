#include "ReportPdf.h"

#include "PlantReport.h"
#include "PrunedHoursNote.h"
#include "ReportOptions.h"

kestro::HistoryPdf::Content ReportPdf::Content(
    const ReportOptions& options, const ReportQuery::Answer& answer)
{
    kestro::HistoryPdf::Content content
        = Found(options, answer.models, answer.items.get(), answer.trend);
    content.tables
        = kestro::HistoryReport::Tables(answer.models, answer.items.get(), options.cameras);
    return content;
}

kestro::HistoryPdf::Content ReportPdf::Content(
    const ReportOptions& options, const PlantReportQuery::Answer& answer)
{
    kestro::HistoryPdf::Content content
        = Found(options, answer.models, answer.items.get(), answer.trend);
    if (options.line.isEmpty())
        content.line = kestro::PlantReport::AllLines();
    content.tables = PlantReportQuery::Tables(options, answer);
    return content;
}

kestro::HistoryPdf::Content ReportPdf::Found(const ReportOptions& options,
    const kestro::HistoryReport::ModelMap& models, const HistoryProItems* items,
    std::shared_ptr<HistoryProTrend> trend)
{
    const std::shared_ptr<HistoryProDatas> selected = kestro::HistoryReport::FirstModel(models);
    kestro::HistoryPdf::Content content;
    content.tmStart = options.from;
    content.tmEnd = options.to;
    content.line = options.line;
    content.model = options.model;
    content.note = kestro::PrunedHoursNote::Text(models);
    content.shownModel = selected ? selected->prjName : QString();
    content.trend = std::move(trend);
    if (items)
        content.tallies = kestro::HistoryReport::StationTallies(*items, options.cameras);
    return content;
}
