#pragma once

#include <QString>

#include <optional>

namespace kestro {

// The OK-rate alarm's limits as the host's user parameters set them.
class AlarmLimits {
public:
    static constexpr int DefaultWindow = 200;
    // A million verdicts take a megabyte; a longer window is a typing slip.
    static constexpr int MaxWindow = 1000000;

    static const QString RateParam;
    static const QString WindowParam;

    // From the two parameters' numbers, none for a parameter the host does
    // not know. A rate of 0 turns the alarm off; a value out of range gets a
    // warning line and counts as absent.
    static AlarmLimits From(std::optional<double> rate, std::optional<double> window);
    static bool IsParam(const QString& name);

    // Percent; none while the alarm is off.
    std::optional<double> minRate;
    // The pieces the rolling rate is taken over.
    int window = DefaultWindow;

    bool operator==(const AlarmLimits& other) const;
    bool operator!=(const AlarmLimits& other) const { return !(*this == other); }
};

} // namespace kestro
