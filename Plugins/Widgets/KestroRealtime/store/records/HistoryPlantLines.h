#pragma once

#include <QMetaType>
#include <QString>
#include <QVector>

#include <memory>

// One line's production over a plant find.
struct PlantLineTotals {
    QString line;
    qint64 total = 0;
    qint64 ng = 0;
    qint64 ok = 0;
};

// Each line's production over one plant find (a model or all, one line or
// all), worst OK rate first, so the dialog and the report show the lines
// that need a look at the top.
struct HistoryPlantLines {
    QString tmStart;
    QString tmEnd;
    QString prjName;
    // Empty for every line.
    QString line;
    QVector<PlantLineTotals> lines;
};

Q_DECLARE_METATYPE(std::shared_ptr<HistoryPlantLines>)
