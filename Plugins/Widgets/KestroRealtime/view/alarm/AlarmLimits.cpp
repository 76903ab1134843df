#include "AlarmLimits.h"

#include <QDebug>

#include <cmath>

namespace kestro {

const QString AlarmLimits::RateParam = QStringLiteral("kestro_alarm_rate");
const QString AlarmLimits::WindowParam = QStringLiteral("kestro_alarm_window");

namespace {

std::optional<double> MinRate(std::optional<double> rate)
{
    // Zero is a valid way to switch the alarm off, so it leaves before the range test and its
    // warning.
    if (!rate || *rate == 0)
        return std::nullopt;
    // The negated range also refuses NaN, for which both comparisons are false.
    if (!(*rate > 0 && *rate <= 100)) {
        qWarning().noquote() << QStringLiteral("参数%1的值%2不在0~100之间，不做合格率报警。")
                                    .arg(AlarmLimits::RateParam)
                                    .arg(*rate);
        return std::nullopt;
    }
    return rate;
}

int Window(std::optional<double> window)
{
    if (!window)
        return AlarmLimits::DefaultWindow;
    // Tested before the cast to int, which would silently cut 150.5 to 150; such a value gives the
    // default instead.
    if (!(*window >= 1 && *window <= AlarmLimits::MaxWindow && std::floor(*window) == *window)) {
        qWarning().noquote() << QStringLiteral("参数%1的值%2不是1~%3的整数，按%4件计。")
                                    .arg(AlarmLimits::WindowParam)
                                    .arg(*window)
                                    .arg(AlarmLimits::MaxWindow)
                                    .arg(AlarmLimits::DefaultWindow);
        return AlarmLimits::DefaultWindow;
    }
    return int(*window);
}

} // namespace

AlarmLimits AlarmLimits::From(std::optional<double> rate, std::optional<double> window)
{
    AlarmLimits limits;
    limits.minRate = MinRate(rate);
    limits.window = Window(window);
    return limits;
}

bool AlarmLimits::IsParam(const QString& name)
{
    return name == RateParam || name == WindowParam;
}

bool AlarmLimits::operator==(const AlarmLimits& other) const
{
    return minRate == other.minRate && window == other.window;
}

} // namespace kestro
