#pragma once

#include <QVector>
#include <QWidget>

#include <optional>

namespace kestro {

// A small line of the OK rate per minute over the last hour, the alarm's
// limit dashed across it. Minutes without pieces leave a gap.
class RateSparkline : public QWidget {
    Q_OBJECT

public:
    explicit RateSparkline(QWidget* parent = nullptr);

    // One rate in percent per minute, oldest first; none for a minute
    // without pieces.
    void SetRates(const QVector<std::optional<double>>& rates);
    // The alarm's limit in percent, none while the alarm is off.
    void SetLimit(std::optional<double> percent);

    const QVector<std::optional<double>>& Rates() const;
    std::optional<double> Limit() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The lowest percent the chart shows; the top is always 100.
    double Floor() const;
    void DrawLimit(QPainter& painter, const QRectF& area, double floor) const;
    void DrawRates(QPainter& painter, const QRectF& area, double floor) const;

    QVector<std::optional<double>> rates;
    std::optional<double> limit;
};

} // namespace kestro
