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
        QStringView Name() const { return QStringView(text).mid(start, size); }
    };

    void AddName(const QString& text, int start, int size);
    // The place of name in mentions, or -1.
    int Find(QStringView name) const;
    void Index(int place);

    // In order of first mention.
    QVarLengthArray<Mention, 2> mentions;
    // Filled once a position names more than a few: a linear search for
    // every mention would make one image cost the square of its distinct
    // names. The keys are stretches of the texts the mentions hold, which a
    // copy shares, so a copy's keys stay valid.
    QHash<QStringView, int> places;
};

} // namespace kestro
