#pragma once

#include "FileStamp.h"

#include <optional>

struct sqlite3;

namespace kestro {

// The database file an open connection holds, which is not always the one
// its path names: a file moved over the path leaves the connection on the
// old, unlinked one, and looks at the path alone, taken a moment apart, can
// miss the move.
namespace OpenFile {
// The main database file through the connection's own descriptor;
// exists is false when its VFS does not give the descriptor away.
FileStamp Of(sqlite3* connection);
// SQLite's own answer, by inode alone, to whether the path no longer
// names the connection's file; none when the VFS cannot tell.
std::optional<bool> Moved(sqlite3* connection);
} // namespace OpenFile

} // namespace kestro
