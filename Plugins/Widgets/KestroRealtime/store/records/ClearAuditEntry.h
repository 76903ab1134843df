#pragma once

#include <QMetaType>
#include <QString>
#include <QVector>
#include <QtGlobal>

// One clear of a model's history as the store recorded it, in the same
// transaction as its deletes.
struct ClearAuditEntry {
    // The worker's local time of the clear, as the row keys are written.
    QString time;
    QString prjName;
    // Rows removed from TBL_STATS and from TBL_ITEM.
    qint64 statsRows = 0;
    qint64 itemRows = 0;
    // Pieces of the removed TBL_STATS rows, by the store's reading of counts.
    qint64 pieces = 0;
    qint64 ngPieces = 0;
    qint64 okPieces = 0;
    // The operating-system account the store ran under.
    QString sysUser;
};

// The recent clears, newest first.
using ClearAuditEntries = QVector<ClearAuditEntry>;

Q_DECLARE_METATYPE(ClearAuditEntries)
