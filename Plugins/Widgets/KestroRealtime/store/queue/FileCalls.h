#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace kestro {

// The file system calls of the side files, one virtual per call, so a test
// can record their order: a side file is only said to be saved after its
// data and its folder entry reached the disk, and only removed after its
// batches are in the database. The default makes the POSIX calls.
class FileCalls {
public:
    virtual ~FileCalls() = default;

    // The calls the store uses unless a test gives it others.
    static std::shared_ptr<FileCalls> Posix();
    // The text of an errno, for the log.
    static QString Reason(int error);

    // Opens the file (flags as for open(2)), writes the bytes and syncs the
    // file and its folder entry; false with errno set by the call that failed.
    bool WriteDurably(const QString& path, int flags, const QByteArray& bytes);

    // A descriptor, or -1 with errno set. flags as for open(2).
    virtual int Open(const QString& path, int flags);
    // An exclusive lock that a living store holds on its side file; false
    // at once when another holds it. The lock goes with the last close, or
    // with the process, however it ends.
    virtual bool Lock(int fd);
    virtual bool Write(int fd, const QByteArray& bytes);
    // The whole file from its start, wherever the descriptor stands.
    virtual bool Read(int fd, QByteArray* bytes);
    virtual bool Sync(int fd);
    // Cuts the file to its first size bytes.
    virtual bool Truncate(int fd, qint64 size);
    // Makes the creation, removal or rename of an entry of the folder durable.
    virtual bool SyncFolder(const QString& folder);
    virtual bool Remove(const QString& path);
    virtual void Close(int fd);
    // Device and inode of an open file and of a path; empty when there is none.
    virtual QString Identity(int fd);
    virtual QString Identity(const QString& path);
};

} // namespace kestro
