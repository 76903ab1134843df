#pragma once

#include "HistoryProDatas.h"
#include "RowSums.h"

#include <QString>

#include <memory>

// The record a find answers with for one model's sums over a range, the
// same whether a line's own file or the plant server summed them.
class StatsRecord {
public:
    static std::shared_ptr<HistoryProDatas> Of(
        const QString& name, const RowSums::Stats& sums, const QString& start, const QString& end);
};
