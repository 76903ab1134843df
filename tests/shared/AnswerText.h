#pragma once

#include "HistoryProDatas.h"
#include "HistoryProTrend.h"

#include <QString>

// The parts of a find's answer as text, for tests that compare two answers.
namespace AnswerText {

// " <camera>=<total>/<ng>/<ok>" for every camera of the model.
inline QString Cams(const HistoryProDatas& model)
{
    QString text;
    for (auto cam = model.camTotals.cbegin(); cam != model.camTotals.cend(); ++cam)
        text += QStringLiteral(" %1=%2/%3/%4")
                    .arg(cam.key())
                    .arg(cam->total)
                    .arg(cam->ng)
                    .arg(cam->ok);
    return text;
}

// " <hour>=<total>/<ng>/<ok>" for every point of the trend.
inline QString Points(const HistoryProTrend& trend)
{
    QString text;
    for (const HistoryTrendPoint& point : trend.points)
        text += QStringLiteral(" %1=%2/%3/%4")
                    .arg(point.hour)
                    .arg(point.total)
                    .arg(point.ng)
                    .arg(point.ok);
    return text;
}

} // namespace AnswerText
