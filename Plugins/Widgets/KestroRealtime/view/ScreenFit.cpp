#include "ScreenFit.h"

#include <algorithm>

namespace kestro {

namespace {

int Fit(int start, int length, int areaStart, int areaLength)
{
    const int lastStart = areaStart + areaLength - length;
    // Length 1200 in an area of 1000 from 0 gives lastStart -200, and max returns 0.
    return std::max(areaStart, std::min(start, lastStart));
}

} // namespace

QPoint ScreenFit::Within(const QRect& wanted, const QRect& available)
{
    return QPoint(Fit(wanted.x(), wanted.width(), available.x(), available.width()),
        Fit(wanted.y(), wanted.height(), available.y(), available.height()));
}

} // namespace kestro
