#pragma once

#include <QStringList>

class QTableWidget;

namespace kestro {

// Rows of centred cells, as the panel's camera table and the history
// dialog's tables show them.
namespace CentredRows {
// Appends a row with one centred item per text and returns its index.
// All cells exist before any text is set, so no half-filled row is seen.
int Append(QTableWidget* table, const QStringList& texts);
} // namespace CentredRows

} // namespace kestro
