#include "FileCalls.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro {

namespace {

constexpr mode_t FileMode = 0644;

QString IdentityOf(const struct stat& file)
{
    // An inode number is not reused while a descriptor keeps the file open, so comparing an open
    // file with a path by this text is reliable.
    return QStringLiteral("%1:%2").arg(quint64(file.st_dev)).arg(quint64(file.st_ino));
}

} // namespace

std::shared_ptr<FileCalls> FileCalls::Posix()
{
    static const std::shared_ptr<FileCalls> calls = std::make_shared<FileCalls>();
    return calls;
}

QString FileCalls::Reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool FileCalls::WriteDurably(const QString& path, int flags, const QByteArray& bytes)
{
    const int fd = Open(path, flags);
    if (fd < 0)
        return false;
    const bool written = Write(fd, bytes) && Sync(fd);
    // Close may overwrite errno, so the reason of a failed write or sync is kept across it.
    const int error = errno;
    Close(fd);
    errno = error;
    return written && SyncFolder(QFileInfo(path).absolutePath());
}

int FileCalls::Open(const QString& path, int flags)
{
    int fd = -1;
    do
        fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, FileMode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool FileCalls::Lock(int fd)
{
    int result = -1;
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting.
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool FileCalls::Write(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked: of 10 bytes with 4 taken, data moves on by 4 and
        // the loop writes the remaining 6.
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

bool FileCalls::Read(int fd, QByteArray* bytes)
{
    char buffer[1 << 16];
    for (off_t offset = 0;;) {
        // pread leaves the descriptor's own offset alone, so reading does not move where a later
        // write lands.
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        // Adds to what bytes already holds, so the caller passes an empty array.
        bytes->append(buffer, int(got));
        offset += got;
    }
}

bool FileCalls::Sync(int fd)
{
    return ::fsync(fd) == 0;
}

bool FileCalls::Truncate(int fd, qint64 size)
{
    int result = -1;
    do
        result = ::ftruncate(fd, off_t(size));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool FileCalls::SyncFolder(const QString& folder)
{
    const int fd
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool FileCalls::Remove(const QString& path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

void FileCalls::Close(int fd)
{
    ::close(fd);
}

QString FileCalls::Identity(int fd)
{
    struct stat file;
    return ::fstat(fd, &file) == 0 ? IdentityOf(file) : QString();
}

QString FileCalls::Identity(const QString& path)
{
    struct stat file;
    return ::stat(QFile::encodeName(path).constData(), &file) == 0 ? IdentityOf(file) : QString();
}

} // namespace kestro
