#pragma once

#include "FileStamp.h"

#include <QString>

namespace kestro {

// The "-wal" and "-shm" files SQLite keeps beside a database file in WAL mode.
namespace JournalFiles {
inline QString Wal(const QString& path)
{
    return path + QStringLiteral("-wal");
}
inline QString Shm(const QString& path)
{
    return path + QStringLiteral("-shm");
}
inline QString RollbackJournal(const QString& path)
{
    return path + QStringLiteral("-journal");
}

// SQLite gives both files the mode of the database file when it makes
// them, so a read-only spell leaves them read-only, and a connection
// that cannot write them cannot write the file either. Once the file is
// writable again they get its mode back. Returns what stays in the way,
// empty when nothing does.
QString MakeWritableLikeFile(const QString& path);

// The file at path was replaced while a connection had it open: takes
// away the journal files that connection last saw beside the old file
// (same inode), so the new file is never read with them. A WAL that
// still holds frames is kept under a new name; an empty one and the index
// are removed. Journal files that came with the new file stay.
void TakeAwayStale(const QString& path, const FileStamp& wal, const FileStamp& shm);
} // namespace JournalFiles

} // namespace kestro
