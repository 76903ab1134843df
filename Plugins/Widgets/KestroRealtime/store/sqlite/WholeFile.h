#pragma once

#include <QString>

namespace kestro {

// Whether the file at a path is whole or still being written by another
// program: a copy over it (cp truncates, then writes from the start) leaves
// it shorter than its header says, or for a moment without a whole header.
// Such a file is never opened, so it is never given tables of its own.
namespace WholeFile {
// How long a short file is given to become whole, and one without a
// whole header must lie unchanged to count as settled: empty or foreign,
// not a copy that has just begun.
inline constexpr int SettleMs = 200;

// What shows the copy in progress; empty for a whole file, a missing one
// and one without a whole header that has settled.
QString Problem(const QString& path);
// Whether the file lies unchanged over SettleMs.
bool Settled(const QString& path);
// Short by pages and unchanged over SettleMs: a copy cut off for good.
bool CutOff(const QString& path);
// What shows the file shorter than a whole one, at a single look; empty
// for a whole file and a missing one.
QString Shortfall(const QString& path);
} // namespace WholeFile

} // namespace kestro
