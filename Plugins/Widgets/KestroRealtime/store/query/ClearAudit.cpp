#include "ClearAudit.h"

#include "CountSums.h"
#include "KeptSums.h"
#include "StoreSql.h"
#include "StoredTexts.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace kestro {

namespace {

const QString Table = QStringLiteral("KESTRO_AUDIT");

// Created here, with the clear, never with the hourly sums: not a KESTRO_SUM_
// table, so the sums' rebuild never drops it; audit rows are never deleted.
// The id keeps the order of the clears even where the clock went back.
const QString CreateAudit = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS KESTRO_AUDIT(id INTEGER PRIMARY KEY,time TEXT NOT NULL,"
    "prjName TEXT NOT NULL,statsRows INTEGER NOT NULL,itemRows INTEGER NOT NULL,"
    "pieces INTEGER NOT NULL,ngPieces INTEGER NOT NULL,okPieces INTEGER NOT NULL,"
    "sysUser TEXT NOT NULL)");

} // namespace

bool ClearAudit::CountPieces(
    QSqlQuery& query, const QString& prj, bool keptSums, ClearAuditEntry* entry)
{
    QStringList reads { QStringLiteral(
        "SELECT pageTotalCount,pageNGCount,pageOKCount FROM TBL_STATS WHERE prjName=?") };
    // Pruned hours live on in their kept sums, which the clear removes too.
    if (keptSums)
        reads << QStringLiteral("SELECT total,ng,ok FROM %1 WHERE prjName=?").arg(KeptSums::Stats);
    CountSums pieces;
    for (const QString& read : qAsConst(reads)) {
        if (!StoreSql::Exec(query, read, { prj }))
            return false;
        // Each count read as a find reads it: a text holding an integer counts,
        // a null, a fraction or a blob adds nothing.
        while (query.next()) {
            pieces.Add({ StoredTexts::Count(query.value(0)).value_or(0),
                StoredTexts::Count(query.value(1)).value_or(0),
                StoredTexts::Count(query.value(2)).value_or(0) });
        }
        if (query.lastError().isValid())
            return false;
    }
    const Counts counts = pieces.Saturated();
    entry->pieces = counts.total;
    entry->ngPieces = counts.ng;
    entry->okPieces = counts.ok;
    return true;
}

bool ClearAudit::Append(QSqlQuery& query, const ClearAuditEntry& entry)
{
    return StoreSql::Exec(query, CreateAudit)
        && StoreSql::Exec(query,
            QStringLiteral("INSERT INTO KESTRO_AUDIT(time,prjName,statsRows,itemRows,pieces,"
                           "ngPieces,okPieces,sysUser) VALUES(?,?,?,?,?,?,?,?)"),
            { entry.time, entry.prjName, entry.statsRows, entry.itemRows, entry.pieces,
                entry.ngPieces, entry.okPieces, entry.sysUser });
}

bool ClearAudit::Recent(QSqlQuery& query, int limit, ClearAuditEntries* entries)
{
    entries->clear();
    if (!StoreSql::Exec(query,
            QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"), { Table }))
        return false;
    if (!query.next())
        return true;
    if (!StoreSql::Exec(query,
            QStringLiteral("SELECT time,prjName,statsRows,itemRows,pieces,ngPieces,okPieces,"
                           "sysUser FROM KESTRO_AUDIT ORDER BY id DESC LIMIT ?"),
            { limit < 0 ? -1 : limit }))
        return false;
    while (query.next()) {
        ClearAuditEntry entry;
        entry.time = query.value(0).toString();
        entry.prjName = query.value(1).toString();
        entry.statsRows = query.value(2).toLongLong();
        entry.itemRows = query.value(3).toLongLong();
        entry.pieces = query.value(4).toLongLong();
        entry.ngPieces = query.value(5).toLongLong();
        entry.okPieces = query.value(6).toLongLong();
        entry.sysUser = query.value(7).toString();
        entries->append(entry);
    }
    return !query.lastError().isValid();
}

} // namespace kestro
