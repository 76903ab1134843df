#include "JsonRepeats.h"

#include <QByteArray>
#include <QSet>
#include <QVector>

namespace {

struct Frame {
    bool object = false;
    bool expectName = false;
    QSet<QByteArray> names;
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
            if (escaped || frame.names.contains(raw))
                return true;
            frame.names.insert(raw);
        } else {
            ++at;
        }
    }
    return false;
}
