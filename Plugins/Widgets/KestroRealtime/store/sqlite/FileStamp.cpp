/*
 * Reads the identity, size and modification time of a path through stat, which follows links, for
 * later comparison.
 */
#include "FileStamp.h"

#include <QFile>

#include <sys/stat.h>

FileStamp FileStamp::Of(const QString& path)
{
    struct stat file;
    FileStamp stamp;
    // Any failure of stat, not just a missing file, gives the default stamp.
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = quint64(file.st_dev);
    stamp.inode = quint64(file.st_ino);
    stamp.size = qint64(file.st_size);
    stamp.modifiedSeconds = qint64(file.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = qint64(file.st_mtim.tv_nsec);
    return stamp;
}
