#pragma once

#include "ForwardChunk.h"

#include <optional>

namespace kestro {

// A stored row as the plant server takes it: its hour and its share of the
// hourly sums read by RowSums and StoredTexts, the rules of every local
// history answer, so the server's sums are the line's own.
namespace ForwardRows {
// The batch, or nothing with the reason the server could not keep the
// row as it is (a key that is no time, a NUL character, a sum beyond
// 64 bits); such a row is set aside on the line.
std::optional<ForwardBatch> From(StoreTable table, const StoredRow& row, QString* reason);
} // namespace ForwardRows

} // namespace kestro
