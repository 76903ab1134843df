#include "CategoryMentions.h"

namespace kestro {

namespace {

// Names kept in order and searched one by one before they are hashed.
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
    if (places.isEmpty())
        AddInOrder(text, start, size);
    else
        AddHashed(text, start, size);
}

// Ordered as a map of QString keys orders them: by UTF-16 code unit.
void CategoryMentions::AddInOrder(const QString& text, int start, int size)
{
    const QStringView name(text.constData() + start, size);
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
    if (mentions.size() <= MaxUnhashed)
        return;
    places.reserve(mentions.size() * 2);
    for (int i = 0; i < mentions.size(); ++i)
        places.insert(mentions.at(i).Name(), i);
}

void CategoryMentions::AddHashed(const QString& text, int start, int size)
{
    const QStringView name(text.constData() + start, size);
    const auto found = places.constFind(name);
    if (found != places.constEnd()) {
        ++mentions[found.value()].count;
        return;
    }
    mentions.append(Mention { text, start, size, 1 });
    places.insert(mentions.last().Name(), mentions.size() - 1);
}

// Names kept in order give a tie to the first; hashed ones come in order of
// first mention after those, so a tie is settled by comparing the names.
QString CategoryMentions::Dominant() const
{
    const bool inOrder = places.isEmpty();
    const Mention* pick = nullptr;
    for (const Mention& mention : mentions) {
        if (!pick || mention.count > pick->count
            || (!inOrder && mention.count == pick->count && mention.Name() < pick->Name()))
            pick = &mention;
    }
    // A whole text comes back shared, not copied.
    return pick ? pick->text.mid(pick->start, pick->size) : QString();
}

} // namespace kestro
