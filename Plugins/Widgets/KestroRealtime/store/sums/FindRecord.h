#pragma once

#include "HistoryProDatas.h"
#include "HistoryProItems.h"
#include "HistorySums.h"
#include "RowSums.h"

#include <QString>

#include <memory>

// The records a find answers with, made of its sums the same whether a
// line's own file or the plant server summed them.
class FindRecord {
public:
    // One model's sums over the range.
    static std::shared_ptr<HistoryProDatas> Model(
        const QString& name, const RowSums::Stats& sums, const QString& start, const QString& end);
    // One model's item tallies.
    static std::shared_ptr<HistoryProItems> Items(
        const QString& prj, bool anyObject, const kestro::ItemSums& sums);
    // Adds the tallies of from to those of to, item by item.
    static void AddItems(const kestro::ItemSums& from, kestro::ItemSums& to);
};
