#pragma once

#include "HistoryExportTable.h"
#include "HistoryProTrend.h"

#include <QMap>
#include <QString>
#include <QVector>

#include <memory>

namespace kestro {

// The shift report as one A4 PDF: a title naming the range, the line and the
// model, and the find's note on pruned hours under it; the history tables as shown; the trend chart
// and one Pareto chart per station, drawn by the dialog's own chart classes; page numbers. It takes
// finished cells and sums, whoever answered them. The charts are graphics widgets, so a
// QApplication must exist.
namespace HistoryPdf {
struct Content {
    // The range found, as its bounds are written.
    QString tmStart;
    QString tmEnd;
    QString line;
    // The model filter; empty for every model.
    QString model;
    // What the find says of its range (PrunedHoursNote); none while empty.
    QString note;
    QVector<HistoryExportTable> tables;
    // The model the station figures and the charts belong to.
    QString shownModel;
    // No trend chart while null.
    std::shared_ptr<HistoryProTrend> trend;
    // Station index -> item name -> count: one Pareto chart per station.
    QMap<int, QMap<QString, qint64>> tallies;
};

// A ".pdf" suffix in any case.
bool IsPdf(const QString& fileName);

// Replaces the file only once the document is completely written. On
// failure returns false and, when error is given, describes it there.
bool Write(const QString& fileName, const Content& content, QString* error);
} // namespace HistoryPdf

} // namespace kestro
