#include "ForwardRows.h"

#include "RowSums.h"
#include "StoreKeys.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QTime>

namespace kestro {

namespace {

// A key the store writes, "yyyy-MM-dd hh:mm:ss.zzz", read without a time
// zone, as the server's timestamp column holds it.
bool IsTimeKey(const QString& key)
{
    // The length is tested first, so at(10) is within the text. "2024-02-30 10:00:00.000" has the
    // right shape but fails as a date.
    return key.size() == StoreKeys::TimeFormat.size() && key.at(10) == QLatin1Char(' ')
        && QDate::fromString(key.left(10), QStringLiteral("yyyy-MM-dd")).isValid()
        && QTime::fromString(key.mid(11), QStringLiteral("hh:mm:ss.zzz")).isValid();
}

// PostgreSQL's text holds no NUL character.
bool HasNul(const QString& text)
{
    return text.contains(QChar(0));
}

QString JsonString(const QString& text)
{
    // The text is wrapped in an array to get Qt's own escaping, then the brackets are cut off: a"b
    // becomes ["a\"b"] and then "a\"b" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Numbers are written as integers by hand: JSON readers go through double.
QString CamParts(const CamSums& cams, bool* fits)
{
    QStringList parts;
    for (auto cam = cams.cbegin(); cam != cams.cend(); ++cam) {
        *fits = *fits && cam->FitsInt64();
        const Counts counts = cam->Saturated();
        parts << QStringLiteral("{\"cam\":%1,\"total\":%2,\"ng\":%3,\"ok\":%4}")
                     .arg(cam.key())
                     .arg(counts.total)
                     .arg(counts.ng)
                     .arg(counts.ok);
    }
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Flattens the nested map: station 2 with items A and B gives two objects, both naming station 2.
QString ItemParts(const ItemSums& items, bool* fits)
{
    QStringList parts;
    for (auto station = items.cbegin(); station != items.cend(); ++station) {
        for (auto item = station->cbegin(); item != station->cend(); ++item) {
            *fits = *fits && item->FitsInt64();
            parts << QStringLiteral("{\"station\":%1,\"item\":%2,\"count\":%3}")
                         .arg(station.key())
                         .arg(JsonString(item.key()))
                         .arg(item->Saturated());
        }
    }
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

bool AddStats(const StoredRow& row, ForwardBatch* batch)
{
    RowSums::Stats sums;
    sums.Add(row);
    bool fits = sums.counts.FitsInt64();
    batch->counts = sums.counts.Saturated();
    batch->parts = CamParts(sums.cams, &fits);
    return fits;
}

bool AddItems(const StoredRow& row, ForwardBatch* batch)
{
    RowSums::Items sums;
    sums.Add(row);
    bool fits = true;
    // Only one row was added, so a count above 0 means this row was an object.
    batch->objectRow = sums.objectRows.Saturated() > 0;
    batch->parts = ItemParts(sums.items, &fits);
    return fits;
}

} // namespace

// Sets the reason only when it returns nothing. ForwardFeed then moves past the row and records it
// as refused.
std::optional<ForwardBatch> ForwardRows::From(
    StoreTable table, const StoredRow& row, QString* reason)
{
    if (!row.textKey || !row.ExactKey() || !IsTimeKey(row.time)) {
        *reason = QStringLiteral("时间键不是yyyy-MM-dd hh:mm:ss.zzz格式的时间");
        return std::nullopt;
    }
    ForwardBatch batch;
    batch.table = table;
    batch.rowid = row.rowid;
    batch.key = row.time;
    // The model as the rows' reading names it: NULL is the empty name.
    batch.prjName = row.prjName.isNull() ? QString(QLatin1String("")) : row.prjName.toString();
    batch.text = row.text;
    // Both texts are checked before the sums are computed, so a row refused here costs no parsing.
    if (HasNul(batch.prjName) || HasNul(batch.text)) {
        *reason = QStringLiteral("含有NUL字符，服务器无法保存");
        return std::nullopt;
    }
    const bool fits = table == StoreTable::Stats ? AddStats(row, &batch) : AddItems(row, &batch);
    if (!fits) {
        *reason = QStringLiteral("计数之和超出64位");
        return std::nullopt;
    }
    return batch;
}

} // namespace kestro
