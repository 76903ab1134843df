#include "FindRecord.h"

#include "KeySpan.h"

namespace kestro {

std::shared_ptr<HistoryProDatas> FindRecord::Model(
    const QString& name, const RowSums::Stats& sums, const FindRange& range)
{
    const KeySpan span = sums.Span();
    auto record = std::make_shared<HistoryProDatas>();
    record->prjName = name;
    record->tmStart = range.start;
    record->tmEnd = range.end;
    record->tmFirst = span.first;
    record->tmLast = span.last;
    record->SetPageCounts(sums.counts.Saturated());
    for (auto cam = sums.cams.cbegin(); cam != sums.cams.cend(); ++cam)
        record->camTotals.insert(cam.key(), cam->Saturated());
    return record;
}

std::shared_ptr<HistoryProItems> FindRecord::Items(
    const QString& prj, bool anyObject, const ItemSums& sums)
{
    auto record = std::make_shared<HistoryProItems>();
    record->prjName = prj;
    record->anyObject = anyObject;
    for (auto station = sums.cbegin(); station != sums.cend(); ++station) {
        // Taken before the inner loop, so a station without items still appears, with an empty
        // tally.
        QMap<QString, qint64>& tally = record->tallies[station.key()];
        for (auto item = station->cbegin(); item != station->cend(); ++item)
            tally.insert(item.key(), item->Saturated());
    }
    return record;
}

void FindRecord::AddItems(const ItemSums& from, ItemSums& to)
{
    for (auto station = from.cbegin(); station != from.cend(); ++station) {
        // Stations and items missing from to are created here. With a=2 in from and a=3, b=1 in
        // to, the station ends with a=5, b=1.
        QMap<QString, WideSum>& tally = to[station.key()];
        for (auto item = station->cbegin(); item != station->cend(); ++item)
            tally[item.key()].Add(*item);
    }
}

} // namespace kestro
