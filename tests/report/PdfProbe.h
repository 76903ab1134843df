#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

// Reads a PDF as a user's tools do, through poppler-utils (pdftotext,
// pdftoppm, pdfinfo, pdffonts), which the set-up installs.
class PdfProbe {
public:
    struct Word {
        int page = 0;
        QString text;
        // In points from the page's top left corner.
        QRectF box;
    };

    // Empty when every tool is found; otherwise names the missing one.
    static QString MissingTool();

    // The text laid out as on the page (pdftotext -layout); page 0 for all.
    static QString Text(const QString& pdf, int page = 0);
    static int Pages(const QString& pdf);
    // The rows of pdffonts' table below its rule.
    static QStringList Fonts(const QString& pdf);
    static QList<Word> Words(const QString& pdf);
    // The page rendered at 72 dpi, so a pixel is a point.
    static QImage Render(const QString& pdf, int page);
    // Pixels of the area that are coloured, not grey: charts are, tables are not.
    static int ColouredPixels(const QImage& image, const QRect& area);
};
