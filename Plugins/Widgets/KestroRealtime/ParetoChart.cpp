/*
 * Draws one station's tallies as a Pareto chart. SetTallies() first clears the chart, sorts the
 * items by count, then fills a bar set, a cumulative line and the name axis in one pass, so index
 * i means the same item in all three. Bars and line share the name axis but have value axes of
 * their own, counts on the left and percent on the right.
 */
#include "ParetoChart.h"

#include "HistoryChartAxes.h"
#include "RatePercent.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QFont>
#include <QLegend>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>
#include <utility>

using namespace QtCharts;

namespace {

using Entry = std::pair<QString, qint64>;

// Past this many bars the names are slanted so they do not overlap.
constexpr int UprightNames = 8;

QVector<Entry> SortedEntries(const QMap<QString, qint64>& tallies)
{
    QVector<Entry> entries;
    for (auto it = tallies.cbegin(); it != tallies.cend(); ++it)
        entries.append({ it.key(), qMax<qint64>(it.value(), 0) });
    // The map is in name order; a stable sort by count keeps it for ties.
    std::stable_sort(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return a.second > b.second; });
    return entries;
}

// The category axis drops null names, which would shift every later bar.
QString CategoryName(const QString& name)
{
    return name.isNull() ? QString(QLatin1String("")) : name;
}

QFont ArialFont(int pointSize)
{
    return QFont(QStringLiteral("Arial"), pointSize);
}

} // namespace

ParetoChart::ParetoChart(QGraphicsItem* parent)
    : QChart(parent)
{
    setFont(ArialFont(12));
    setTitleFont(ArialFont(12));
    legend()->setFont(ArialFont(12));
    legend()->setAlignment(Qt::AlignBottom);
}

void ParetoChart::SetTallies(const QMap<QString, qint64>& tallies, const QString& title)
{
    HistoryChartAxes::Clear(this);
    setTitle(title);
    const QVector<Entry> entries = SortedEntries(tallies);
    qint64 sum = 0;
    for (const Entry& entry : entries)
        sum += entry.second;

    auto* counts = new QBarSet(QStringLiteral("数量"));
    auto* cumulative = new QLineSeries;
    cumulative->setName(QStringLiteral("累计比例"));
    cumulative->setPointsVisible(true);
    auto* names = new QBarCategoryAxis;
    qint64 running = 0;
    for (int i = 0; i < entries.size(); ++i) {
        running += entries.at(i).second;
        counts->append(static_cast<qreal>(entries.at(i).second));
        // The running sum includes this bar. Counts 5, 3 and 2 give points at 50, 80 and 100 %; if
        // all counts are 0, the line stays at 0.
        cumulative->append(i, RatePercent::Value(running, sum));
        names->append(CategoryName(entries.at(i).first));
    }
    if (entries.size() > UprightNames)
        names->setLabelsAngle(-45);

    auto* bars = new QBarSeries;
    bars->append(counts);
    bars->setLabelsVisible(true);
    bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    // The default of 6 significant digits would show a count of 1234567 rounded in exponent form.
    bars->setLabelsPrecision(15);
    addSeries(bars);
    addSeries(cumulative);

    // The entries are sorted, so the first is the largest; no entries give an axis from 0 to 1.
    const qint64 largest = entries.isEmpty() ? 0 : entries.first().second;
    QValueAxis* countAxis = HistoryChartAxes::Counts(largest);
    QValueAxis* percentAxis = HistoryChartAxes::Percent();
    // An axis must belong to the chart before a series is attached to it, as the series must too.
    addAxis(names, Qt::AlignBottom);
    addAxis(countAxis, Qt::AlignLeft);
    addAxis(percentAxis, Qt::AlignRight);
    bars->attachAxis(names);
    bars->attachAxis(countAxis);
    cumulative->attachAxis(names);
    cumulative->attachAxis(percentAxis);
}
