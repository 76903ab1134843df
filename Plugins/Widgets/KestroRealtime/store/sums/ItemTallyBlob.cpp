#include "ItemTallyBlob.h"

#include <QDataStream>
#include <QIODevice>

namespace kestro {

namespace {

// Pinned because the stream's encoding can differ by version: packed values must read back as
// written.
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_5_15;

} // namespace

QByteArray ItemTallyBlob::Encode(const ItemSums& sums)
{
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    quint32 count = 0;
    // Two items at one station and three at another give 5, the records written below.
    for (const auto& station : sums)
        count += quint32(station.size());
    out << count;
    for (auto station = sums.cbegin(); station != sums.cend(); ++station) {
        for (auto item = station->cbegin(); item != station->cend(); ++item)
            out << qint32(station.key()) << item.key() << qint64(item->Saturated());
    }
    return blob;
}

bool ItemTallyBlob::AddDecoded(const QByteArray& blob, ItemSums& sums)
{
    QDataStream in(blob);
    in.setVersion(StreamVersion);
    quint32 count = 0;
    in >> count;
    // Decoded aside first: a value garbled halfway adds nothing at all.
    ItemSums decoded;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        qint32 station = 0;
        QString name;
        qint64 value = 0;
        in >> station >> name >> value;
        if (in.status() == QDataStream::Ok)
            decoded[station][name].Add(value);
    }
    // A count lower than the records present leaves bytes unread, which refuses the value too.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return false;
    for (auto station = decoded.cbegin(); station != decoded.cend(); ++station) {
        for (auto item = station->cbegin(); item != station->cend(); ++item)
            sums[station.key()][item.key()].Add(*item);
    }
    return true;
}

} // namespace kestro
