#include "RowPrint.h"

#include <QtGlobal>

#include <sqlite3.h>

#include <cstring>

namespace kestro {

namespace {

// The finaliser of splitmix64: every input bit reaches every output bit.
quint64 Mix(quint64 h)
{
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

// Eight bytes at a time: the texts of a year file are gigabytes.
quint64 HashBytes(quint64 h, const unsigned char* bytes, int size)
{
    // The length goes in first, because the zero padding of the tail would otherwise make a text
    // and the same text with a trailing zero byte equal.
    h = Mix(h ^ quint64(size));
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, bytes + i, sizeof word);
        h = (h ^ word) * 0x9e3779b97f4a7c15ULL;
        h ^= h >> 32;
    }
    // For 11 bytes the loop takes 8 and the last 3 land here, with zeros in the other 5.
    quint64 tail = 0;
    std::memcpy(&tail, bytes + i, size_t(size - i));
    return Mix(h ^ tail);
}

quint64 HashValue(quint64 h, sqlite3_value* value)
{
    const int type = sqlite3_value_type(value);
    // Keeps the integer 1 and the text "1" apart; a NULL is hashed by its type alone.
    h = Mix(h + quint64(type));
    switch (type) {
    case SQLITE_INTEGER:
        return Mix(h ^ quint64(sqlite3_value_int64(value)));
    case SQLITE_FLOAT: {
        const double number = sqlite3_value_double(value);
        quint64 bits;
        std::memcpy(&bits, &number, sizeof bits);
        return Mix(h ^ bits);
    }
    case SQLITE_TEXT:
        return HashBytes(h, sqlite3_value_text(value), sqlite3_value_bytes(value));
    case SQLITE_BLOB: {
        const auto* blob = static_cast<const unsigned char*>(sqlite3_value_blob(value));
        // SQLite returns a null pointer for a blob of length zero.
        return blob ? HashBytes(h, blob, sqlite3_value_bytes(value)) : Mix(h);
    }
    default:
        return h;
    }
}

quint64 HashRow(int count, sqlite3_value** values)
{
    quint64 h = quint64(count);
    for (int i = 0; i < count; ++i)
        h = HashValue(h, values[i]);
    return Mix(h);
}

void Step(sqlite3_context* context, int count, sqlite3_value** values)
{
    auto* sum = static_cast<quint64*>(sqlite3_aggregate_context(context, sizeof(quint64)));
    if (!sum) {
        sqlite3_result_error_nomem(context);
        return;
    }
    *sum += HashRow(count, values);
}

void Row(sqlite3_context* context, int count, sqlite3_value** values)
{
    sqlite3_result_int64(context, sqlite3_int64(HashRow(count, values)));
}

void Final(sqlite3_context* context)
{
    // Size 0 allocates nothing, so a set without rows gives null here and prints as 0.
    auto* sum = static_cast<quint64*>(sqlite3_aggregate_context(context, 0));
    sqlite3_result_int64(context, sum ? sqlite3_int64(*sum) : 0);
}

} // namespace

bool RowPrint::Register(sqlite3* connection)
{
    return sqlite3_create_function_v2(connection, Function, -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
               nullptr, nullptr, &Step, &Final, nullptr)
        == SQLITE_OK
        && sqlite3_create_function_v2(connection, RowFunction, -1,
               SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &Row, nullptr, nullptr, nullptr)
        == SQLITE_OK;
}

qint64 RowPrint::Add(qint64 a, qint64 b)
{
    // Unsigned, since signed overflow is undefined in C++.
    return qint64(quint64(a) + quint64(b));
}

qint64 RowPrint::Subtract(qint64 a, qint64 b)
{
    return qint64(quint64(a) - quint64(b));
}

} // namespace kestro
