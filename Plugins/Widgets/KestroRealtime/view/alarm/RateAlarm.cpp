#include "RateAlarm.h"

#include "RateRule.h"
#include "RollingVerdicts.h"

#include <QDebug>

namespace kestro {

namespace {

// Exact, not by the display rule's single precision: a rate equal to the
// limit is not below it.
bool Below(const RollingVerdicts& window, double minRate)
{
    // Dividing by the capacity is right because Judge calls this only for a full window. 190 OK of
    // 200 is exactly 95, not below a limit of 95.
    return 100.0 * window.OkCount() / window.Capacity() < minRate;
}

} // namespace

void RateAlarm::SetLimits(const AlarmLimits& newLimits)
{
    // Takes effect at the next Judge; until then the flag and text stay as they were.
    limits = newLimits;
}

const AlarmLimits& RateAlarm::Limits() const
{
    return limits;
}

bool RateAlarm::Judge(const RollingVerdicts& window)
{
    if (!limits.minRate) {
        if (!active)
            return false;
        Leave(QStringLiteral("合格率下限已关闭"));
        return true;
    }
    if (!window.IsFull()) {
        if (!active)
            return false;
        Leave(
            QStringLiteral("最近%1件尚未计满，已计%2件").arg(window.Capacity()).arg(window.Size()));
        return true;
    }
    const bool below = Below(window, *limits.minRate);
    // An active alarm is also refreshed when its figures move: under a limit of 95, going from 189
    // to 188 OK of 200 renews the text.
    if (below == active && (!active || Of(window) == shown))
        return false;
    if (below) {
        Enter(window);
    } else {
        Leave(QStringLiteral("%1，不低于下限 %2")
                  .arg(RateText(window), RateRule::Text(*limits.minRate)));
    }
    return true;
}

void RateAlarm::Enter(const RollingVerdicts& window)
{
    shown = Of(window);
    text = QStringLiteral("合格率报警：%1，低于下限 %2")
               .arg(RateText(window), RateRule::Text(shown.minRate));
    // Read before the flag is set, so the warning is logged on entry and not at each change of
    // figures.
    if (!active)
        qWarning().noquote() << text;
    active = true;
}

void RateAlarm::Leave(const QString& reason)
{
    active = false;
    shown = Shown();
    text.clear();
    qInfo().noquote() << QStringLiteral("合格率报警解除：") + reason;
}

RateAlarm::Shown RateAlarm::Of(const RollingVerdicts& window) const
{
    // Reads minRate unchecked, so Judge must have found a limit first.
    return { window.OkCount(), window.Capacity(), *limits.minRate };
}

QString RateAlarm::RateText(const RollingVerdicts& window) const
{
    return QStringLiteral("最近%1件合格率 %2")
        .arg(window.Capacity())
        .arg(RateRule::Text(RateRule::Percent(window.OkCount(), window.Capacity())));
}

bool RateAlarm::IsActive() const
{
    return active;
}

const QString& RateAlarm::Text() const
{
    return text;
}

} // namespace kestro
