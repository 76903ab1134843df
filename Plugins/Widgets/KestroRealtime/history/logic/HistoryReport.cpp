#include "HistoryReport.h"

#include "RateRule.h"

namespace kestro {

namespace {

// Columns of a station row that the item rows read back.
constexpr int StationTotalColumn = 1;
constexpr int StationNGColumn = 4;

qint64 StationNumber(const QStringList& stationRow, int column)
{
    // A row that is empty or too short yields an empty string here, which toLongLong turns into 0;
    // PercentText then answers "0%" instead of dividing by it.
    return stationRow.value(column).toLongLong();
}

} // namespace

QString HistoryReport::PercentText(qint64 part, qint64 whole)
{
    if (whole == 0)
        return QStringLiteral("0%");
    return RateRule::Text(RateRule::Percent(part, whole));
}

QStringList HistoryReport::ModelRow(const HistoryProDatas& model)
{
    return { model.prjName, model.tmFirst, model.tmLast, QString::number(model.pageTotalCount),
        PercentText(model.pageOKCount, model.pageTotalCount), QString::number(model.pageOKCount),
        QString::number(model.pageNGCount) };
}

HistoryReport::Rows HistoryReport::ModelRows(const ModelMap& models)
{
    Rows rows;
    for (const std::shared_ptr<HistoryProDatas>& model : models) {
        if (model)
            rows << ModelRow(*model);
    }
    return rows;
}

HistoryReport::Rows HistoryReport::StationRows(
    int cameraCount, const QMap<qint64, HistoryCamTotals>& camTotals)
{
    // A copy, so that absent cameras can be filled in without touching the model's own sums. With
    // cameraCount 3 and sums for cameras 1 and 5, the rows are cameras 0, 1, 2 and 5.
    QMap<qint64, HistoryCamTotals> tallies = camTotals;
    for (int cam = 0; cam < cameraCount; ++cam) {
        if (!tallies.contains(cam))
            tallies.insert(cam, HistoryCamTotals());
    }
    Rows rows;
    // The map is sorted by key, so row s is camera s below cameraCount as long as no key is
    // negative. Tables relies on this when it picks a station's row by position.
    for (auto it = tallies.cbegin(); it != tallies.cend(); ++it) {
        const HistoryCamTotals& tally = it.value();
        rows << QStringList { QString::number(it.key()), QString::number(tally.total),
            PercentText(tally.ok, tally.total), QString::number(tally.ok),
            QString::number(tally.ng) };
    }
    return rows;
}

HistoryReport::Rows HistoryReport::ItemRows(
    const QMap<QString, qint64>& tally, const QStringList& stationRow)
{
    const qint64 stationNG = StationNumber(stationRow, StationNGColumn);
    const qint64 stationTotal = StationNumber(stationRow, StationTotalColumn);
    Rows rows;
    int index = 0;
    for (auto it = tally.cbegin(); it != tally.cend(); ++it, ++index) {
        // Clamped before both shares are taken. A count of 5 at a station with 20 NG out of 200
        // gives 5 of 20 and 5 of 200.
        const qint64 count = qMax<qint64>(it.value(), 0);
        rows << QStringList { QString::number(index), it.key(), QString::number(count),
            PercentText(count, stationNG), PercentText(count, stationTotal) };
    }
    return rows;
}

QStringList HistoryReport::ModelHeaders()
{
    return { QStringLiteral("产品型号"), QStringLiteral("开始时间"), QStringLiteral("结束时间"),
        QStringLiteral("总数"), QStringLiteral("合格率"), QStringLiteral("OK总数"),
        QStringLiteral("NG总数") };
}

QStringList HistoryReport::StationHeaders()
{
    return { QStringLiteral("相机"), QStringLiteral("总数"), QStringLiteral("合格率"),
        QStringLiteral("OK总数"), QStringLiteral("NG总数") };
}

QStringList HistoryReport::ItemHeaders()
{
    return { QStringLiteral("序号"), QStringLiteral("检测项"), QStringLiteral("数量"),
        QStringLiteral("占NG比例"), QStringLiteral("占总数比例") };
}

QString HistoryReport::ModelTitle()
{
    return QStringLiteral("型号统计数据");
}

QString HistoryReport::StationTitle(const QString& prj)
{
    return QStringLiteral("工位统计数据（型号：%1）").arg(prj);
}

QString HistoryReport::ItemTitle(int station, const QString& prj)
{
    // Stations are numbered from 0 in code and from 1 in titles, so station 0 reads 工位1. The
    // two-argument arg fills both places in one pass, so a "%1" inside a model name stays as it
    // is.
    return QStringLiteral("工位%1分类数据（型号：%2）").arg(QString::number(station + 1), prj);
}

QString HistoryReport::TrendChartTitle(const QString& prj)
{
    return QStringLiteral("型号:%1").arg(prj);
}

QString HistoryReport::StationChartTitle(int station, const QString& prj)
{
    return QStringLiteral("型号:%1,  工位:%2").arg(prj, QString::number(station + 1));
}

QMap<int, QMap<QString, qint64>> HistoryReport::StationTallies(
    const HistoryProItems& items, int stations)
{
    QMap<int, QMap<QString, qint64>> tallies;
    if (!items.anyObject)
        return tallies;
    for (int station = 0; station < stations; ++station)
        tallies.insert(station, items.tallies.value(station));
    return tallies;
}

// Skips the same null records as ModelRows, so the model returned is the one shown in that table's
// first row.
std::shared_ptr<HistoryProDatas> HistoryReport::FirstModel(const ModelMap& models)
{
    for (const std::shared_ptr<HistoryProDatas>& model : models) {
        if (model)
            return model;
    }
    return nullptr;
}

QVector<HistoryExportTable> HistoryReport::Tables(
    const ModelMap& models, const HistoryProItems* items, int cameraCount)
{
    // Without a model row nothing is selected and the other tables stay empty.
    const std::shared_ptr<HistoryProDatas> selected = FirstModel(models);
    const QString prj = selected ? selected->prjName : QString();
    const Rows stationRows = selected ? StationRows(cameraCount, selected->camTotals) : Rows();
    // The order is fixed: the model table, the station table, then station s at index 2 + s. Two
    // cameras give four tables, even when nothing is selected.
    QVector<HistoryExportTable> tables {
        { ModelTitle(), ModelHeaders(), ModelRows(models) },
        { StationTitle(prj), StationHeaders(), stationRows },
    };
    for (int station = 0; station < cameraCount; ++station) {
        const Rows rows = selected && items
            ? ItemRows(items->tallies.value(station), stationRows.value(station))
            : Rows();
        tables << HistoryExportTable { ItemTitle(station, prj), ItemHeaders(), rows };
    }
    return tables;
}

} // namespace kestro
