#pragma once

#include <QByteArray>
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

// Whether bytes begin as every SQLite file does.
bool StartsAsSqlite(const QByteArray& bytes);
// What shows the copy in progress; empty for a whole file, a missing one
// and one without a whole header that has settled.
QString Problem(const QString& path);
// Whether a copy over the file has begun: short now and still after
// SettleMs, or without a whole header, which no file beside a WAL has.
bool CopyBegun(const QString& path);
// Whether the file lies unchanged over SettleMs.
bool Settled(const QString& path);
// Short by pages and unchanged over SettleMs: a copy cut off for good.
bool CutOff(const QString& path);
// What shows the file shorter than a whole one, at a single look; empty
// for a whole file, a missing one and one SQLite itself may leave short.
QString Shortfall(const QString& path);
// Whether SQLite may leave the file missingPages shorter than its header
// says: a rollback journal or a checkpoint writing it, or a WAL whose
// frames are not all in the file yet (a checkpoint a reader held back
// copies the pages a snapshot wrote, not the length its header gives).
bool ShortBySqlite(const QString& path, qint64 missingPages);
} // namespace WholeFile

} // namespace kestro
