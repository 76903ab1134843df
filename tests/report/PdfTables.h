#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// The history tables looked for in a PDF's laid-out text (PdfProbe::Text).
class PdfTables {
public:
    using Rows = QList<QStringList>;
    // Title -> header and rows, in the order written.
    using Tables = QList<QPair<QString, Rows>>;

    // Lines of the text holding exactly these cells, in order.
    static int LinesMatching(const QString& text, const QStringList& cells);
    // The first title or row (cells joined by '|') that is no line of the
    // text; empty when every one is.
    static QString MissingLine(const QString& text, const Tables& tables);
    // The text without any white space, so a wrapped paragraph reads whole.
    static QString Joined(const QString& text);
    // Each page's words in order of their text, without the moment the
    // report was made (two words after "生成时间："); where they stand may
    // differ by a pixel between processes that loaded other fonts first.
    static QMap<int, QStringList> PageWords(const QString& pdf);
};
