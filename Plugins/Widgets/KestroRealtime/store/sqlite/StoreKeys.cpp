#include "StoreKeys.h"

#include <QVector>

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
