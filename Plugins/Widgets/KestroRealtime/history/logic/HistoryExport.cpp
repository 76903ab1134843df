#include "HistoryExport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace kestro {

namespace {

const QString CsvLineEnd = QStringLiteral("\r\n");
const QString ColumnGap = QStringLiteral("  ");

QString CsvField(const QString& text)
{
    static const QString special = QStringLiteral(",\"\r\n");
    const bool quoted
        = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return special.contains(c); });
    if (!quoted)
        return text;
    // Inner quotes are doubled before the outer pair is added, so the outer pair stays single: a"b
    // becomes "a""b".
    QString escaped = text;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString CsvLine(const QStringList& fields)
{
    QStringList escaped;
    for (const QString& field : fields)
        escaped << CsvField(field);
    return escaped.join(QLatin1Char(',')) + CsvLineEnd;
}

QString CsvTable(const HistoryExportTable& table)
{
    // The title passes through CsvLine as a single field, so a comma in it is quoted as well.
    QString text = CsvLine({ table.title }) + CsvLine(table.headers);
    for (const QStringList& row : table.rows)
        text += CsvLine(row);
    return text;
}

QJsonArray JsonRows(const HistoryExportTable& table)
{
    QJsonArray rows;
    for (const QStringList& cells : table.rows) {
        QJsonObject row;
        // Driven by the headers: a short row is filled up with empty strings and cells beyond the
        // last header are left out. Headers within a table must differ, since insert replaces an
        // existing key. QJsonObject keeps its keys sorted, so members do not follow the column
        // order.
        for (int column = 0; column < table.headers.size(); ++column)
            row.insert(table.headers.at(column), cells.value(column));
        rows.append(row);
    }
    return rows;
}

// Takes a whole code point, not a QChar, because the last range lies beyond 16 bits.
bool IsWide(uint codePoint)
{
    return (codePoint >= 0x1100 && codePoint <= 0x115F)
        || (codePoint >= 0x2E80 && codePoint <= 0xA4CF)
        || (codePoint >= 0xAC00 && codePoint <= 0xD7A3)
        || (codePoint >= 0xF900 && codePoint <= 0xFAFF)
        || (codePoint >= 0xFE30 && codePoint <= 0xFE4F)
        || (codePoint >= 0xFF00 && codePoint <= 0xFF60)
        || (codePoint >= 0xFFE0 && codePoint <= 0xFFE6)
        || (codePoint >= 0x20000 && codePoint <= 0x3FFFD);
}

// Terminal columns the text takes.
int DisplayWidth(const QString& text)
{
    int width = 0;
    // Joins surrogate pairs, so a character stored as two QChars is measured once. "OK数" gives 1 +
    // 1 + 2 = 4.
    const QVector<uint> codePoints = text.toUcs4();
    for (uint codePoint : codePoints)
        width += IsWide(codePoint) ? 2 : 1;
    return width;
}

QVector<int> ColumnWidths(const HistoryExportTable& table)
{
    QVector<int> widths;
    auto widen = [&widths](const QStringList& cells) {
        for (int column = 0; column < cells.size(); ++column) {
            // Widths grow as columns are met, so a row longer than the headers is covered too and
            // TextLine can index widths for any row of the same table.
            if (column == widths.size())
                widths.append(0);
            widths[column] = qMax(widths.at(column), DisplayWidth(cells.at(column)));
        }
    };
    widen(table.headers);
    for (const QStringList& row : table.rows)
        widen(row);
    return widths;
}

QString TextLine(const QStringList& cells, const QVector<int>& widths)
{
    QString line;
    for (int column = 0; column < cells.size(); ++column) {
        const QString& cell = cells.at(column);
        if (column > 0)
            line += ColumnGap;
        // The count cannot go negative, as widths holds the maximum over these same cells. In a
        // column 6 wide, "OK数" gets two blanks.
        line += cell + QString(widths.at(column) - DisplayWidth(cell), QLatin1Char(' '));
    }
    // Padding after the last cell only shows as trailing blanks.
    while (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    return line + QLatin1Char('\n');
}

QString TextRule(const QVector<int>& widths)
{
    QStringList dashes;
    for (int width : widths)
        dashes << QString(width, QLatin1Char('-'));
    return dashes.join(ColumnGap) + QLatin1Char('\n');
}

QString TextTable(const HistoryExportTable& table)
{
    const QVector<int> widths = ColumnWidths(table);
    QString text
        = table.title + QLatin1Char('\n') + TextLine(table.headers, widths) + TextRule(widths);
    for (const QStringList& row : table.rows)
        text += TextLine(row, widths);
    return text;
}

} // namespace

HistoryExport::Format HistoryExport::FormatFor(const QString& fileName)
{
    // The suffix is what follows the last dot, so "a.json.bak" is written as CSV.
    const QString suffix = QFileInfo(fileName).suffix();
    return suffix.compare(QLatin1String("json"), Qt::CaseInsensitive) == 0 ? Format::Json
                                                                           : Format::Csv;
}

QByteArray HistoryExport::Csv(const QVector<HistoryExportTable>& tables)
{
    QStringList parts;
    for (const HistoryExportTable& table : tables)
        parts << CsvTable(table);
    // Each part already ends in CRLF, so joining with one more makes the blank line between
    // tables. The byte-order mark stands once, ahead of the first table.
    return QByteArray("\xEF\xBB\xBF") + parts.join(CsvLineEnd).toUtf8();
}

QByteArray HistoryExport::Json(const QVector<HistoryExportTable>& tables)
{
    QJsonObject document;
    for (const HistoryExportTable& table : tables)
        document.insert(table.title, JsonRows(table));
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

QString HistoryExport::Text(const QVector<HistoryExportTable>& tables)
{
    QStringList parts;
    for (const HistoryExportTable& table : tables)
        parts << TextTable(table);
    return parts.join(QLatin1Char('\n'));
}

bool HistoryExport::Write(
    const QString& fileName, const QVector<HistoryExportTable>& tables, QString* error)
{
    const QByteArray bytes = FormatFor(fileName) == Format::Json ? Json(tables) : Csv(tables);
    QSaveFile file(fileName);
    // The steps run in this order and stop at the first failure. QSaveFile writes to a temporary
    // file that replaces the target only in commit, so returning before that leaves an existing
    // file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace kestro
