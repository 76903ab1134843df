#pragma once

#include <QStringList>

class QTableWidget;

// Rows of centred cells, as the panel's camera table and the history
// dialog's tables show them.
class CentredRows {
public:
    // Appends a row with one centred item per text and returns its index.
    // All cells exist before any text is set, so no half-filled row is seen.
    static int Append(QTableWidget* table, const QStringList& texts);
};
