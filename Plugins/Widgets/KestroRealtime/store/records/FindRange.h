#pragma once

#include <QString>

namespace kestro {

// What a find covers: the rows with start <= time key <= end, of one model
// or, for an empty model, of all.
struct FindRange {
    QString start;
    QString end;
    QString model;
};

} // namespace kestro
