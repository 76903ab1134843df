#pragma once

#include <QPoint>
#include <QRect>

namespace kestro {

// Keeps a window on its screen: a window placed partly off the available
// area is moved just enough to lie within it.
namespace ScreenFit {
// The top-left corner nearest to wanted's at which it lies within
// available. A window larger than the area keeps its left or top edge
// on the area's, so its title and its start stay reachable.
QPoint Within(const QRect& wanted, const QRect& available);
} // namespace ScreenFit

} // namespace kestro
