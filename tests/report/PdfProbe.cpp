/*
 * Runs poppler's command-line tools on a PDF and turns what they print or write into text, counts,
 * word boxes and images that tests can compare. Each tool call goes through Run, which reports
 * failure as empty bytes, so callers see an empty result, a null image or -1 and no error text.
 * ColouredPixels starts no tool; it measures an image such as Render returns.
 */
#include "PdfProbe.h"

#include <QColor>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

constexpr int RunMs = 60000;
// Chroma (largest minus smallest channel) above which a pixel is coloured.
constexpr int MinChroma = 60;

QByteArray Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished also returns false when the program cannot be started, and the exit code has
    // a meaning only after the end, hence the order. After a timeout the QProcess destructor kills
    // the tool.
    if (!process.waitForFinished(RunMs) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

QStringList PageRange(int page)
{
    // Page 3 gives "-f 3 -l 3", first and last page alike; 0 or less gives no options, so the
    // tool's own default range applies.
    return page > 0 ? QStringList { "-f", QString::number(page), "-l", QString::number(page) }
                    : QStringList();
}

} // namespace

QString PdfProbe::MissingTool()
{
    for (const char* tool : { "pdftotext", "pdftoppm", "pdfinfo", "pdffonts" }) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return QLatin1String(tool);
    }
    return QString();
}

QString PdfProbe::Text(const QString& pdf, int page)
{
    return QString::fromUtf8(Run(QStringLiteral("pdftotext"),
        QStringList { "-layout", "-enc", "UTF-8" } + PageRange(page) + QStringList { pdf, "-" }));
}

int PdfProbe::Pages(const QString& pdf)
{
    const QString info = QString::fromUtf8(Run(QStringLiteral("pdfinfo"), { pdf }));
    const QRegularExpressionMatch match = QRegularExpression(
        QStringLiteral("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption)
                                              .match(info);
    // -1 tells a failed run apart from a page count.
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QStringList PdfProbe::Fonts(const QString& pdf)
{
    QStringList lines
        = QString::fromUtf8(Run(QStringLiteral("pdffonts"), { pdf })).split(QLatin1Char('\n'));
    // Drops the column titles and then the rule of dashes itself. Output without a rule, as after
    // a failed run, ends up empty.
    while (!lines.isEmpty() && !lines.first().startsWith(QLatin1String("---")))
        lines.removeFirst();
    if (!lines.isEmpty())
        lines.removeFirst();
    // The newline that ends the output leaves an empty last string after the split.
    lines.removeAll(QString());
    return lines;
}

QList<PdfProbe::Word> PdfProbe::Words(const QString& pdf)
{
    QXmlStreamReader xml(Run(QStringLiteral("pdftotext"), { "-bbox", "-enc", "UTF-8", pdf, "-" }));
    QList<Word> words;
    int page = 0;
    // Empty or broken XML also makes atEnd true, so the loop ends and the words read so far are
    // returned.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Each page element encloses its words, so the counter is the number, from 1, of the page
        // being read.
        if (xml.name() == QLatin1String("page"))
            ++page;
        if (xml.name() != QLatin1String("word"))
            continue;
        // Taken before readElementText, which moves the reader on to the word's end tag.
        const QXmlStreamAttributes at = xml.attributes();
        const QPointF topLeft(at.value("xMin").toDouble(), at.value("yMin").toDouble());
        const QPointF bottomRight(at.value("xMax").toDouble(), at.value("yMax").toDouble());
        words << Word { page, xml.readElementText(), QRectF(topLeft, bottomRight) };
    }
    return words;
}

QImage PdfProbe::Render(const QString& pdf, int page)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    Run(QStringLiteral("pdftoppm"),
        QStringList { "-png", "-r", "72", "-singlefile" } + PageRange(page)
            + QStringList { pdf, prefix });
    // With -singlefile the tool adds no page number to the prefix. The image is loaded into memory
    // before the folder is deleted on return.
    return QImage(prefix + QStringLiteral(".png"));
}

int PdfProbe::ColouredPixels(const QImage& image, const QRect& area)
{
    int coloured = 0;
    // Keeps pixelColor within the image; an area wholly outside, or a null image, gives an empty
    // rectangle and a count of 0.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int high = qMax(pixel.red(), qMax(pixel.green(), pixel.blue()));
            const int low = qMin(pixel.red(), qMin(pixel.green(), pixel.blue()));
            // (200,120,130) has a chroma of 80 and counts; a grey (90,90,90) has 0, and exactly 60
            // does not count.
            if (high - low > MinChroma)
                ++coloured;
        }
    }
    return coloured;
}
