#pragma once

#include "FindRange.h"
#include "HistoryProDatas.h"
#include "HistoryProItems.h"
#include "HistorySums.h"
#include "RowSums.h"

#include <QString>

#include <memory>

namespace kestro {

// The records a find answers with, made of its sums the same whether a
// line's own file or the plant server summed them.
namespace FindRecord {
// One model's sums over the range.
std::shared_ptr<HistoryProDatas> Model(
    const QString& name, const RowSums::Stats& sums, const FindRange& range);
// One model's item tallies.
std::shared_ptr<HistoryProItems> Items(const QString& prj, bool anyObject, const ItemSums& sums);
// Adds the tallies of from to those of to, item by item.
void AddItems(const ItemSums& from, ItemSums& to);
} // namespace FindRecord

} // namespace kestro
