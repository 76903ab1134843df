#include "RateSparkline.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {

const QColor Background(0x61, 0x61, 0x61);
const QColor Frame(0xBD, 0xBD, 0xBD);
const QColor Line(0x00, 0xBC, 0xD4);
const QColor LimitLine(0xFF, 0x52, 0x52);
const QColor Caption(0xE0, 0xE0, 0xE0);
constexpr int CaptionPixels = 11;
constexpr int Margin = 4;

// Maps a percent to a pixel: 100 lands on the top edge and floor on the bottom one, so with floor
// 94 a rate of 97 sits halfway up. floor must stay below 100, or the division is by zero; Floor()
// caps it at 99. A single point goes to the right edge.
QPointF At(const QRectF& area, int index, int count, double percent, double floor)
{
    const double x = area.left() + area.width() * (count > 1 ? double(index) / (count - 1) : 1.0);
    const double y = area.bottom() - area.height() * (percent - floor) / (100.0 - floor);
    return { x, y };
}

} // namespace

RateSparkline::RateSparkline(QWidget* parent)
    : QWidget(parent)
{
    setToolTip(QStringLiteral("最近1小时每分钟合格率"));
}

void RateSparkline::SetRates(const QVector<std::optional<double>>& newRates)
{
    if (newRates == rates)
        return;
    rates = newRates;
    update();
}

void RateSparkline::SetLimit(std::optional<double> percent)
{
    if (percent == limit)
        return;
    limit = percent;
    update();
}

const QVector<std::optional<double>>& RateSparkline::Rates() const
{
    return rates;
}

std::optional<double> RateSparkline::Limit() const
{
    return limit;
}

QSize RateSparkline::sizeHint() const
{
    return { 150, 90 };
}

// A limit of 95 and a lowest rate of 93.4 give 92: rounded down to 93, then one less to keep the
// curve off the edge. Without a limit or any rate it is 99.
double RateSparkline::Floor() const
{
    double lowest = limit.value_or(100.0);
    for (const std::optional<double>& rate : rates) {
        if (rate)
            lowest = std::min(lowest, *rate);
    }
    return std::clamp(std::floor(lowest) - 1.0, 0.0, 99.0);
}

void RateSparkline::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Background);
    painter.setPen(Frame);
    // Half a pixel inwards puts the thin pen on pixel centres, so antialiasing does not smear the
    // frame.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));

    const double floor = Floor();
    QFont font = painter.font();
    font.setPixelSize(CaptionPixels);
    painter.setFont(font);
    painter.setPen(Caption);
    const QRectF text = QRectF(rect()).adjusted(Margin, 1, -Margin, -1);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("100%"));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("%1%").arg(floor));
    painter.drawText(text, Qt::AlignRight | Qt::AlignBottom, QStringLiteral("每分钟"));

    const QRectF area
        = QRectF(rect()).adjusted(Margin, CaptionPixels + 3, -Margin, -CaptionPixels - 3);
    DrawLimit(painter, area, floor);
    DrawRates(painter, area, floor);
}

void RateSparkline::DrawLimit(QPainter& painter, const QRectF& area, double floor) const
{
    if (!limit)
        return;
    // Only y is used here, so index and count are placeholders.
    const double y = At(area, 0, 1, *limit, floor).y();
    painter.setPen(QPen(LimitLine, 1, Qt::DashLine));
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
}

// Consecutive minutes are joined; a minute alone shows as a dot.
void RateSparkline::DrawRates(QPainter& painter, const QRectF& area, double floor) const
{
    const int count = rates.size();
    QPainterPath path;
    QVector<QPointF> dots;
    for (int i = 0; i < count; ++i) {
        if (!rates.at(i))
            continue;
        const QPointF point = At(area, i, count, *rates.at(i), floor);
        const bool joinsPrevious = i > 0 && rates.at(i - 1);
        const bool joinsNext = i + 1 < count && rates.at(i + 1);
        if (joinsPrevious)
            path.lineTo(point);
        else
            path.moveTo(point);
        // A path with a moveTo and no lineTo draws nothing, so such a point needs its dot. For 98,
        // none, 97, 96 the first becomes a dot and the last two a line.
        if (!joinsPrevious && !joinsNext)
            dots.append(point);
    }
    painter.setPen(QPen(Line, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Line);
    for (const QPointF& dot : qAsConst(dots))
        painter.drawEllipse(dot, 2.5, 2.5);
}

} // namespace kestro
