#pragma once

#include "AlarmLimits.h"
#include "MinuteRates.h"
#include "RateAlarm.h"
#include "RollingVerdicts.h"

#include <QBasicTimer>
#include <QObject>
#include <QVector>

#include <functional>

class QLabel;

namespace kestro {

class RateSparkline;

// The panel's rolling OK-rate alarm and its sparkline of the OK rate per
// minute. Every product adds its row verdicts to the rolling window and its
// pieces to the current minute; the alarm label follows the window, and the
// sparkline moves on once a minute.
class OkRateWatch : public QObject {
    Q_OBJECT

public:
    // Milliseconds of the view's monotonic clock.
    using Clock = std::function<qint64()>;

    static constexpr qint64 DefaultMinuteMs = 60 * 1000;

    // The label and the sparkline belong to the panel and outlive the watch,
    // a child of the panel. The minute is ViewTestSettings' when that names
    // one (KESTRO_SPARKLINE_MINUTE_MS), a seam for the demo.
    OkRateWatch(QLabel* alarmLabel, RateSparkline* sparkline, Clock clock, QObject* parent);

    void SetLimits(const AlarmLimits& limits);
    // One product's row verdicts, counted at now.
    void AddProduct(qint64 now, const QVector<bool>& rowOK);

protected:
    void timerEvent(QTimerEvent* event) override;

private slots:
    // Shows the minutes completed by now and waits for the next minute.
    void Slot_MinuteElapsed();

private:
    qint64 Minute(qint64 now) const;
    void WaitForNextMinute(qint64 now);
    void ShowAlarm();

    QLabel* alarmLabel;
    RateSparkline* sparkline;
    Clock clock;
    const qint64 minuteMs;
    RollingVerdicts verdicts;
    MinuteRates minutes;
    RateAlarm alarm;
    // Not a QTimer: the panel's one QTimer child is its one-second tick.
    QBasicTimer minuteTimer;
};

} // namespace kestro
