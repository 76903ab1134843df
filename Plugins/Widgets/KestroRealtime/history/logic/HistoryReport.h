#pragma once

#include "HistoryExportTable.h"
#include "HistoryProDatas.h"
#include "HistoryProItems.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

namespace kestro {

// The cell texts of the history tables, made from the store's answers: the
// history dialog fills its tables from these rows and the command-line
// report prints them, so both always show the same figures.
namespace HistoryReport {
using Rows = QList<QStringList>;
using ModelMap = QMap<QString, std::shared_ptr<HistoryProDatas>>;

// The dialog's one percent rule; a zero whole reads "0%", not "0.0%".
QString PercentText(qint64 part, qint64 whole);

// Model, first and last time, total, OK rate, OK and NG.
QStringList ModelRow(const HistoryProDatas& model);
// One row per model in the map's (name) order; null records show nothing.
Rows ModelRows(const ModelMap& models);

// Camera, total, OK rate, OK and NG: cameras 0..cameraCount-1 always,
// with zeros when they counted nothing, and every other camera the sums
// name, all in camera order.
Rows StationRows(int cameraCount, const QMap<qint64, HistoryCamTotals>& camTotals);

// Index from 0, item, count, share of the station's NG and of its total,
// one row per item in name order; a count below 0 shows and counts as 0.
// The station's NG and total are read back from its station row as shown
// (row s of the station table for station s); a missing row counts 0.
Rows ItemRows(const QMap<QString, qint64>& tally, const QStringList& stationRow);

QStringList ModelHeaders();
QStringList StationHeaders();
QStringList ItemHeaders();

QString ModelTitle();
QString StationTitle(const QString& prj);
QString ItemTitle(int station, const QString& prj);
// The charts' titles: the trend over a model, a station's pie and Pareto.
QString TrendChartTitle(const QString& prj);
QString StationChartTitle(int station, const QString& prj);

// The tables a find shows once its first model row is selected: the
// model table, that model's station table and one item table per station
// 0..cameraCount-1 from items, its item answer (null before one came).
QVector<HistoryExportTable> Tables(
    const ModelMap& models, const HistoryProItems* items, int cameraCount);
// The tallies an item answer gives stations 0..stations-1, one entry
// each; none at all when no stored text was an item object.
QMap<int, QMap<QString, qint64>> StationTallies(const HistoryProItems& items, int stations);
// The model the dialog selects after a find, that of its first row; null
// when there is none.
std::shared_ptr<HistoryProDatas> FirstModel(const ModelMap& models);
} // namespace HistoryReport

} // namespace kestro
