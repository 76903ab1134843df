#include "FindRecord.h"

#include "KeySpan.h"

namespace kestro {

std::shared_ptr<HistoryProDatas> FindRecord::Model(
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
    for (auto cam = sums.cams.cbegin(); cam != sums.cams.cend(); ++cam)
        record->camTotals.insert(
            cam.key(), { cam->total.Saturated(), cam->ng.Saturated(), cam->ok.Saturated() });
    return record;
}

std::shared_ptr<HistoryProItems> FindRecord::Items(
    const QString& prj, bool anyObject, const ItemSums& sums)
{
    auto record = std::make_shared<HistoryProItems>();
    record->prjName = prj;
    record->anyObject = anyObject;
    for (auto station = sums.cbegin(); station != sums.cend(); ++station) {
        QMap<QString, qint64>& tally = record->tallies[station.key()];
        for (auto item = station->cbegin(); item != station->cend(); ++item)
            tally.insert(item.key(), item->Saturated());
    }
    return record;
}

void FindRecord::AddItems(const ItemSums& from, ItemSums& to)
{
    for (auto station = from.cbegin(); station != from.cend(); ++station) {
        QMap<QString, WideSum>& tally = to[station.key()];
        for (auto item = station->cbegin(); item != station->cend(); ++item)
            tally[item.key()].Add(*item);
    }
}

} // namespace kestro
