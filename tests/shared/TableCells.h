/*
 * Turns a table widget into plain string lists, its cells row by row and its column headers, so
 * that a test can compare them whole.
 */
#pragma once

#include <QList>
#include <QStringList>
#include <QTableWidget>

// What a table widget shows, cell by cell.
namespace TableCells {

using Rows = QList<QStringList>;

inline Rows TableRows(const QTableWidget* table)
{
    Rows rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column) {
            const QTableWidgetItem* item = table->item(row, column);
            // A cell without an item gets a marker, to differ from an item whose text is empty.
            cells << (item ? item->text() : QStringLiteral("<no item>"));
        }
        rows << cells;
    }
    return rows;
}

inline QStringList Headers(const QTableWidget* table)
{
    QStringList headers;
    for (int column = 0; column < table->columnCount(); ++column)
        headers << table->horizontalHeaderItem(column)->text();
    return headers;
}

} // namespace TableCells
