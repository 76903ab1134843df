#include "OkRateWatch.h"

#include "RateRule.h"
#include "RateSparkline.h"
#include "ViewTestSettings.h"

#include <QDebug>
#include <QLabel>
#include <QTimerEvent>

namespace kestro {

namespace {

qint64 MinuteLength()
{
    return ViewTestSettings::FromEnvironment().sparklineMinuteMs.value_or(
        OkRateWatch::DefaultMinuteMs);
}

QString LimitsText(const AlarmLimits& limits)
{
    if (!limits.minRate)
        return QStringLiteral("报警参数：未设合格率下限，不报警");
    return QStringLiteral("报警参数：合格率下限 %1，最近%2件")
        .arg(RateRule::Text(*limits.minRate))
        .arg(limits.window);
}

} // namespace

OkRateWatch::OkRateWatch(QLabel* alarmLabel, RateSparkline* sparkline, Clock clock, QObject* parent)
    : QObject(parent)
    , alarmLabel(alarmLabel)
    , sparkline(sparkline)
    , clock(std::move(clock))
    , minuteMs(MinuteLength())
    , verdicts(AlarmLimits::DefaultWindow)
{
    alarmLabel->hide();
    // The parameter hides the member and has been moved from, so the call must go through this.
    WaitForNextMinute(this->clock());
}

void OkRateWatch::SetLimits(const AlarmLimits& limits)
{
    if (limits == alarm.Limits())
        return;
    qInfo().noquote() << LimitsText(limits);
    verdicts.SetCapacity(limits.window);
    alarm.SetLimits(limits);
    sparkline->SetLimit(limits.minRate);
    // Judged at once, after both the window and the alarm have the new limits, so the label need
    // not wait for the next product.
    if (alarm.Judge(verdicts))
        ShowAlarm();
}

void OkRateWatch::AddProduct(qint64 now, const QVector<bool>& rowOK)
{
    int ok = 0;
    for (const bool rowIsOK : rowOK) {
        verdicts.Add(rowIsOK);
        ok += rowIsOK ? 1 : 0;
    }
    minutes.Add(Minute(now), ok, rowOK.size());
    // Judged once after all rows are in, so the label changes at most once per product.
    if (alarm.Judge(verdicts))
        ShowAlarm();
}

void OkRateWatch::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != minuteTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // A QBasicTimer repeats until stopped, and the next wait has its own length.
    minuteTimer.stop();
    Slot_MinuteElapsed();
}

void OkRateWatch::Slot_MinuteElapsed()
{
    const qint64 now = clock();
    sparkline->SetRates(minutes.Rates(Minute(now)));
    WaitForNextMinute(now);
}

void OkRateWatch::WaitForNextMinute(qint64 now)
{
    // With minutes of 60000 ms, now at 125000 is 5000 into minute 2, so the wait is 55000.
    const qint64 intoMinute = now - Minute(now) * minuteMs;
    // Precise: a coarse timer may fire early, before the minute has passed.
    minuteTimer.start(int(minuteMs - intoMinute), Qt::PreciseTimer, this);
}

// Floor division, so minutes keep their length on either side of zero.
qint64 OkRateWatch::Minute(qint64 now) const
{
    // Now at -1 gives minute -1, where plain division would give 0.
    return now >= 0 ? now / minuteMs : -((-now + minuteMs - 1) / minuteMs);
}

void OkRateWatch::ShowAlarm()
{
    alarmLabel->setText(alarm.Text());
    alarmLabel->setVisible(alarm.IsActive());
}

} // namespace kestro
