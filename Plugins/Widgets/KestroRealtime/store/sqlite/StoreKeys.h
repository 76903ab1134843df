#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantList>

namespace kestro {

// The row keys and how SQLite orders them. Keys are compared as text by
// SQLite (UTF-8 bytes, which is code point order); every comparison the store
// makes of keys outside SQL uses the same order.
namespace StoreKeys {
// "yyyy-MM-dd hh:mm:ss.zzz": fixed width, so text order is time order.
extern const QString TimeFormat;
// Characters of a key that name its hour, "yyyy-MM-dd hh".
inline constexpr int HourLength = 13;
// SQL for the hour of a key held in column (or a bound "?"), as text and
// as the bytes SQLite compares.
QString HourOf(const QString& column);
QString HourBytesOf(const QString& column);

bool Less(const QString& a, const QString& b);
inline const QString& Min(const QString& a, const QString& b)
{
    return Less(b, a) ? b : a;
}
inline const QString& Max(const QString& a, const QString& b)
{
    return Less(a, b) ? b : a;
}

// The least text above every text that starts with prefix: keys starting
// with it are exactly those in [prefix, PrefixEnd(prefix)). A null string
// when there is none.
QString PrefixEnd(const QString& prefix);
// The least text above every key of an hour: a key's hour is its first
// HourLength characters, so a shorter key is an hour of its own alone.
QString HourEnd(const QString& hour);

// Hours as the file holds them (StoredRow::hourKey), which a QString
// cannot always carry: a key with an invalid UTF-8 byte. They go back to
// SQL as CAST(? AS TEXT) of the bytes, which SQLite compares as the text
// they came from.
QVariant Bytes(const QByteArray& bytes);
// The least byte string above every one that starts with prefix; null
// when there is none.
QByteArray PrefixEnd(const QByteArray& prefix);
// Above every key of the hour (keys that start with its bytes but
// continue its last character belong to another hour and may lie below).
QByteArray HourEnd(const QByteArray& hour);
// An hour of HourLength printable ASCII characters, as the store writes
// them: its keys are exactly those in [hour, HourEnd(hour)).
bool WholeHour(const QByteArray& hour);
// The condition selecting the keys of one hour, with its values.
QString HourCondition(const QByteArray& hour, QVariantList* values);
} // namespace StoreKeys

} // namespace kestro
