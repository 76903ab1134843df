/*
 * Turns one model's sums into the record a find answers with, clamping each 128-bit sum to 64 bits
 * at this last step, so that all adding before it stays exact.
 */
#include "StatsRecord.h"

#include "KeySpan.h"

std::shared_ptr<HistoryProDatas> StatsRecord::Of(
    const QString& name, const RowSums::Stats& sums, const QString& start, const QString& end)
{
    const KeySpan span = sums.Span();
    auto record = std::make_shared<HistoryProDatas>();
    record->prjName = name;
    record->tmStart = start;
    record->tmEnd = end;
    record->tmFirst = span.first;
    record->tmLast = span.last;
    record->pageTotalCount = sums.total.Saturated();
    record->pageNGCount = sums.ng.Saturated();
    record->pageOKCount = sums.ok.Saturated();
    // A camera in the map gets its entry even when its sums are zero.
    for (auto cam = sums.cams.cbegin(); cam != sums.cams.cend(); ++cam)
        record->camTotals.insert(
            cam.key(), { cam->total.Saturated(), cam->ng.Saturated(), cam->ok.Saturated() });
    return record;
}
