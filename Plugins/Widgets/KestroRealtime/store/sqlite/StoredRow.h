#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <algorithm>

namespace kestro {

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
    // The key and its hour as the file holds them: a key that is not valid
    // UTF-8 does not survive the trip through QString, its bytes do.
    QByteArray key;
    QByteArray hourKey;
    QVariant prjName;
    // TBL_STATS only.
    QVariant total;
    QVariant ng;
    QVariant ok;
    // camData of TBL_STATS, detectItem of TBL_ITEM.
    QString text;

    // The key reads back as the file holds it, so it can be summed and compared as text.
    bool ExactKey() const
    {
        // An ASCII key, as every key the store writes, reads back unchanged.
        const bool ascii = key.size() == time.size()
            && std::all_of(key.cbegin(), key.cend(), [](char c) { return uchar(c) < 0x80; });
        return ascii || time.toUtf8() == key;
    }
};

} // namespace kestro
