/*
 * Each timer tick measures the time since the previous one and keeps the largest, so ticks at 1, 2
 * and 52 ms after Start() give a gap of 50 ms.
 */
#include "GuiGapMeter.h"

GuiGapMeter::GuiGapMeter(QObject* parent)
    : QObject(parent)
{
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    connect(&timer, &QTimer::timeout, this, &GuiGapMeter::Tick);
}

void GuiGapMeter::Start()
{
    maxNs = 0;
    clock.start();
    lastNs = 0;
    timer.start();
}

void GuiGapMeter::Stop()
{
    Tick();
    timer.stop();
}

double GuiGapMeter::MaxGapMs() const
{
    return double(maxNs) / 1e6;
}

void GuiGapMeter::Tick()
{
    const qint64 now = clock.nsecsElapsed();
    maxNs = qMax(maxNs, now - lastNs);
    lastNs = now;
}
