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

// Three batches of one day: modelB at 09:00 and 11:00 (cameras 0, 1, 2 and a
// camera 5 beyond the stations), modelA at 10:00.
inline void ThreeBatches(const QString& dataDir, const QDate& day)
{
    const auto at = [&day](const char* time) {
        return QDateTime(
            day, QTime::fromString(QLatin1String(time), QStringLiteral("hh:mm:ss.zzz")));
    };
    WriteBatch(dataDir, at("09:00:00.000"), QStringLiteral("modelB"), { 10, 3, 7 },
        { { 0, { 6, 2, 4 } }, { 1, { 4, 1, 3 } } },
        { { 0, { { QStringLiteral("划痕"), 2 }, { QStringLiteral("脏污"), 1 } } },
            { 1, { { QStringLiteral("缺料"), 1 } } }, { 2, {} } });
    WriteBatch(dataDir, at("10:00:00.000"), QStringLiteral("modelA"), { 5, 0, 5 },
        { { 0, { 5, 0, 5 } } }, { { 0, { { QStringLiteral("划痕"), 0 } } } });
    WriteBatch(dataDir, at("11:00:00.000"), QStringLiteral("modelB"), { 9, 1, 8 },
        { { 0, { 9, 1, 8 } }, { 2, { 9, 1, 8 } }, { 5, { 3, 1, 2 } } },
        { { 0, { { QStringLiteral("划痕"), 1 } } }, { 2, { { QStringLiteral("压伤"), 1 } } } });
}

} // namespace HistorySeed
