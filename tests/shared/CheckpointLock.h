#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

// SQLite's checkpoint lock on a WAL file's index, as another process's
// checkpoint holds it: taken once a checkpoint under way has ended, and
// until released no connection of another process checkpoints (each gets
// SQLITE_BUSY at once). An open-file-description lock, so the process's own
// SQLite connections closing their descriptors never drop it.
class CheckpointLock {
public:
    // The unix VFS's lock bytes begin here in the -shm file; the checkpoint's
    // is the second.
    static constexpr off_t CheckpointByte = 120 + 1;

    explicit CheckpointLock(const QString& shmPath)
    {
        descriptor
            = ::open(QFile::encodeName(shmPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0)
            return;
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = CheckpointByte;
        lock.l_len = 1;
        if (::fcntl(descriptor, F_OFD_SETLKW, &lock) != 0)
            Release();
    }
    ~CheckpointLock() { Release(); }
    CheckpointLock(const CheckpointLock&) = delete;
    CheckpointLock& operator=(const CheckpointLock&) = delete;

    bool Held() const { return descriptor >= 0; }
    void Release()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
    }

private:
    int descriptor = -1;
};
