#pragma once

#include "Counts.h"
#include "StoredRow.h"

#include <QMetaType>
#include <QString>
#include <QVector>

namespace kestro {

// One stored row on its way to the plant server, with its share of the
// hourly sums already computed by the store's own reading rules.
struct ForwardBatch {
    StoreTable table = StoreTable::Stats;
    qint64 rowid = 0;
    // "yyyy-MM-dd hh:mm:ss.zzz", which the server also reads as the row's time.
    QString key;
    QString prjName;
    // TBL_STATS: the row's counts as the sums read them.
    Counts counts;
    // camData of TBL_STATS, detectItem of TBL_ITEM, as stored.
    QString text;
    // The sums' share as JSON arrays for json_to_recordset: per camera
    // (cam, total, ng, ok) or per station item (station, item, count).
    QString parts;
    // TBL_ITEM: whether the text was a JSON object, as the sums count it.
    bool objectRow = false;
};

// A model's history cleared on the line, to be cleared on the server too.
struct ForwardClear {
    qint64 seq = 0;
    QString id;
    QString prjName;
};

// Rows of both tables in rowid order and at most one clear after them; the
// positions are where each table stands once the chunk is committed.
struct ForwardChunk {
    qint64 id = 0;
    QVector<ForwardBatch> rows;
    ForwardClear clear;
    qint64 statsTo = 0;
    qint64 itemsTo = 0;
};

// A row the server (or the line, before sending it) refused as data.
struct ForwardRejected {
    StoreTable table = StoreTable::Stats;
    qint64 rowid = 0;
    QString key;
    QString prjName;
    QString reason;
};

// What the server committed of one chunk.
struct ForwardReport {
    qint64 chunk = 0;
    QVector<ForwardRejected> rejected;
};

} // namespace kestro

Q_DECLARE_METATYPE(kestro::ForwardChunk)
Q_DECLARE_METATYPE(kestro::ForwardReport)
