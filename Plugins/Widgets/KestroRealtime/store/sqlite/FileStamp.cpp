#include "FileStamp.h"

#include <QFile>

#include <sys/stat.h>

namespace {

qint64 Nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

FileStamp FileStamp::Of(const QString& path)
{
    struct stat file;
    FileStamp stamp;
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = quint64(file.st_dev);
    stamp.inode = quint64(file.st_ino);
    stamp.size = qint64(file.st_size);
    stamp.modifiedNs = Nanoseconds(file.st_mtim);
    stamp.changedNs = Nanoseconds(file.st_ctim);
    return stamp;
}
