#pragma once

#include "KestroDatas.h"

#include <QDateTime>
#include <QMap>
#include <QString>

// Writes history through the store's own path, as a running line does.
namespace HistorySeed {

struct Cam {
    int total;
    int ng;
    int ok;
};

// One product batch and one item batch of a model, with the worker's clock
// standing at the given time; the store is destroyed at the end, which
// flushes both batches and waits for the writes.
inline void WriteBatch(const QString& dataDir, const QDateTime& at, const QString& prj, Cam product,
    const QMap<int, Cam>& cams, const QMap<int, QMap<QString, int>>& items)
{
    KestroDatas writer(dataDir, [at] { return at; });
    writer.SetTaskName(prj);
    QMap<int, QMap<QString, int>> counters;
    for (auto it = cams.cbegin(); it != cams.cend(); ++it) {
        writer.AddCamStats(it.key(), it->total, it->ng, it->ok);
        counters[it.key()] = { { QStringLiteral("camTotalCount"), it->total },
            { QStringLiteral("camNGCount"), it->ng }, { QStringLiteral("camOKCount"), it->ok } };
    }
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        writer.AddDetectItems(it.key(), it.value());
    writer.AddProduct(product.total, product.ng, product.ok, counters);
}

} // namespace HistorySeed
