#include "CanonicalTexts.h"

#include "StoredTexts.h"

#include <QString>
#include <QVarLengthArray>

namespace kestro {

namespace {

// Integers of up to 15 digits are exact in a double, as the general rules
// read them; anything longer is left to those rules.
constexpr int MaxDigits = 15;

// A failed reading may leave the position in the middle of a value, so the callers drop the whole
// text instead of trying another form at that place. The bytes are not copied.
class Cursor {
public:
    explicit Cursor(const QByteArray& text)
        : at(text.constData())
        , end(text.constData() + text.size())
    {
    }

    bool AtEnd() const { return at == end; }
    bool Take(char c)
    {
        if (at == end || *at != c)
            return false;
        ++at;
        return true;
    }
    // The length of a literal is known when compiling.
    template <size_t Size> bool Take(const char (&literal)[Size])
    {
        // The array size counts the closing zero byte, which the text does not have at this place.
        constexpr size_t length = Size - 1;
        if (size_t(end - at) < length)
            return false;
        // Compared in line: a call to memcmp per member name costs more.
        for (size_t i = 0; i < length; ++i) {
            if (at[i] != literal[i])
                return false;
        }
        at += length;
        return true;
    }
    bool Peek(char c) const { return at != end && *at == c; }

    // A plain integer: an optional minus, no leading zero, at most MaxDigits.
    bool Integer(qint64* value)
    {
        const bool negative = Take('-');
        const char* first = at;
        qint64 number = 0;
        while (at != end && *at >= '0' && *at <= '9') {
            number = number * 10 + (*at - '0');
            ++at;
            // Stops at the sixteenth digit, long before number could overflow its 64 bits.
            if (at - first > MaxDigits)
                return false;
        }
        const int digits = int(at - first);
        // Declines no digits at all, "007" and "-0"; a single "0" passes.
        if (digits == 0 || (digits > 1 && *first == '0') || (negative && number == 0))
            return false;
        *value = negative ? -number : number;
        // Keeps "12.5" and "12e3" from being taken as 12 with something left over.
        return at == end || (*at != '.' && *at != 'e' && *at != 'E');
    }

    // A string without escapes or control characters, in valid UTF-8: its
    // bytes between the quotes.
    bool String(const char** text, int* size)
    {
        if (!Take('"'))
            return false;
        const char* first = at;
        while (at != end && *at != '"') {
            const unsigned char c = static_cast<unsigned char>(*at);
            if (c == '\\' || c < 0x20)
                return false;
            if (c < 0x80) {
                ++at;
            } else if (!Utf8Sequence()) {
                return false;
            }
        }
        if (at == end)
            return false;
        *text = first;
        *size = int(at - first);
        ++at;
        return true;
    }

    // A station member name: the plain decimal form of an int.
    bool StationName(int* station)
    {
        qint64 number = 0;
        if (!Take('"') || Peek('-') || !Integer(&number) || number > 2147483647 || !Take('"'))
            return false;
        *station = int(number);
        return true;
    }

private:
    // One multi-byte UTF-8 character: no overlong form, no surrogate, at most U+10FFFF.
    bool Utf8Sequence()
    {
        const unsigned char lead = static_cast<unsigned char>(*at);
        int length = 0;
        uint point = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        if (end - at < length)
            return false;
        for (int i = 1; i < length; ++i) {
            const unsigned char next = static_cast<unsigned char>(at[i]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3F);
        }
        // Two-byte forms need no lower limit, as leads below 0xC2 are declined above. E0 80 80
        // gives 0, under 0x800, and is overlong; ED A0 80 gives 0xD800, a surrogate; F4 90 80 80
        // gives 0x110000, too large.
        const uint least = length == 3 ? 0x800 : 0x10000;
        if ((length > 2 && point < least) || (point >= 0xD800 && point <= 0xDFFF)
            || point > 0x10FFFF)
            return false;
        at += length;
        return true;
    }

    const char* at;
    const char* end;
};

using Cam = CanonicalTexts::Cam;
using Item = CanonicalTexts::Item;

// The members stand in ascending name order, the order in which StorePayloads' JSON object writes
// them; the chain of calls is the form itself, so their order must not change.
bool CamElement(Cursor& in, Cam* cam)
{
    return in.Take("{\"camID\":") && in.Integer(&cam->id) && in.Take(",\"camNGCount\":")
        && in.Integer(&cam->ng) && in.Take(",\"camOKCount\":") && in.Integer(&cam->ok)
        && in.Take(",\"camTotalCount\":") && in.Integer(&cam->total) && in.Take('}');
}

bool ItemElement(Cursor& in, int station, QVector<Item>* items)
{
    Item item { station, nullptr, 0, 0 };
    if (!in.Take("{\"name\":") || !in.String(&item.name, &item.size) || !in.Take(",\"value\":")
        || !in.Integer(&item.value) || !in.Take('}'))
        return false;
    items->append(item);
    return true;
}

template <class Element> bool List(Cursor& in, char open, char close, Element element)
{
    if (!in.Take(open))
        return false;
    // An empty list is settled here, so that after a comma an element is required: "[]" passes and
    // a list ending in ",]" is declined.
    if (in.Take(close))
        return true;
    do {
        if (!element())
            return false;
    } while (in.Take(','));
    return in.Take(close);
}

} // namespace

qint64 CanonicalTexts::ItemValue(const Item& item)
{
    // Applies the limit of the general rules; what this reader takes has at most 15 digits and
    // lies below the 16-digit MaxCount.
    return StoredTexts::Count(item.value).value_or(0);
}

bool CanonicalTexts::AddCamData(const QByteArray& text, CamSums& sums)
{
    QVector<Cam> cams;
    if (!ReadCamData(text, &cams))
        return false;
    AddCams(cams, sums);
    return true;
}

bool CanonicalTexts::AddDetectItems(const QByteArray& text, ItemSums& sums)
{
    QVector<Item> items;
    if (!ReadDetectItems(text, &items))
        return false;
    AddItems(items, sums);
    return true;
}

bool CanonicalTexts::ReadCamData(const QByteArray& text, QVector<Cam>* cams)
{
    Cursor in(text);
    cams->clear();
    const bool read = List(in, '[', ']', [&] {
        Cam cam {};
        if (!CamElement(in, &cam))
            return false;
        cams->append(cam);
        return true;
    });
    if (!read || !in.AtEnd())
        return false;
    for (const Cam& cam : qAsConst(*cams)) {
        if (!StoredTexts::Count(cam.id))
            return false;
    }
    return true;
}

void CanonicalTexts::AddCams(const QVector<Cam>& cams, CamSums& sums)
{
    for (const Cam& cam : cams) {
        sums[cam.id].Add({ StoredTexts::Count(cam.total).value_or(0),
            StoredTexts::Count(cam.ng).value_or(0), StoredTexts::Count(cam.ok).value_or(0) });
    }
}

bool CanonicalTexts::ReadDetectItems(const QByteArray& text, QVector<Item>* items)
{
    Cursor in(text);
    items->clear();
    QVarLengthArray<int, 8> stations;
    const bool read = List(in, '{', '}', [&] {
        int station = 0;
        // A repeated station is declined here, as the general path refuses an object that names a
        // member twice.
        if (!in.StationName(&station) || stations.contains(station) || !in.Take(':'))
            return false;
        stations.append(station);
        return List(in, '[', ']', [&] { return ItemElement(in, station, items); });
    });
    return read && in.AtEnd();
}

void CanonicalTexts::AddItems(const QVector<Item>& items, ItemSums& sums)
{
    // The name is copied out of the text here, so the sums do not depend on the byte array
    // afterwards.
    for (const Item& item : items)
        sums[item.station][QString::fromUtf8(item.name, item.size)].Add(ItemValue(item));
}

} // namespace kestro
