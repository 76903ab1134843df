#pragma once

#include "HistorySums.h"

#include <QByteArray>

namespace kestro {

// One hour's item tallies of one model, packed in a single value: a query
// over a year reads one value per hour instead of one row per item.
namespace ItemTallyBlob {
// Every sum must fit 64 bits (HourlySums checks before it packs).
QByteArray Encode(const ItemSums& sums);
// Adds a packed value to sums; false, adding nothing, when it is not one
// (a garbled value, or one with bytes left over).
bool AddDecoded(const QByteArray& blob, ItemSums& sums);
} // namespace ItemTallyBlob

} // namespace kestro
