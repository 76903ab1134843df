#include "OpenFile.h"

#include <QByteArray>

#include <sqlite3.h>

namespace kestro {

namespace {

// The head of the unix VFS's file object (os_unix.c), unchanged since
// SQLite 3.7: its methods, the VFS that made it, its inode record and the
// descriptor.
struct UnixFileHead {
    const sqlite3_io_methods* methods;
    sqlite3_vfs* vfs;
    void* inode;
    int descriptor;
};

bool UnixVfs(const sqlite3_vfs* vfs)
{
    return vfs && vfs->zName
        && (qstrcmp(vfs->zName, "unix") == 0 || qstrncmp(vfs->zName, "unix-", 5) == 0);
}

} // namespace

FileStamp OpenFile::Of(sqlite3* connection)
{
    sqlite3_file* file = nullptr;
    sqlite3_vfs* vfs = nullptr;
    if (!connection
        || sqlite3_file_control(connection, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK
        || sqlite3_file_control(connection, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK
        || !file || !file->pMethods || !UnixVfs(vfs))
        return FileStamp();
    // A file of another layout (a shim's) does not hold the VFS in its second
    // field, so its descriptor is never guessed at.
    const auto* head = reinterpret_cast<const UnixFileHead*>(file);
    if (head->vfs != vfs)
        return FileStamp();
    return FileStamp::OfDescriptor(head->descriptor);
}

std::optional<bool> OpenFile::Moved(sqlite3* connection)
{
    int moved = 0;
    if (!connection
        || sqlite3_file_control(connection, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK)
        return std::nullopt;
    return moved != 0;
}

} // namespace kestro
