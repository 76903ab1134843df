#include "StoreKeys.h"

#include <QVector>
#include <algorithm>

namespace kestro {

const QString StoreKeys::TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

bool StoreKeys::Less(const QString& a, const QString& b)
{
    const int common = qMin(a.size(), b.size());
    for (int i = 0; i < common; ++i) {
        const QChar x = a.at(i);
        const QChar y = b.at(i);
        if (x == y)
            continue;
        // UTF-16 orders surrogates (supplementary planes) below U+E000..U+FFFF;
        // code point order puts them above.
        const bool xHigh = x.isSurrogate();
        const bool yHigh = y.isSurrogate();
        if (xHigh != yHigh)
            return yHigh;
        return x < y;
    }
    return a.size() < b.size();
}

QString StoreKeys::PrefixEnd(const QString& prefix)
{
    QVector<uint> points = prefix.toUcs4();
    while (!points.isEmpty()) {
        uint last = points.takeLast();
        if (last >= 0x10FFFF)
            continue;
        ++last;
        if (last >= 0xD800 && last <= 0xDFFF)
            last = 0xE000;
        points.append(last);
        return QString::fromUcs4(points.constData(), points.size());
    }
    return QString();
}

QString StoreKeys::HourEnd(const QString& hour)
{
    if (hour.toUcs4().size() < HourLength)
        return hour + QChar(0);
    return PrefixEnd(hour);
}

QVariant StoreKeys::Bytes(const QByteArray& bytes)
{
    // A null array would be bound as NULL, which equals nothing.
    return bytes.isNull() ? QVariant(QByteArray("")) : QVariant(bytes);
}

QByteArray StoreKeys::PrefixEnd(const QByteArray& prefix)
{
    QByteArray end = prefix;
    while (!end.isEmpty() && static_cast<unsigned char>(end.back()) == 0xFF)
        end.chop(1);
    if (end.isEmpty())
        return QByteArray();
    end.back() = char(static_cast<unsigned char>(end.back()) + 1);
    return end;
}

namespace {

// Characters as SQLite's substr counts them in UTF-8, up to a NUL byte: a
// lead byte takes the continuation bytes after it; any other byte is a
// character of its own.
int SqliteLength(const QByteArray& text)
{
    int characters = 0;
    for (int at = 0; at < text.size() && text.at(at) != '\0'; ++characters) {
        if (static_cast<unsigned char>(text.at(at++)) < 0xC0)
            continue;
        while (at < text.size() && (static_cast<unsigned char>(text.at(at)) & 0xC0) == 0x80)
            ++at;
    }
    return characters;
}

} // namespace

QByteArray StoreKeys::HourEnd(const QByteArray& hour)
{
    return SqliteLength(hour) < HourLength ? hour + QByteArray(1, '\x01') : PrefixEnd(hour);
}

bool StoreKeys::WholeHour(const QByteArray& hour)
{
    return hour.size() == HourLength
        && std::all_of(hour.cbegin(), hour.cend(), [](char c) { return c >= ' ' && c <= '~'; });
}

QString StoreKeys::HourOf(const QString& column)
{
    return QStringLiteral("substr(%1,1,%2)").arg(column).arg(HourLength);
}

QString StoreKeys::HourBytesOf(const QString& column)
{
    return QStringLiteral("CAST(%1 AS BLOB)").arg(HourOf(column));
}

QString StoreKeys::HourCondition(const QByteArray& hour, QVariantList* values)
{
    // The hour's keys start with its bytes. SQLite's substr ends at a NUL
    // byte, so the keys of an hour shorter than HourLength are the hour
    // itself and the hour followed by a NUL. Its own count of the characters
    // keeps out keys whose next byte continues the hour's last character.
    const QByteArray end = HourEnd(hour);
    const QString sameHour = HourOf(QStringLiteral("time")) + QStringLiteral("=CAST(? AS TEXT)");
    if (end.isNull()) {
        *values = { Bytes(hour), Bytes(hour) };
        return QStringLiteral("time>=CAST(? AS TEXT) AND ") + sameHour;
    }
    *values = { Bytes(hour), Bytes(end), Bytes(hour) };
    return QStringLiteral("time>=CAST(? AS TEXT) AND time<CAST(? AS TEXT) AND ") + sameHour;
}

} // namespace kestro
