/*
 * Looks for table titles and rows in a PDF's text and prepares text and words for comparison
 * between reports. MissingLine puts each title and row through LinesMatching, which counts matches
 * of the expression LinePattern builds from the cells.
 */
#include "PdfTables.h"

#include "PdfProbe.h"

#include <QRegularExpression>

namespace {

QRegularExpression LinePattern(const QStringList& cells)
{
    QStringList parts;
    for (const QString& cell : cells) {
        // An empty cell leaves only white space in the text, so it is left out: "A", "", "B"
        // matches "A    B". Escaping keeps signs such as "." or "(" literal.
        if (!cell.isEmpty())
            parts << QRegularExpression::escape(cell);
    }
    return QRegularExpression(
        QStringLiteral("^\\s*%1\\s*$").arg(parts.join(QStringLiteral("\\s+"))),
        QRegularExpression::MultilineOption);
}

} // namespace

int PdfTables::LinesMatching(const QString& text, const QStringList& cells)
{
    int count = 0;
    QRegularExpressionMatchIterator it = LinePattern(cells).globalMatch(text);
    for (; it.hasNext(); it.next())
        ++count;
    return count;
}

QString PdfTables::MissingLine(const QString& text, const Tables& tables)
{
    for (const auto& table : tables) {
        if (LinesMatching(text, { table.first }) == 0)
            return table.first;
        for (const QStringList& row : table.second) {
            if (LinesMatching(text, row) == 0)
                return row.join(QLatin1Char('|'));
        }
    }
    return QString();
}

QString PdfTables::Joined(const QString& text)
{
    return QString(text).remove(QRegularExpression(QStringLiteral("\\s")));
}

QMap<int, QStringList> PdfTables::PageWords(const QString& pdf)
{
    QMap<int, QStringList> pages;
    const QList<PdfProbe::Word> words = PdfProbe::Words(pdf);
    for (int index = 0; index < words.size(); ++index) {
        const PdfProbe::Word& word = words.at(index);
        if (word.text.startsWith(QStringLiteral("生成时间："))) {
            // Together with the loop's own step this passes over the word that begins with the
            // label and the one after it.
            ++index;
            continue;
        }
        pages[word.page] << word.text;
    }
    for (QStringList& page : pages)
        page.sort();
    return pages;
}
