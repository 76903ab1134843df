#pragma once

#include <QtGlobal>

struct sqlite3;

namespace kestro {

// The SQL aggregate kestro_print(value, ...), registered on the store's own
// connection: a 64-bit fingerprint of a set of rows, each value hashed with its
// type, the rows' hashes added modulo 2^64. Adding is independent of row order
// and can be undone, so a set's print follows its rows as they are folded in
// or taken out, and any change to a value, a key or the set shows.
namespace RowPrint {
inline constexpr const char* Function = "kestro_print";
// The print of one row, kestro_row_print(value, ...): what kestro_print adds
// for it, so rows read in order can be summed without SQLite's sorter.
inline constexpr const char* RowFunction = "kestro_row_print";

bool Register(sqlite3* connection);
// Sums of prints wrap around as the aggregate's sum does.
qint64 Add(qint64 a, qint64 b);
qint64 Subtract(qint64 a, qint64 b);
} // namespace RowPrint

} // namespace kestro
