#pragma once

#include "StoredRow.h"

#include <QString>

namespace kestro {

// One batch on its way into the file, with the key it was given when it was
// flushed, so a batch written late keeps its place in time.
struct PendingBatch {
    StoreTable table = StoreTable::Stats;
    QString key;
    QString prjName;
    // TBL_STATS only; 64-bit, as the columns are.
    qint64 total = 0;
    qint64 ng = 0;
    qint64 ok = 0;
    // camData of TBL_STATS, detectItem of TBL_ITEM.
    QString text;
    // Read back from the side file; it may already be in the file if the
    // last run ended between writing it and removing the side file.
    bool replayed = false;
    // The side file that holds it (SideJournal's id), 0 while it is in none.
    int sideFile = 0;

    // The batch's table, key, model and counts, for a log a person can
    // recover the counts from.
    QString Describe() const
    {
        if (table == StoreTable::Stats)
            return QStringLiteral("TBL_STATS %1 prjName=%2 total=%3 ng=%4 ok=%5 camData=%6")
                .arg(key, prjName)
                .arg(total)
                .arg(ng)
                .arg(ok)
                .arg(text);
        return QStringLiteral("TBL_ITEM %1 prjName=%2 detectItem=%3").arg(key, prjName, text);
    }
};

} // namespace kestro
