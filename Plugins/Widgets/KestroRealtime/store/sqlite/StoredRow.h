#pragma once

#include <QString>
#include <QVariant>

// The two tables of stored rows.
enum class StoreTable { Stats, Items };

inline QString TableName(StoreTable table)
{
    return table == StoreTable::Stats ? QStringLiteral("TBL_STATS") : QStringLiteral("TBL_ITEM");
}

// The statement every row of the table is added with; its values are bound
// in column order: time, pageTotalCount, pageNGCount, pageOKCount, prjName,
// camData and detectItem, or time, prjName and detectItem.
inline const QString& InsertStatement(StoreTable table)
{
    static const QString stats = QStringLiteral(
        "INSERT INTO TBL_STATS(time,pageTotalCount,pageNGCount,pageOKCount,prjName,camData,"
        "detectItem) VALUES(?,?,?,?,?,?,?)");
    static const QString items
        = QStringLiteral("INSERT INTO TBL_ITEM(time,prjName,detectItem) VALUES(?,?,?)");
    return table == StoreTable::Stats ? stats : items;
}

// One stored row as the store reads it back, from its own writes or from
// whatever another program put in the file.
struct StoredRow {
    qint64 rowid = 0;
    // Only text keys can fall in a queried range; blobs and nulls never do.
    bool textKey = false;
    QString time;
    // The key's first StoreKeys::HourLength characters, as SQLite counts them.
    QString hour;
    QVariant prjName;
    // TBL_STATS only.
    QVariant total;
    QVariant ng;
    QVariant ok;
    // camData of TBL_STATS, detectItem of TBL_ITEM.
    QString text;
};
