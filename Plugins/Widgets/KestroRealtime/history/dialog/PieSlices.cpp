#include "PieSlices.h"

#include "RateRule.h"

#include <algorithm>
#include <limits>

namespace kestro {

namespace {

PieSlices::Slice MakeSlice(const QString& name, qint64 count, qint64 stationNG)
{
    const double percent = RateRule::Percent(count, stationNG);
    return { QStringLiteral("%1 (%2%)").arg(name, QString::number(percent, 'f', 1)), percent };
}

// Plain "其他" as long as no item is called so. Beside an item of that name
// it says how many items it holds, and it never takes an item's name, so no
// two slices or legend entries read alike.
QString RemainderName(const QMap<QString, qint64>& tally, int folded)
{
    QString name = QStringLiteral("其他");
    const QString counted = QStringLiteral("其他（%1项）").arg(folded);
    for (int n = 1; tally.value(name) > 0; ++n)
        name = n == 1 ? counted : QStringLiteral("%1#%2").arg(counted).arg(n);
    return name;
}

} // namespace

QVector<PieSlices::Slice> PieSlices::Build(const QMap<QString, qint64>& tally, qint64 stationNG)
{
    QVector<QPair<QString, qint64>> items;
    if (stationNG == 0)
        return {};
    for (auto it = tally.cbegin(); it != tally.cend(); ++it) {
        if (it.value() > 0)
            items.append({ it.key(), it.value() });
    }
    qint64 rest = 0;
    const int folded = int(items.size()) - MaxItems;
    if (folded > 0) {
        // Largest first, ties by name; the first MaxItems keep their slices.
        std::stable_sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
        for (int i = MaxItems; i < items.size(); ++i)
            rest = rest > std::numeric_limits<qint64>::max() - items.at(i).second
                ? std::numeric_limits<qint64>::max()
                : rest + items.at(i).second;
        items.resize(MaxItems);
        std::sort(items.begin(), items.end());
    }
    QVector<Slice> slices;
    for (const auto& item : qAsConst(items))
        slices.append(MakeSlice(item.first, item.second, stationNG));
    if (rest > 0)
        slices.append(MakeSlice(RemainderName(tally, folded), rest, stationNG));
    return slices;
}

} // namespace kestro
