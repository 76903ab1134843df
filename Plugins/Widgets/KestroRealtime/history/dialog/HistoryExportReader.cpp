#include "HistoryExportReader.h"

#include <QTableWidget>
#include <QTableWidgetItem>

namespace kestro {

namespace {

QString HeaderText(const QTableWidget& table, int column)
{
    // Asked of the model rather than of a header item: a column without a header item still gets
    // its number as text.
    return table.model()->headerData(column, Qt::Horizontal).toString();
}

QString CellText(const QTableWidget& table, int row, int column)
{
    const QTableWidgetItem* item = table.item(row, column);
    return item ? item->text() : QString();
}

} // namespace

HistoryExportTable HistoryExportReader::Read(const QString& title, const QTableWidget& table)
{
    HistoryExportTable result;
    result.title = title;
    for (int column = 0; column < table.columnCount(); ++column)
        result.headers << HeaderText(table, column);
    for (int row = 0; row < table.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table.columnCount(); ++column)
            cells << CellText(table, row, column);
        result.rows << cells;
    }
    return result;
}

} // namespace kestro
