#pragma once

#include <QByteArray>
#include <QVector>

namespace kestro {

// The hours of one table whose sums a verification pass has found true to
// their rows, as closed spans of hour values in the order SQLite compares
// them (their bytes). An hour value between two spans has not been looked
// at yet, whether or not it has rows or sums.
class VerifiedHours {
public:
    // Every hour value h with from <= h <= through; a null through has no end.
    struct Span {
        QByteArray from;
        QByteArray through;
    };
    // The hour values h with after < h < before, none of them verified.
    struct Gap {
        QByteArray after;
        QByteArray before;
    };

    void Clear() { spans.clear(); }
    // Every hour value from the least ("") on.
    bool Whole() const;
    bool Contains(const QByteArray& hour) const;
    // The span holding hour, or none.
    const Span* SpanOf(const QByteArray& hour) const;
    // Where the first span above after begins; null when there is none.
    QByteArray NextVerifiedAbove(const QByteArray& after) const;
    // Adds a span, joined with those it overlaps or touches.
    void Add(const QByteArray& from, const QByteArray& through);
    // The hour values strictly between after and before not verified.
    QVector<Gap> Gaps(const QByteArray& after, const QByteArray& before) const;

private:
    // Sorted by from, apart from one another.
    QVector<Span> spans;
};

} // namespace kestro
