#pragma once

#include <QMap>
#include <QString>

// Builds the two JSON texts a batch is stored as. Both are compact UTF-8 JSON
// whose member order follows Qt's JSON object (names in ascending order), so
// equal batches always give byte-equal texts.
class StorePayloads {
public:
    // camera → (counter name → sum) as an array of one object per camera,
    // each with its counters and "camID"; "[]" when there is no camera.
    static QString CamDataText(const QMap<int, QMap<QString, int>>& cams);

    // station → (item name → count) as an object keyed by the station number,
    // each member an array of {"name","value"} objects; a station without
    // items keeps its member with an empty array.
    static QString DetectItemText(const QMap<int, QMap<QString, int>>& stations);
};
