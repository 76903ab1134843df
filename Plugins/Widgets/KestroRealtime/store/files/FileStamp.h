#pragma once

#include <QString>
#include <QtGlobal>

namespace kestro {

// Which file lies at a path and when its content last changed, as the file
// system tells it: a file moved over the path has another inode, one copied
// over it keeps the inode and gets a new modification time and often a new
// size. A change of mode or owner is no change of content.
struct FileStamp {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    // As stat gives it: seconds, and nanoseconds within the second.
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    // The inode's change time, which no write can set back; compared only
    // where a change of mode or owner may count as a change too.
    qint64 changedSeconds = 0;
    qint64 changedNanoseconds = 0;

    static FileStamp Of(const QString& path);
    // Of the file an open descriptor refers to, whatever lies at its path now.
    static FileStamp OfDescriptor(int descriptor);

    // The same file, whatever was written to it; two missing files are the same.
    bool SameFile(const FileStamp& other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode;
    }
    bool operator==(const FileStamp& other) const
    {
        return SameFile(other) && size == other.size && modifiedSeconds == other.modifiedSeconds
            && modifiedNanoseconds == other.modifiedNanoseconds;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

} // namespace kestro
