#include "JournalFiles.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace kestro {

namespace {

// A WAL header without a whole frame after it holds nothing to read back.
constexpr qint64 WalHeaderBytes = 32;
constexpr qint64 FrameHeaderBytes = 24;

bool Writable(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// A second replacement within the same second keeps its WAL beside the first.
QString FreeAsideName(const QString& path)
{
    const QString second
        = QStringLiteral("%1.replaced-%2")
              .arg(path, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")));
    QString aside = second + QStringLiteral("-wal");
    for (int n = 2; QFile::exists(aside); ++n)
        aside = QStringLiteral("%1.%2-wal").arg(second).arg(n);
    return aside;
}

} // namespace

QString JournalFiles::MakeWritableLikeFile(const QString& path)
{
    struct stat file;
    if (::stat(QFile::encodeName(path).constData(), &file) != 0 || !Writable(path))
        return QString();
    // A journal file that is missing, or that another connection takes away
    // meanwhile (the last one to close removes both), SQLite makes anew with
    // the file's mode: only one that stays and cannot be changed is in the way.
    for (const QString& journal : { Wal(path), Shm(path) }) {
        if (Writable(journal) || errno == ENOENT)
            continue;
        if (::chmod(QFile::encodeName(journal).constData(), file.st_mode & 0777) != 0
            && errno != ENOENT)
            return QStringLiteral("数据库文件%1可以写入，但%2不可写入，也无法改为可写（%3）。")
                .arg(path, journal, QString::fromLocal8Bit(strerror(errno)));
    }
    return QString();
}

void JournalFiles::TakeAwayStale(const QString& path, const FileStamp& wal, const FileStamp& shm)
{
    const FileStamp walNow = FileStamp::Of(Wal(path));
    if (walNow.exists && walNow.SameFile(wal)) {
        if (walNow.size < WalHeaderBytes + FrameHeaderBytes) {
            QFile::remove(Wal(path));
        } else {
            const QString aside = FreeAsideName(path);
            if (QFile::rename(Wal(path), aside))
                qWarning().noquote()
                    << QStringLiteral("数据库文件%1已被替换，原文件的WAL日志已改名为%2保存。")
                           .arg(path, aside);
            else
                qCritical().noquote()
                    << QStringLiteral("数据库文件%1已被替换，原文件的WAL日志%2无法改名为%3。")
                           .arg(path, Wal(path), aside);
        }
    }
    const FileStamp shmNow = FileStamp::Of(Shm(path));
    if (shmNow.exists && shmNow.SameFile(shm))
        QFile::remove(Shm(path));
}

} // namespace kestro
