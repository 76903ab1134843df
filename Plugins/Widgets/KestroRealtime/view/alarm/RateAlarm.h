#pragma once

#include "AlarmLimits.h"

#include <QString>

namespace kestro {

class RollingVerdicts;

// Whether the rolling OK rate lies below the limit, and the text saying so.
// Entering and leaving are logged once each, not per product. The rate is
// judged only over a full window: with fewer pieces seen there is no alarm.
class RateAlarm {
public:
    void SetLimits(const AlarmLimits& limits);
    const AlarmLimits& Limits() const;

    // Judges the window against the limits; true when the text changed.
    bool Judge(const RollingVerdicts& window);

    bool IsActive() const;
    // The alarm's text while active, empty otherwise.
    const QString& Text() const;

private:
    void Enter(const RollingVerdicts& window);
    void Leave(const QString& reason);
    QString RateText(const RollingVerdicts& window) const;

    AlarmLimits limits;
    bool active = false;
    // What the text was made of: most products change none of it.
    struct Shown {
        int ok = -1;
        int window = 0;
        double minRate = 0;
        bool operator==(const Shown& other) const
        {
            return ok == other.ok && window == other.window && minRate == other.minRate;
        }
    };
    Shown Of(const RollingVerdicts& window) const;

    Shown shown;
    QString text;
};

} // namespace kestro
