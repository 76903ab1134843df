#include "PrunedHoursNote.h"

#include <QStringList>

#include <algorithm>

namespace kestro {

namespace {

QString HourText(const QString& hour)
{
    return hour + QStringLiteral("时");
}

} // namespace

QString PrunedHoursNote::Text(const QMap<QString, std::shared_ptr<HistoryProDatas>>& models)
{
    QString first;
    QString last;
    QStringList edges;
    for (const std::shared_ptr<HistoryProDatas>& model : models) {
        if (!model || model->prunedFirstHour.isEmpty())
            continue;
        // Hour texts are fixed width, so text order is time order.
        first = first.isEmpty() ? model->prunedFirstHour : std::min(first, model->prunedFirstHour);
        // An empty string sorts before any other, so the maximum needs no special first step; the
        // minimum above does, or it would stay empty.
        last = std::max(last, model->prunedLastHour);
        for (const QString& edge : model->wholeEdgeHours) {
            if (!edges.contains(edge))
                edges.append(edge);
        }
    }
    if (first.isEmpty())
        return QString();
    // Models are visited in key order, so their edge hours arrive in no order of time.
    std::sort(edges.begin(), edges.end());
    QString text = QStringLiteral("%1至%2的原始记录已按保留天数清理，这些小时按小时汇总统计")
                       .arg(HourText(first), HourText(last));
    if (!edges.isEmpty()) {
        QStringList hours;
        for (const QString& edge : qAsConst(edges))
            hours.append(HourText(edge));
        text += QStringLiteral("；只有部分在查询范围内的边界小时（%1）按整小时计入")
                    .arg(hours.join(QStringLiteral("、")));
    }
    return text + QStringLiteral("。");
}

} // namespace kestro
