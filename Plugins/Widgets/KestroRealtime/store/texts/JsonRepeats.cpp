#include "JsonRepeats.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVector>

#include <optional>

namespace kestro {

namespace {

struct Frame {
    bool object = false;
    bool expectName = false;
    QSet<QString> names;
};

// The raw bytes of the string starting at text[at] == '"'; at moves past it.
QByteArray ReadString(const QByteArray& text, int& at, bool* escaped)
{
    const int first = ++at;
    while (at < text.size() && text.at(at) != '"') {
        if (text.at(at) == '\\') {
            *escaped = true;
            ++at;
        }
        ++at;
    }
    const QByteArray raw = text.mid(first, at - first);
    ++at;
    return raw;
}

char16_t Escaped(char c)
{
    switch (c) {
    case 'b':
        return 0x8;
    case 'f':
        return 0xc;
    case 'n':
        return 0xa;
    case 'r':
        return 0xd;
    case 't':
        return 0x9;
    default:
        // Qt's parser takes any other escaped character as itself ("\a" is "a").
        return char16_t(c);
    }
}

// The four hex digits of a \u escape starting at raw[at].
std::optional<ushort> HexUnit(const QByteArray& raw, int at)
{
    if (at + 4 > raw.size())
        return std::nullopt;
    ushort unit = 0;
    for (int i = at; i < at + 4; ++i) {
        const char c = raw.at(i);
        const int digit = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'             ? c - 'a' + 10
            : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                               : -1;
        if (digit < 0)
            return std::nullopt;
        unit = ushort(unit * 16 + digit);
    }
    return unit;
}

// A member name as Qt's parser reads it, escapes replaced; none when the
// parser would reject it (a bad \u, an escaped byte that is not ASCII).
std::optional<QString> Unescape(const QByteArray& raw)
{
    QString name;
    int plain = 0;
    for (int at = 0; at < raw.size(); ++at) {
        if (raw.at(at) != '\\')
            continue;
        name += QString::fromUtf8(raw.constData() + plain, at - plain);
        if (++at >= raw.size() || static_cast<unsigned char>(raw.at(at)) >= 0x80)
            return std::nullopt;
        if (raw.at(at) == 'u') {
            const std::optional<ushort> unit = HexUnit(raw, at + 1);
            if (!unit)
                return std::nullopt;
            // A lone surrogate stays as it is, as in the parser.
            name += QChar(*unit);
            at += 4;
        } else {
            name += QChar(Escaped(raw.at(at)));
        }
        plain = at + 1;
    }
    return name + QString::fromUtf8(raw.constData() + plain, raw.size() - plain);
}

} // namespace

bool JsonRepeats::Found(const QByteArray& text)
{
    QVector<Frame> frames;
    int at = 0;
    while (at < text.size()) {
        const char c = text.at(at);
        if (c == '{' || c == '[') {
            frames.append(Frame { c == '{', c == '{', {} });
            ++at;
        } else if (c == '}' || c == ']') {
            if (!frames.isEmpty())
                frames.removeLast();
            ++at;
        } else if (c == ',') {
            if (!frames.isEmpty() && frames.last().object)
                frames.last().expectName = true;
            ++at;
        } else if (c == '"') {
            bool escaped = false;
            const QByteArray raw = ReadString(text, at, &escaped);
            if (frames.isEmpty() || !frames.last().expectName)
                continue;
            Frame& frame = frames.last();
            frame.expectName = false;
            const std::optional<QString> name = escaped ? Unescape(raw) : QString::fromUtf8(raw);
            if (!name || frame.names.contains(*name))
                return true;
            frame.names.insert(*name);
        } else {
            ++at;
        }
    }
    return false;
}

} // namespace kestro
