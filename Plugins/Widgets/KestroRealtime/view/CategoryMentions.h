#pragma once

#include <QString>
#include <QStringRef>
#include <QVarLengthArray>

namespace kestro {

// The NG categories named for one position, each with its number of
// mentions, in ascending name order. A position names one or two, so they
// live in place rather than in a map's nodes, and each name stays a stretch
// of the text it came in, which is shared rather than copied.
class CategoryMentions {
public:
    // One mention per name between the commas of text, empty names included;
    // an empty text names nothing. A name seen again counts again.
    void Add(const QString& text);
    // The most mentioned name; ties go to the first name in order, and a
    // position without categories picks the empty name.
    QString Dominant() const;

private:
    struct Mention {
        QString text;
        int start;
        int size;
        int count;
        QStringRef Name() const { return QStringRef(&text, start, size); }
    };

    void AddName(const QString& text, int start, int size);

    QVarLengthArray<Mention, 2> mentions;
};

} // namespace kestro
