#include "StoredTexts.h"

#include "CanonicalTexts.h"
#include "JsonRepeats.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <cmath>

namespace kestro {

namespace {

std::optional<qint64> ExactInteger(double number)
{
    // The range is tested before the cast, which is undefined for a double that 64 bits cannot
    // hold. 3.0 gives 3; 3.5, infinity and 9007199254740992 give none.
    if (!std::isfinite(number) || number != std::trunc(number)
        || std::fabs(number) > double(StoredTexts::MaxCount))
        return std::nullopt;
    return static_cast<qint64>(number);
}

} // namespace

std::optional<qint64> StoredTexts::Count(const QVariant& value)
{
    // A typed null would otherwise convert to 0 and pass for a count.
    if (value.isNull())
        return std::nullopt;
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return Count(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Compared unsigned first, as 18446744073709551615 would turn into -1 as a signed number.
        return value.toULongLong() > quint64(MaxCount) ? std::nullopt : Count(value.toLongLong());
    case QMetaType::Double:
        return ExactInteger(value.toDouble());
    case QMetaType::QString: {
        bool ok = false;
        const qint64 number = value.toString().toLongLong(&ok);
        return ok ? Count(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<qint64> StoredTexts::Count(const QJsonValue& value)
{
    return value.isDouble() ? ExactInteger(value.toDouble()) : std::nullopt;
}

void StoredTexts::AddCamData(const QString& text, CamSums& sums)
{
    const QByteArray utf8 = text.toUtf8();
    if (!CanonicalTexts::AddCamData(utf8, sums))
        AddAnyCamData(utf8, sums);
}

bool StoredTexts::AddDetectItems(const QString& text, ItemSums& sums)
{
    const QByteArray utf8 = text.toUtf8();
    return CanonicalTexts::AddDetectItems(utf8, sums) || AddAnyDetectItems(utf8, sums);
}

void StoredTexts::AddAnyCamData(const QByteArray& utf8, CamSums& sums)
{
    if (JsonRepeats::Found(utf8))
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(utf8);
    if (!doc.isArray())
        return;
    const QJsonArray cams = doc.array();
    for (const QJsonValue& element : cams) {
        const QJsonObject cam = element.toObject();
        const std::optional<qint64> id = Count(cam.value(QLatin1String("camID")));
        if (!id)
            continue;
        sums[*id].Add({ Count(cam.value(QLatin1String("camTotalCount"))).value_or(0),
            Count(cam.value(QLatin1String("camNGCount"))).value_or(0),
            Count(cam.value(QLatin1String("camOKCount"))).value_or(0) });
    }
}

bool StoredTexts::AddAnyDetectItems(const QByteArray& utf8, ItemSums& sums)
{
    if (JsonRepeats::Found(utf8))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(utf8);
    if (!doc.isObject())
        return false;
    const QJsonObject byStation = doc.object();
    for (auto member = byStation.constBegin(); member != byStation.constEnd(); ++member) {
        bool ok = false;
        const int station = member.key().toInt(&ok);
        // Only the plain decimal name of a station counts: "01" or "+1" is no station.
        if (!ok || station < 0 || QString::number(station) != member.key()
            || !member.value().isArray())
            continue;
        const QJsonArray items = member.value().toArray();
        for (const QJsonValue& element : items) {
            if (!element.isObject())
                continue;
            const QJsonObject item = element.toObject();
            // An item without a name is summed under the empty name, and one without a usable
            // value still gets its entry, adding 0.
            sums[station][item.value(QLatin1String("name")).toString()].Add(
                Count(item.value(QLatin1String("value"))).value_or(0));
        }
    }
    // True for an object even if none of its members was a station.
    return true;
}

} // namespace kestro
