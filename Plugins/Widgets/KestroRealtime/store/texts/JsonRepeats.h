#pragma once

class QByteArray;

// Finds JSON objects that name a member twice. Such a text never comes from
// the store, and Qt 5.15's parser leaks the replaced value of a repeated
// member; the store reads such a text as one that is not the expected JSON.
class JsonRepeats {
public:
    // True when some object of the text repeats a member name (or names one
    // with an escape, which could spell a repeat); malformed text is left to
    // the parser, which rejects it.
    static bool Found(const QByteArray& text);
};
