#include "StorePayloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestro {

namespace {

QString CompactText(const QJsonDocument& doc)
{
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

} // namespace

QString StorePayloads::CamDataText(const Tallies& cams)
{
    QJsonArray array;
    for (auto cam = cams.cbegin(); cam != cams.cend(); ++cam) {
        QJsonObject element;
        for (auto counter = cam->cbegin(); counter != cam->cend(); ++counter)
            element.insert(counter.key(), counter.value());
        element.insert(QStringLiteral("camID"), cam.key());
        array.append(element);
    }
    return CompactText(QJsonDocument(array));
}

QString StorePayloads::DetectItemText(const Tallies& stations)
{
    QJsonObject object;
    for (auto station = stations.cbegin(); station != stations.cend(); ++station) {
        QJsonArray items;
        for (auto item = station->cbegin(); item != station->cend(); ++item) {
            QJsonObject element;
            element.insert(QStringLiteral("name"), item.key());
            element.insert(QStringLiteral("value"), item.value());
            items.append(element);
        }
        object.insert(QString::number(station.key()), items);
    }
    return CompactText(QJsonDocument(object));
}

} // namespace kestro
