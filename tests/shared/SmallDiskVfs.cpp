/*
 * Puts a layer between SQLite and the system's VFS that lets a test decide when the disk is full.
 * Install makes it the default; from then on Open wraps each file and notes its path, and Write
 * adds up the sizes of the noted files before it lets one grow. The other file and VFS calls are
 * forwarded. One Disk holds the state for the whole process, and Install has to come first, as the
 * forwarding needs the system pointer it sets.
 */
#include "SmallDiskVfs.h"

#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QString>

#include <atomic>
#include <cerrno>

#include <sqlite3.h>

namespace {

// SQLite hands a pointer to base to the methods below, which cast it back to DiskFile, so base has
// to stay the first member.
struct DiskFile {
    sqlite3_file base;
    sqlite3_file* real;
};

// SQLite keeps pointers to vfs and methods, so both have to stay at one address. The mutex guards
// paths; the numbers are atomic.
struct Disk {
    sqlite3_vfs vfs {};
    sqlite3_vfs* system = nullptr;
    sqlite3_io_methods methods {};
    QMutex mutex;
    QSet<QString> paths;
    std::atomic<qint64> capacity { SmallDiskVfs::Unlimited };
    std::atomic<int> refusal { 0 };
    std::atomic<int> refused { 0 };
    std::atomic<int> lastErrno { 0 };
};

Disk& TheDisk()
{
    static Disk disk;
    return disk;
}

sqlite3_file* Real(sqlite3_file* file)
{
    return reinterpret_cast<DiskFile*>(file)->real;
}

// Asks the file system for the sizes at each call; a deleted file stays in paths but adds 0 bytes.
// Takes the mutex, so the caller must not hold it.
qint64 UsedBytes()
{
    Disk& disk = TheDisk();
    QMutexLocker lock(&disk.mutex);
    qint64 used = 0;
    for (const QString& path : qAsConst(disk.paths))
        used += QFileInfo(path).size();
    return used;
}

int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    Disk& disk = TheDisk();
    sqlite3_file* real = Real(file);
    const qint64 capacity = disk.capacity.load();
    sqlite3_int64 size = 0;
    // Only growth counts: with a capacity of 8192, 6144 bytes in use and a file of 4096, writing
    // 4096 bytes at offset 4096 would make 10240 and is refused. The same write at offset 0 ends
    // within the file and goes through even on a full disk.
    if (capacity != SmallDiskVfs::Unlimited && real->pMethods->xFileSize(real, &size) == SQLITE_OK
        && offset + amount > size && UsedBytes() + (offset + amount - size) > capacity) {
        ++disk.refused;
        disk.lastErrno = ENOSPC;
        return disk.refusal.load() == int(SmallDiskVfs::Refusal::NoRoom) ? SQLITE_FULL
                                                                         : SQLITE_IOERR_WRITE;
    }
    // Forgets an earlier refusal, so that GetLastError asks the system's VFS about an error of the
    // real write.
    disk.lastErrno = 0;
    return real->pMethods->xWrite(real, data, amount, offset);
}

int Close(sqlite3_file* file)
{
    return Real(file)->pMethods->xClose(Real(file));
}

int Read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset)
{
    return Real(file)->pMethods->xRead(Real(file), data, amount, offset);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size)
{
    return Real(file)->pMethods->xTruncate(Real(file), size);
}

int Sync(sqlite3_file* file, int flags)
{
    return Real(file)->pMethods->xSync(Real(file), flags);
}

int FileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return Real(file)->pMethods->xFileSize(Real(file), size);
}

int Lock(sqlite3_file* file, int level)
{
    return Real(file)->pMethods->xLock(Real(file), level);
}

int Unlock(sqlite3_file* file, int level)
{
    return Real(file)->pMethods->xUnlock(Real(file), level);
}

int CheckReservedLock(sqlite3_file* file, int* reserved)
{
    return Real(file)->pMethods->xCheckReservedLock(Real(file), reserved);
}

int FileControl(sqlite3_file* file, int op, void* argument)
{
    return Real(file)->pMethods->xFileControl(Real(file), op, argument);
}

int SectorSize(sqlite3_file* file)
{
    return Real(file)->pMethods->xSectorSize(Real(file));
}

int DeviceCharacteristics(sqlite3_file* file)
{
    return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}

// The "-shm" file grows here and not through Write, so this layer does not refuse its growth, yet
// its bytes count against later writes.
int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory)
{
    return Real(file)->pMethods->xShmMap(Real(file), region, size, extend, memory);
}

int ShmLock(sqlite3_file* file, int offset, int count, int flags)
{
    return Real(file)->pMethods->xShmLock(Real(file), offset, count, flags);
}

void ShmBarrier(sqlite3_file* file)
{
    Real(file)->pMethods->xShmBarrier(Real(file));
}

int ShmUnmap(sqlite3_file* file, int deleteFlag)
{
    return Real(file)->pMethods->xShmUnmap(Real(file), deleteFlag);
}

int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pages)
{
    return Real(file)->pMethods->xFetch(Real(file), offset, amount, pages);
}

int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
{
    return Real(file)->pMethods->xUnfetch(Real(file), offset, page);
}

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    Disk& disk = TheDisk();
    auto* wrapper = reinterpret_cast<DiskFile*>(file);
    wrapper->base.pMethods = nullptr;
    // The system's file object lies right behind the wrapper, in the szOsFile bytes SQLite
    // allocates per file; Install makes that size large enough for both.
    wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
    const int rc = disk.system->xOpen(disk.system, name, wrapper->real, flags, outFlags);
    // SQLite calls xClose on a file whose pMethods is set, even after a failed open, so the
    // wrapper's follows the real file's.
    if (wrapper->real->pMethods)
        wrapper->base.pMethods = &disk.methods;
    // A temporary file can come without a name and is then not counted. The "-shm" file is opened
    // inside the system's VFS, not through Open, so it is added along with its database.
    if (rc == SQLITE_OK && name) {
        QMutexLocker lock(&disk.mutex);
        disk.paths.insert(QString::fromUtf8(name));
        if (flags & SQLITE_OPEN_MAIN_DB)
            disk.paths.insert(QString::fromUtf8(name) + QStringLiteral("-shm"));
    }
    return rc;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir)
{
    return TheDisk().system->xDelete(TheDisk().system, name, syncDir);
}

int Access(sqlite3_vfs*, const char* name, int flags, int* result)
{
    return TheDisk().system->xAccess(TheDisk().system, name, flags, result);
}

int FullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return TheDisk().system->xFullPathname(TheDisk().system, name, size, out);
}

void* DlOpen(sqlite3_vfs*, const char* name)
{
    return TheDisk().system->xDlOpen(TheDisk().system, name);
}

void DlError(sqlite3_vfs*, int size, char* message)
{
    TheDisk().system->xDlError(TheDisk().system, size, message);
}

void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    return TheDisk().system->xDlSym(TheDisk().system, handle, symbol);
}

void DlClose(sqlite3_vfs*, void* handle)
{
    TheDisk().system->xDlClose(TheDisk().system, handle);
}

int Randomness(sqlite3_vfs*, int size, char* out)
{
    return TheDisk().system->xRandomness(TheDisk().system, size, out);
}

int Sleep(sqlite3_vfs*, int microseconds)
{
    return TheDisk().system->xSleep(TheDisk().system, microseconds);
}

int CurrentTime(sqlite3_vfs*, double* now)
{
    return TheDisk().system->xCurrentTime(TheDisk().system, now);
}

// What the system's VFS gives as the errno behind an I/O error.
int GetLastError(sqlite3_vfs*, int size, char* message)
{
    const int refused = TheDisk().lastErrno.load();
    return refused ? refused : TheDisk().system->xGetLastError(TheDisk().system, size, message);
}

int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now)
{
    return TheDisk().system->xCurrentTimeInt64(TheDisk().system, now);
}

} // namespace

void SmallDiskVfs::Install()
{
    Disk& disk = TheDisk();
    if (disk.system)
        return;
    // Has to be asked before ours is registered as the default, or system would point back at this
    // VFS and each call would end up calling itself.
    disk.system = sqlite3_vfs_find(nullptr);
    disk.methods = { 3, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock,
        CheckReservedLock, FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock,
        ShmBarrier, ShmUnmap, Fetch, Unfetch };
    sqlite3_vfs& vfs = disk.vfs;
    vfs.iVersion = 2;
    vfs.szOsFile = int(sizeof(DiskFile)) + disk.system->szOsFile;
    vfs.mxPathname = disk.system->mxPathname;
    vfs.zName = "kestro-small-disk";
    vfs.xOpen = Open;
    vfs.xDelete = Delete;
    vfs.xAccess = Access;
    vfs.xFullPathname = FullPathname;
    vfs.xDlOpen = DlOpen;
    vfs.xDlError = DlError;
    vfs.xDlSym = DlSym;
    vfs.xDlClose = DlClose;
    vfs.xRandomness = Randomness;
    vfs.xSleep = Sleep;
    vfs.xCurrentTime = CurrentTime;
    vfs.xGetLastError = GetLastError;
    vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    sqlite3_vfs_register(&vfs, 1);
}

void SmallDiskVfs::SetCapacity(qint64 bytes, Refusal refusal)
{
    // Set before the capacity, so that a write on another thread that sees the new limit also
    // finds the kind of refusal that goes with it.
    TheDisk().refusal = int(refusal);
    TheDisk().capacity = bytes;
}

qint64 SmallDiskVfs::Used()
{
    return UsedBytes();
}

int SmallDiskVfs::Refused()
{
    return TheDisk().refused.load();
}
