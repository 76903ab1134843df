#pragma once

#include <QString>

#include <optional>

namespace kestro {

// A rate's text as RateRule shows it, formatted anew only when the rate
// changes: the panel shows four rates after every product, they mostly stay
// the same, and formatting a double costs more than the rest of the update.
class CachedRateText {
public:
    const QString& Of(double percent);

private:
    std::optional<double> shown;
    QString text;
};

} // namespace kestro
