#include "CategoryMentions.h"

namespace kestro {

namespace {

// Names searched one by one before they are hashed.
constexpr int MaxUnhashed = 16;

} // namespace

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

void CategoryMentions::AddName(const QString& text, int start, int size)
{
    const int place = Find(QStringView(text).mid(start, size));
    if (place >= 0) {
        ++mentions[place].count;
        return;
    }
    mentions.append(Mention { text, start, size, 1 });
    Index(mentions.size() - 1);
}

int CategoryMentions::Find(QStringView name) const
{
    if (!places.isEmpty())
        return places.value(name, -1);
    for (int place = 0; place < mentions.size(); ++place) {
        if (mentions.at(place).Name() == name)
            return place;
    }
    return -1;
}

void CategoryMentions::Index(int place)
{
    if (!places.isEmpty()) {
        places.insert(mentions.at(place).Name(), place);
        return;
    }
    if (mentions.size() <= MaxUnhashed)
        return;
    places.reserve(mentions.size() * 2);
    for (int i = 0; i < mentions.size(); ++i)
        places.insert(mentions.at(i).Name(), i);
}

// Ordered as a map of QString keys orders them: by UTF-16 code unit.
QString CategoryMentions::Dominant() const
{
    const Mention* pick = nullptr;
    for (const Mention& mention : mentions) {
        if (!pick || mention.count > pick->count
            || (mention.count == pick->count && mention.Name() < pick->Name()))
            pick = &mention;
    }
    return pick ? pick->Name().toString() : QString();
}

} // namespace kestro
