#pragma once

#include "HistoryPlantLines.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QBoxLayout;
class QComboBox;
class QLabel;
class QTableWidget;
class QWidget;

namespace kestro {

// The history dialog's choice of source: 本线, the line's own file, or 全厂,
// the plant server, with the plant's line filter, its lines table and its
// notice. 全厂 can be chosen only when the store has a server.
class PlantControls : public QObject {
    Q_OBJECT

public:
    // The selectors join filterRow at position; the notice and the lines
    // table join content at tablePosition.
    PlantControls(QWidget* dialog, QBoxLayout* filterRow, int position, QBoxLayout* content,
        int tablePosition, bool serverConfigured);

    // The line filter's choice; empty for 所有产线.
    QString Line() const;
    // Offers the server's lines, keeping the one chosen while it is still there.
    void SetLines(const QStringList& lines);
    // Each line's production over the find shown; a find without (the
    // line's own) leaves the table empty.
    void ShowLines(const HistoryPlantLines* lines);
    void ClearLines();
    void ShowError(const QString& message);
    void ClearError();
    const QTableWidget* LinesTable() const { return linesTable; }

signals:
    void SourceChanged(bool plant);

private:
    void SourceChosen(int index);

    QLabel* sourceLabel;
    QComboBox* source;
    QLabel* lineLabel;
    QComboBox* line;
    QLabel* notice;
    QTableWidget* linesTable;
};

} // namespace kestro
