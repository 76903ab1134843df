#pragma once

#include "HistoryExportTable.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace kestro {

// Writes the history tables as shown, one after another, for a spreadsheet
// (CSV), a program (JSON) or a terminal (aligned text).
namespace HistoryExport {
enum class Format { Csv, Json };

// Json for a ".json" suffix in any case, Csv for anything else.
Format FormatFor(const QString& fileName);

// UTF-8 with a byte-order mark, so Excel reads Chinese names; CRLF line
// ends; fields holding a comma, quote, CR or LF quoted with inner quotes
// doubled (RFC 4180). Each table is a title line, its header line and its
// rows; a blank line separates the tables.
QByteArray Csv(const QVector<HistoryExportTable>& tables);

// An indented UTF-8 object with one member per table, named by the title
// (titles must differ), holding an array of row objects keyed by header
// text with the cell texts as strings; a missing cell is "".
QByteArray Json(const QVector<HistoryExportTable>& tables);

// Columns padded to the widest cell, East Asian wide characters counted
// as two columns; a dashed rule under each header; "\n" line ends.
QString Text(const QVector<HistoryExportTable>& tables);

// Csv or Json by the file's suffix, replacing the file only once it is
// completely written. On failure returns false and, when error is given,
// describes the failure there.
bool Write(const QString& fileName, const QVector<HistoryExportTable>& tables, QString* error);
} // namespace HistoryExport

} // namespace kestro
