#include "FileStamp.h"

#include <QFile>

#include <sys/stat.h>

namespace kestro {

namespace {

FileStamp StampOf(const struct stat& file)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = quint64(file.st_dev);
    stamp.inode = quint64(file.st_ino);
    stamp.size = qint64(file.st_size);
    stamp.modifiedSeconds = qint64(file.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = qint64(file.st_mtim.tv_nsec);
    stamp.changedSeconds = qint64(file.st_ctim.tv_sec);
    stamp.changedNanoseconds = qint64(file.st_ctim.tv_nsec);
    return stamp;
}

} // namespace

FileStamp FileStamp::Of(const QString& path)
{
    struct stat file;
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return FileStamp();
    return StampOf(file);
}

FileStamp FileStamp::OfDescriptor(int descriptor)
{
    struct stat file;
    if (descriptor < 0 || ::fstat(descriptor, &file) != 0 || !S_ISREG(file.st_mode))
        return FileStamp();
    return StampOf(file);
}

} // namespace kestro
