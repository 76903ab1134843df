#pragma once

#include "Counts.h"

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <memory>

// Sums of one camera over a model's stored rows.
using HistoryCamTotals = kestro::Counts;

// History of one product model over one queried time range, summed on the
// store thread so the dialog only shows it.
struct HistoryProDatas {
    QString prjName;
    QString tmStart;
    QString tmEnd;
    QString tmFirst;
    QString tmLast;
    // 64-bit and saturating: a year of a fast line passes 2^31 pieces.
    qint64 pageTotalCount = 0;
    qint64 pageNGCount = 0;
    qint64 pageOKCount = 0;
    void SetPageCounts(const kestro::Counts& counts)
    {
        pageTotalCount = counts.total;
        pageNGCount = counts.ng;
        pageOKCount = counts.ok;
    }
    // Camera number -> sums of the model's camData texts; a camera named by
    // any text is present, with zeros if it counted nothing.
    QMap<qint64, HistoryCamTotals> camTotals;
    // Hours of the range whose rows were pruned, answered from the hourly
    // sums kept of them ("yyyy-MM-dd hh"); empty when none.
    QString prunedFirstHour;
    QString prunedLastHour;
    // Of those, the edge hours only partly inside the range: counted whole.
    QStringList wholeEdgeHours;
};

Q_DECLARE_METATYPE(std::shared_ptr<HistoryProDatas>)
