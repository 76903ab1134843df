#pragma once

#include "SysInterfaceImpl.h"

#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

// Builds the records a host sends for one camera image and for one finished
// product cycle, with the two outputs the realtime view reads.
namespace CameraResultFactory {

inline const QString VerdictOutput = QStringLiteral("ROI结果Plus");
inline const QString CategoryOutput = QStringLiteral("ROI缺陷类别名");

// Members "0".."count-1", "NG" for the given members, "OK" for the rest.
inline QJsonObject verdicts(const QSet<int>& ngMembers = {}, int count = 50)
{
    QJsonObject obj;
    for (int j = 0; j < count; ++j)
        obj.insert(QString::number(j), ngMembers.contains(j) ? "NG" : "OK");
    return obj;
}

// Members "0".."count-1" holding the given category texts, empty otherwise.
inline QJsonObject categories(const QMap<int, QString>& texts = {}, int count = 50)
{
    QJsonObject obj;
    for (int j = 0; j < count; ++j)
        obj.insert(QString::number(j), texts.value(j));
    return obj;
}

inline CameraImageData image(int camera, int productId, const QVariantMap& outputs)
{
    ToolResult tool;
    tool.toolName = QStringLiteral("ROI");
    tool.outputs = outputs;
    CameraImageData data;
    data.cameraId = camera;
    data.productId = productId;
    data.toolResults.insert(tool.toolName, tool);
    return data;
}

inline ProductProcessData cameraResult(int camera, const QJsonObject& verdictObj,
    const QJsonObject& categoryObj = categories(), int productId = 1)
{
    ProductProcessData data;
    data.imageDatas.append(image(camera, productId,
        { { VerdictOutput, QVariant::fromValue(verdictObj) },
            { CategoryOutput, QVariant::fromValue(categoryObj) } }));
    return data;
}

inline ProductProcessData productResult(int productId, const QVariantList& values = {})
{
    ProductProcessData data;
    data.imageDatas.append(image(0, productId, {}));
    data.valueList = values;
    return data;
}

} // namespace CameraResultFactory
