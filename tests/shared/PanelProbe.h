/*
 * Finds the panel's widgets by object name and returns their texts and counts, so tests compare
 * what is displayed rather than the panel's inner state. A missing label or cell gives a marker
 * text that shows up in a failed comparison, while a missing table or tab widget is not caught.
 */
#pragma once

#include <QAbstractItemModel>
#include <QLabel>
#include <QMap>
#include <QString>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QWidget>

// Reads what a realtime panel shows, through the object names of its form.
namespace PanelProbe {

inline QString label(const QWidget* root, const char* name)
{
    const auto* lb = root->findChild<QLabel*>(QString::fromLatin1(name));
    return lb ? lb->text() : QStringLiteral("<no label %1>").arg(QString::fromLatin1(name));
}

inline QTableWidget* camTable(const QWidget* root)
{
    return root->findChild<QTableWidget*>(QStringLiteral("tblWidCam"));
}

inline QString camCell(const QWidget* root, int row, int column)
{
    const QTableWidgetItem* item = camTable(root)->item(row, column);
    return item ? item->text() : QStringLiteral("<no item>");
}

inline QTabWidget* stationTabs(const QWidget* root)
{
    return root->findChild<QTabWidget*>(QStringLiteral("_tabCam"));
}

// Null when the station has no page or its page is not a table view.
inline QTableView* stationTable(const QWidget* root, int station)
{
    return qobject_cast<QTableView*>(stationTabs(root)->widget(station));
}

// Item name -> NG count as the station's category table lists them.
inline QMap<QString, int> stationCounts(const QWidget* root, int station)
{
    QMap<QString, int> counts;
    const QAbstractItemModel* model = stationTable(root, station)->model();
    // Column 1 holds the name and column 2 the count; if a name is listed twice, the later row
    // wins.
    for (int row = 0; row < model->rowCount(); ++row)
        counts.insert(model->index(row, 1).data().toString(), model->index(row, 2).data().toInt());
    return counts;
}

} // namespace PanelProbe
