#include "CategoryMentions.h"

namespace kestro {

void CategoryMentions::Add(const QString& text)
{
    if (text.isEmpty())
        return;
    int start = 0;
    for (int comma = text.indexOf(QLatin1Char(',')); comma >= 0;
         comma = text.indexOf(QLatin1Char(','), start)) {
        AddName(text, start, comma - start);
        start = comma + 1;
    }
    AddName(text, start, text.size() - start);
}

// Ordered as a map of QString keys orders them: by UTF-16 code unit.
void CategoryMentions::AddName(const QString& text, int start, int size)
{
    const QStringRef name(&text, start, size);
    auto place = mentions.begin();
    for (; place != mentions.end(); ++place) {
        const int order = name.compare(place->Name());
        if (order == 0) {
            ++place->count;
            return;
        }
        if (order < 0)
            break;
    }
    mentions.insert(place, Mention { text, start, size, 1 });
}

QString CategoryMentions::Dominant() const
{
    const Mention* pick = nullptr;
    for (const Mention& mention : mentions) {
        if (!pick || mention.count > pick->count)
            pick = &mention;
    }
    return pick ? pick->text.mid(pick->start, pick->size) : QString();
}

} // namespace kestro
