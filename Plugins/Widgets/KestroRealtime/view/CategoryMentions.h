#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

namespace kestro {

// The NG categories named for one position, each with its number of
// mentions. A position names one or two, so they live in place rather than
// in a map's nodes, and each name stays a stretch of the text it came in,
// which is shared rather than copied.
class CategoryMentions {
public:
    // One mention per name between the commas of text, empty names included;
    // an empty text names nothing. A name seen again counts again.
    void Add(const QString& text);
    // The most mentioned name; ties go to the name first in the order of a
    // map of QString keys, and a position without categories picks the empty
    // name.
    QString Dominant() const;

private:
    struct Mention {
        QString text;
        int start;
        int size;
        int count;
        QStringView Name() const { return QStringView(text.constData() + start, size); }
    };

    void AddName(const QString& text, int start, int size);
    void AddInOrder(const QString& text, int start, int size);
    void AddHashed(const QString& text, int start, int size);

    // In name order while there are few; then each new name goes last.
    QVarLengthArray<Mention, 2> mentions;
    // Filled once a position names more than a few: a linear search for every
    // mention would make one image cost the square of its distinct names.
    // Empty before, which allocates nothing, so the many positions with a name
    // or two pay nothing for it. The keys are stretches of the texts the
    // mentions hold, which a copy shares, so a copy's keys stay valid.
    QHash<QStringView, int> places;
};

} // namespace kestro
