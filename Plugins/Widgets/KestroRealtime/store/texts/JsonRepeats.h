#pragma once

class QByteArray;

namespace kestro {

// Finds JSON objects that name a member twice. Such a text never comes from
// the store, and Qt 5.15's parser leaks the replaced value of a repeated
// member; the store reads such a text as one that is not the expected JSON.
namespace JsonRepeats {
// True when some object of the text repeats a member name as the parser
// reads it: "\u0030" and "0" are one name, "\u0030" alone is a name like
// any other. A name the parser would reject counts as found; other
// malformed text is left to the parser, which rejects it.
bool Found(const QByteArray& text);
} // namespace JsonRepeats

} // namespace kestro
