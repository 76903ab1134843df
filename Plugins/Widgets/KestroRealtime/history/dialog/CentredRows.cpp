#include "CentredRows.h"

#include <QTableWidget>
#include <QTableWidgetItem>

namespace kestro {

int CentredRows::Append(QTableWidget* table, const QStringList& texts)
{
    const int row = table->rowCount();
    table->insertRow(row);
    for (int column = 0; column < texts.size(); ++column) {
        auto* item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        table->setItem(row, column, item);
    }
    for (int column = 0; column < texts.size(); ++column)
        table->item(row, column)->setText(texts.at(column));
    return row;
}

} // namespace kestro
