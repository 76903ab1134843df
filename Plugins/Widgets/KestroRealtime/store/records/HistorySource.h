#pragma once

#include "HistoryPlantLines.h"
#include "HistoryProDatas.h"
#include "HistoryProItems.h"
#include "HistoryProTrend.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// Where the history dialog's finds go: the line's own file or the plant
// server. Each find answers with its result signal or with Signal_FindError;
// a source may answer nothing, as the line's own does to a find of items
// without a model. The dialog talks to this face alone, so it need not know
// which source it holds.
class HistorySource : public QObject {
    Q_OBJECT

public:
    explicit HistorySource(QObject* parent = nullptr);

    // Bounds written "yyyy-MM-dd hh:mm:ss"; an empty prj is every model. The
    // line filter is the plant's, an empty one every line; the line's own
    // file holds its line alone and has no use for it.
    virtual void FindData(
        const QString& tmStart, const QString& tmEnd, const QString& prj, const QString& line)
        = 0;
    virtual void FindItemData(
        const QString& tmStart, const QString& tmEnd, const QString& prj, const QString& line)
        = 0;
    virtual void FindTrendData(
        const QString& tmStart, const QString& tmEnd, const QString& prj, const QString& line)
        = 0;
    // The lines a source of many offers for its filter, answered by
    // Signal_FindLinesResult; the line's own offers none and answers nothing.
    virtual void FindLines();

signals:
    // lines: each line's production over the find, the plant's alone; null
    // from the line's own file.
    void Signal_FindResult(QMap<QString, std::shared_ptr<HistoryProDatas>> prjDatas,
        std::shared_ptr<HistoryPlantLines> lines);
    void Signal_FindItemResult(std::shared_ptr<HistoryProItems> items);
    void Signal_FindTrendResult(std::shared_ptr<HistoryProTrend> trend);
    void Signal_FindLinesResult(QStringList lines);
    // Why a request got no answer, as the dialog shows it.
    void Signal_FindError(QString message);
};
