#include "HistoryPdf.h"

#include "HistoryReport.h"
#include "ParetoChart.h"
#include "TrendChart.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QScreen>

#include <functional>

namespace kestro {

using namespace QtCharts;

namespace {

// Used for printing the creation time and for parsing the trend's bounds back into times, so it
// must match the way those bounds are written.
const QString BoundFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
constexpr qreal MarginMm = 15;
// In device pixels, which the writer makes the screen's: the charts lay
// their texts out by the screen's font metrics.
constexpr qreal ChartHeight = 300;
// The charts are laid out this much larger than drawn, so their texts come
// out near the tables' size.
constexpr qreal ChartScale = 1.4;
constexpr qreal CellPadding = 6;
constexpr qreal SectionGap = 14;
const QColor GridColour(QStringLiteral("#9E9E9E"));
const QColor HeaderFill(QStringLiteral("#E0E0E0"));
const QColor StripeFill(QStringLiteral("#F5F5F5"));

// A CJK face first, so Chinese texts never fall to a face without them.
QFont ReportFont(qreal pointSize, bool bold = false)
{
    QFont font;
    font.setFamilies({ QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Source Han Sans SC"), QStringLiteral("Microsoft YaHei"),
        QStringLiteral("SimHei") });
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

struct Fonts {
    QFont title = ReportFont(16, true);
    QFont heading = ReportFont(11, true);
    QFont text = ReportFont(9);
    QFont header = ReportFont(9, true);
};

// One slice of the document's flow; the pages are cut between pieces.
struct Piece {
    qreal height = 0;
    // Room it needs at the foot of a page with what must not part from it.
    qreal keep = 0;
    // A table row's header, repeated atop a page the row starts; -1 else.
    int header = -1;
    // Called with a rect of the page's full width and the piece's height. Empty for a plain gap,
    // which takes up room but draws nothing.
    std::function<void(QPainter&, const QRectF&)> draw;
};

using Pieces = QVector<Piece>;
using Pages = QVector<QVector<int>>;

qreal LineHeight(const QFont& font, QPaintDevice* device)
{
    // Measured for the device, since the same point size covers a different number of pixels at
    // another resolution.
    return QFontMetricsF(font, device).height();
}

Piece TextPiece(const QString& text, const QFont& font, QPaintDevice* device, qreal below = 0)
{
    const qreal height = LineHeight(font, device) + below;
    // The function runs long after this call returns, so it holds its own copies of the text and
    // font.
    return { height, height, -1, [text, font](QPainter& painter, const QRectF& rect) {
                painter.setFont(font);
                painter.setPen(Qt::black);
                painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop, text);
            } };
}

// Broken over as many lines as the width needs.
Piece WrappedTextPiece(
    const QString& text, const QFont& font, QPaintDevice* device, qreal width, qreal below)
{
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    // The height of 1e6 is in effect no limit, so the result is the full height of the wrapped
    // text. Drawing uses the same flags and width, so the lines break where they were measured.
    const qreal height
        = QFontMetricsF(font, device).boundingRect(QRectF(0, 0, width, 1e6), flags, text).height()
        + below;
    return { height, height, -1, [text, font, flags](QPainter& painter, const QRectF& rect) {
                painter.setFont(font);
                painter.setPen(Qt::black);
                painter.drawText(rect, flags, text);
            } };
}

// Widths as the cells need them, spread over the page's width.
QVector<qreal> ColumnWidths(
    const HistoryExportTable& table, const Fonts& fonts, QPaintDevice* device, qreal width)
{
    // Headers are drawn in the bold font and cells in the plain one, so each is measured with its
    // own.
    const QFontMetricsF headerMetrics(fonts.header, device);
    const QFontMetricsF textMetrics(fonts.text, device);
    QVector<qreal> widths;
    for (const QString& header : table.headers)
        widths << headerMetrics.horizontalAdvance(header) + 2 * CellPadding;
    for (const QStringList& row : table.rows) {
        // The headers set the number of columns: value() gives an empty string where a row is
        // shorter, and cells beyond the last header are left out.
        for (int column = 0; column < widths.size(); ++column)
            widths[column] = qMax(
                widths[column], textMetrics.horizontalAdvance(row.value(column)) + 2 * CellPadding);
    }
    qreal natural = 0;
    for (qreal w : widths)
        natural += w;
    // Scales all columns by one factor, up or down. Natural widths of 100 and 300 become 170 and
    // 510 on a width of 680; on a width of 200 they become 50 and 150, and DrawRow() shortens what
    // no longer fits.
    for (qreal& w : widths)
        w *= natural > 0 ? width / natural : 0;
    return widths;
}

void DrawRow(QPainter& painter, const QRectF& rect, const QStringList& cells,
    const QVector<qreal>& widths, const QFont& font, const QColor& fill)
{
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    qreal x = rect.left();
    for (int column = 0; column < widths.size(); ++column) {
        const QRectF cell(x, rect.top(), widths.at(column), rect.height());
        // A default-built QColor is invalid and means no fill, as for the even rows.
        if (fill.isValid())
            painter.fillRect(cell, fill);
        painter.setPen(GridColour);
        painter.drawRect(cell);
        painter.setPen(Qt::black);
        const QString text = metrics.elidedText(
            cells.value(column), Qt::ElideRight, cell.width() - 2 * CellPadding);
        painter.drawText(cell, Qt::AlignCenter, text);
        x += widths.at(column);
    }
}

void AddTable(Pieces& pieces, const HistoryExportTable& table, const Fonts& fonts,
    QPaintDevice* device, qreal width)
{
    const QVector<qreal> widths = ColumnWidths(table, fonts, device, width);
    const qreal rowHeight = LineHeight(fonts.text, device) * 1.6;
    Piece title = TextPiece(table.title, fonts.heading, device, 4);
    // A title stays with its header and first row.
    title.keep = title.height + rowHeight * (table.rows.isEmpty() ? 1 : 2);
    pieces << title;
    // The index the header piece is about to get, which the rows keep for Paginate(). It holds
    // because pieces are only ever appended to the flow.
    const int header = pieces.size();
    const QStringList headers = table.headers;
    const QFont headerFont = fonts.header;
    pieces << Piece { rowHeight, rowHeight, -1,
        [headers, widths, headerFont](QPainter& painter, const QRectF& rect) {
            DrawRow(painter, rect, headers, widths, headerFont, HeaderFill);
        } };
    const QFont textFont = fonts.text;
    for (int row = 0; row < table.rows.size(); ++row) {
        const QStringList cells = table.rows.at(row);
        const QColor fill = row % 2 ? StripeFill : QColor();
        // Each row names its table's header, while the header piece itself carries -1 and so does
        // not bring a second copy along.
        pieces << Piece { rowHeight, rowHeight, header,
            [cells, widths, textFont, fill](QPainter& painter, const QRectF& rect) {
                DrawRow(painter, rect, cells, widths, textFont, fill);
            } };
    }
    pieces << Piece { SectionGap, 0, -1, {} };
}

// Lays the chart out at the rect's size in a scene of its own and paints
// it there; the scene deletes the chart.
void DrawChart(
    QPainter& painter, const QRectF& rect, QChart* chart, const std::function<void(QChart*)>& fill)
{
    QGraphicsScene scene;
    scene.addItem(chart);
    // A rect of 680 by 300 gives a chart of 952 by 420. render() shrinks it back into the rect,
    // and as the proportions are equal, nothing is left blank at the sides.
    chart->setGeometry(QRectF(QPointF(0, 0), rect.size() * ChartScale));
    fill(chart);
    // A changed layout is normally applied from the event loop, which gets no turn between filling
    // and rendering, so it is applied here.
    chart->layout()->activate();
    scene.render(&painter, rect, chart->geometry());
}

Piece ChartPiece(const std::function<QChart*()>& make, const std::function<void(QChart*)>& fill)
{
    // The chart is made only when the piece is drawn. The gap below it is part of the piece's
    // height but not of the rect passed to DrawChart().
    return { ChartHeight + SectionGap, ChartHeight + SectionGap, -1,
        [make, fill](QPainter& painter, const QRectF& rect) {
            DrawChart(
                painter, QRectF(rect.topLeft(), QSizeF(rect.width(), ChartHeight)), make(), fill);
        } };
}

void AddCharts(Pieces& pieces, const HistoryPdf::Content& content)
{
    if (const std::shared_ptr<HistoryProTrend> trend = content.trend) {
        pieces << ChartPiece([] { return new TrendChart; },
            [trend](QChart* chart) {
                // The cast holds because the function passed just above makes a TrendChart. The
                // captured shared pointer keeps the points alive until the page is drawn.
                static_cast<TrendChart*>(chart)->SetPoints(trend->points,
                    QDateTime::fromString(trend->tmStart, BoundFormat),
                    QDateTime::fromString(trend->tmEnd, BoundFormat),
                    HistoryReport::TrendChartTitle(trend->prjName));
            });
    }
    // The map is ordered by key, so the charts follow in ascending station index.
    for (auto it = content.tallies.cbegin(); it != content.tallies.cend(); ++it) {
        const QMap<QString, qint64> tally = it.value();
        const QString title = HistoryReport::StationChartTitle(it.key(), content.shownModel);
        pieces << ChartPiece([] { return new ParetoChart; },
            [tally, title](
                QChart* chart) { static_cast<ParetoChart*>(chart)->SetTallies(tally, title); });
    }
}

Pieces Flow(const HistoryPdf::Content& content, QPaintDevice* device, qreal width)
{
    const Fonts fonts;
    const QString model = content.model.isEmpty() ? QStringLiteral("所有型号") : content.model;
    Pieces pieces {
        TextPiece(QStringLiteral("生产统计报表"), fonts.title, device, 8),
        TextPiece(QStringLiteral("时间范围：%1 至 %2").arg(content.tmStart, content.tmEnd),
            fonts.text, device),
        TextPiece(QStringLiteral("产线：%1").arg(content.line), fonts.text, device),
        TextPiece(QStringLiteral("型号：%1").arg(model), fonts.text, device),
        TextPiece(
            QStringLiteral("生成时间：%1").arg(QDateTime::currentDateTime().toString(BoundFormat)),
            fonts.text, device, SectionGap),
    };
    if (!content.note.isEmpty())
        pieces << WrappedTextPiece(content.note, fonts.text, device, width, SectionGap);
    for (const HistoryExportTable& table : content.tables)
        AddTable(pieces, table, fonts, device, width);
    AddCharts(pieces, content);
    return pieces;
}

// Cuts the flow into pages of the given height; a row that starts a page
// brings its table's header along.
Pages Paginate(const Pieces& pieces, qreal pageHeight)
{
    Pages pages(1);
    qreal y = 0;
    for (int index = 0; index < pieces.size(); ++index) {
        const Piece& piece = pieces.at(index);
        // With pages 100 high and rows 20 high, a header ending at 60 leaves room for two rows;
        // the third would reach 120, so it opens a new page, with the header at 0 and itself at
        // 20. Without the test for y > 0, a piece taller than a page would leave an empty page
        // before it.
        if (y > 0 && y + qMax(piece.height, piece.keep) > pageHeight) {
            pages.append(QVector<int>());
            y = 0;
            if (piece.header >= 0) {
                pages.last() << piece.header;
                y += pieces.at(piece.header).height;
            }
        }
        pages.last() << index;
        y += piece.height;
    }
    return pages;
}

void DrawFooter(QPainter& painter, const QRectF& rect, int page, int pages)
{
    painter.setFont(ReportFont(8));
    painter.setPen(Qt::black);
    painter.drawText(rect, Qt::AlignHCenter | Qt::AlignBottom,
        QStringLiteral("第 %1 页 / 共 %2 页").arg(page).arg(pages));
}

bool DrawDocument(QPdfWriter& writer, const HistoryPdf::Content& content)
{
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    // Width and height cover the area inside the margins, in device pixels, with the origin at its
    // top left.
    const QRectF area(0, 0, writer.width(), writer.height());
    // Two lines of the footer's font stay free at the foot of each page; DrawFooter() gets the
    // whole area and aligns its text to the bottom, into that band.
    const qreal footer = LineHeight(ReportFont(8), &writer) * 2;
    const Pieces pieces = Flow(content, &writer, area.width());
    const Pages pages = Paginate(pieces, area.height() - footer);
    for (int page = 0; page < pages.size(); ++page) {
        // The writer starts with its first page open, so a new one is asked for only from the
        // second on.
        if (page > 0 && !writer.newPage())
            return false;
        qreal y = 0;
        for (int index : pages.at(page)) {
            const Piece& piece = pieces.at(index);
            if (piece.draw)
                piece.draw(painter, QRectF(0, y, area.width(), piece.height));
            y += piece.height;
        }
        DrawFooter(painter, area, page + 1, pages.size());
    }
    return painter.end();
}

int ScreenDpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // 96 DPI stands in when there is no screen.
    return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

bool Fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

bool HistoryPdf::IsPdf(const QString& fileName)
{
    // suffix() is the part after the last dot, so "a.b.PDF" counts as a PDF and "a.pdf.xlsx" does
    // not.
    return QFileInfo(fileName).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
}

bool HistoryPdf::Write(const QString& fileName, const Content& content, QString* error)
{
    // Data goes to a temporary file first. Each return before commit() drops it and leaves an
    // existing file of that name as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(error, file.errorString());
    {
        // This block ends the writer's life before commit() closes the file it writes to.
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(
            QMarginsF(MarginMm, MarginMm, MarginMm, MarginMm), QPageLayout::Millimeter);
        // Sets the pixel size of the page: at 96 DPI, the 180 by 267 mm inside the margins come to
        // about 680 by 1009 pixels.
        writer.setResolution(ScreenDpi());
        writer.setTitle(QStringLiteral("生产统计报表 %1 - %2").arg(content.tmStart, content.tmEnd));
        writer.setCreator(QStringLiteral("kestro"));
        if (!DrawDocument(writer, content))
            return Fail(error,
                file.error() == QFileDevice::NoError ? QStringLiteral("无法绘制PDF")
                                                     : file.errorString());
    }
    if (!file.commit())
        return Fail(error, file.errorString());
    return true;
}

} // namespace kestro
