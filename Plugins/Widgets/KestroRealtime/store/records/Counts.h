#pragma once

#include <QtGlobal>

namespace kestro {

// Pieces counted, of them NG and OK: of a row, a camera, an hour or a model.
// 64-bit: a year of a fast line passes 2^31 pieces.
struct Counts {
    qint64 total = 0;
    qint64 ng = 0;
    qint64 ok = 0;

    bool operator==(const Counts& other) const
    {
        return total == other.total && ng == other.ng && ok == other.ok;
    }
};

} // namespace kestro
