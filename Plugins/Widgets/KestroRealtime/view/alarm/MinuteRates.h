#pragma once

#include <QVector>
#include <QtGlobal>

#include <array>
#include <optional>

namespace kestro {

// Pieces and OK pieces per minute for the current minute and the hour before
// it, in a ring of buckets: counting a product touches one bucket, and a
// minute older than the hour is forgotten as the clock passes it.
class MinuteRates {
public:
    static constexpr int Minutes = 60;

    // minute counts up with the clock; the first product's minute starts the
    // count, and a minute before the current one (a clock set back) counts
    // into the current one, so no piece is lost.
    void Add(qint64 minute, qint64 ok, qint64 total);
    // The OK rate of each of the Minutes completed minutes before minute,
    // oldest first, by the rate rule; none for a minute without pieces.
    QVector<std::optional<double>> Rates(qint64 minute);

private:
    struct Bucket {
        qint64 ok = 0;
        qint64 total = 0;
    };

    // Moves the current minute on, emptying the buckets of the minutes it
    // passes; at most one turn of the ring, however long the clock stood.
    void MoveTo(qint64 minute);
    Bucket& At(qint64 minute);

    // The hour's completed minutes and the current one.
    std::array<Bucket, Minutes + 1> buckets {};
    std::optional<qint64> current;
};

} // namespace kestro
