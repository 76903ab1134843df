#include "ParetoChart.h"

#include "HistoryChartAxes.h"
#include "RateRule.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QLegend>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>
#include <utility>

namespace kestro {

using namespace QtCharts;

namespace {

using Entry = std::pair<QString, qint64>;

// Room a name needs beside its own width to stand upright under its bar.
constexpr qreal NamePadding = 8;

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
    connect(this, &QChart::plotAreaChanged, this, &ParetoChart::FitNames);
}

void ParetoChart::SetTallies(const QMap<QString, qint64>& tallies, const QString& title)
{
    names = nullptr;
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
    names = new QBarCategoryAxis;
    qint64 running = 0;
    for (int i = 0; i < entries.size(); ++i) {
        running += entries.at(i).second;
        counts->append(static_cast<qreal>(entries.at(i).second));
        cumulative->append(i, sum == 0 ? 0.0 : RateRule::Percent(running, sum));
        names->append(CategoryName(entries.at(i).first));
    }

    auto* bars = new QBarSeries;
    bars->append(counts);
    bars->setLabelsVisible(true);
    bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    bars->setLabelsPrecision(15);
    addSeries(bars);
    // The theme writes bar labels in white, unreadable above the bars.
    bars->barSets().first()->setLabelColor(QColor(QStringLiteral("#333333")));
    addSeries(cumulative);

    const qint64 largest = entries.isEmpty() ? 0 : entries.first().second;
    QValueAxis* countAxis = HistoryChartAxes::Counts(largest);
    QValueAxis* percentAxis = HistoryChartAxes::Percent();
    addAxis(names, Qt::AlignBottom);
    addAxis(countAxis, Qt::AlignLeft);
    addAxis(percentAxis, Qt::AlignRight);
    bars->attachAxis(names);
    bars->attachAxis(countAxis);
    cumulative->attachAxis(names);
    cumulative->attachAxis(percentAxis);
    FitNames();
}

// Only the plot's width decides, so turning the names, which changes its
// height, cannot turn them back.
void ParetoChart::FitNames()
{
    if (!names || names->count() == 0)
        return;
    const QFontMetricsF metrics(names->labelsFont());
    qreal widest = 0;
    const QStringList categories = names->categories();
    for (const QString& name : categories)
        widest = qMax(widest, metrics.horizontalAdvance(name));
    const qreal room = plotArea().width() / names->count();
    const qreal angle = widest + NamePadding > room ? -90 : 0;
    if (names->labelsAngle() != angle)
        names->setLabelsAngle(angle);
}

} // namespace kestro
