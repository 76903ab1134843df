#include "WholeFile.h"

#include "FileStamp.h"
#include "JournalFiles.h"

#include <QFile>
#include <QThread>
#include <QtEndian>

namespace kestro {

namespace {

constexpr int HeaderBytes = 100;
const QByteArray SqliteHeader("SQLite format 3\0", 16);

quint32 Word(const QByteArray& header, int offset)
{
    return qFromBigEndian<quint32>(header.constData() + offset);
}

// 0 for a page size no SQLite file has: the start check's matter, not a copy's.
qint64 PageSize(const QByteArray& header)
{
    const quint32 size = qFromBigEndian<quint16>(header.constData() + 16);
    if (size == 1)
        return 65536;
    if (size < 512 || (size & (size - 1)) != 0)
        return 0;
    return size;
}

// The header's page count counts only when the change counter beside it
// says the same writer set both.
qint64 HeaderPages(const QByteArray& header)
{
    if (Word(header, 24) != Word(header, 92))
        return 0;
    return Word(header, 28);
}

// Where SQLite's WAL index keeps its frames and its checkpoint's progress
// (native order): the version and mxFrame of its first header, then
// nBackfill and nBackfillAttempted.
constexpr int ShmVersionOffset = 0;
constexpr quint32 ShmVersion = 3007000;
constexpr int ShmFramesOffset = 16;
constexpr int ShmBackfillOffset = 96;
constexpr int ShmAttemptedOffset = 128;
// Freed pages at the end that a held-back checkpoint may leave unwritten.
constexpr qint64 UnwrittenPagesMax = 16;

quint32 Native(const QByteArray& bytes, int offset)
{
    return qFromUnaligned<quint32>(bytes.constData() + offset);
}

} // namespace

bool WholeFile::StartsAsSqlite(const QByteArray& bytes)
{
    return bytes.startsWith(SqliteHeader);
}

// Another store's checkpoint or first commit leaves the file short for a
// moment too; a copy stays short for longer.
QString WholeFile::Problem(const QString& path)
{
    if (Shortfall(path).isEmpty())
        return QString();
    const FileStamp before = FileStamp::Of(path);
    QThread::msleep(SettleMs);
    const QString shortfall = Shortfall(path);
    if (shortfall.isEmpty() || (before.size < HeaderBytes && FileStamp::Of(path) == before))
        return QString();
    return shortfall;
}

bool WholeFile::CopyBegun(const QString& path)
{
    if (Shortfall(path).isEmpty())
        return false;
    return FileStamp::Of(path).size < HeaderBytes || !Problem(path).isEmpty();
}

bool WholeFile::CutOff(const QString& path)
{
    return FileStamp::Of(path).size >= HeaderBytes && Settled(path) && !Shortfall(path).isEmpty();
}

QString WholeFile::Shortfall(const QString& path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray header = file.read(HeaderBytes);
    const qint64 size = file.size();
    if (header.size() < HeaderBytes)
        return QStringLiteral("只有%1字节，文件头不完整，且仍在变化").arg(size);
    const qint64 pageSize = PageSize(header);
    if (!StartsAsSqlite(header) || pageSize == 0)
        return QString();
    if (size % pageSize != 0)
        return QStringLiteral("大小%1字节不是页大小%2字节的整数倍").arg(size).arg(pageSize);
    const qint64 pages = HeaderPages(header);
    if (size < pages * pageSize && !ShortBySqlite(path, pages - size / pageSize))
        return QStringLiteral("只有%1字节，少于文件头记载的%2页×%3字节")
            .arg(size)
            .arg(pages)
            .arg(pageSize);
    return QString();
}

bool WholeFile::Settled(const QString& path)
{
    const FileStamp before = FileStamp::Of(path);
    QThread::msleep(SettleMs);
    return FileStamp::Of(path) == before;
}

// A checkpoint sets nBackfillAttempted before it writes the first page and
// nBackfill once it has written the last; only a checkpoint of every frame
// gives the file the length its header says. One a reader held back leaves
// out only pages a snapshot never wrote, freed at the end: a few, never the
// most of a file, as a copy that has just begun does.
bool WholeFile::ShortBySqlite(const QString& path, qint64 missingPages)
{
    if (QFile::exists(JournalFiles::RollbackJournal(path)))
        return true;
    QFile shm(JournalFiles::Shm(path));
    if (!shm.open(QIODevice::ReadOnly))
        return false;
    const QByteArray index = shm.read(ShmAttemptedOffset + 4);
    if (index.size() < ShmAttemptedOffset + 4 || Native(index, ShmVersionOffset) != ShmVersion)
        return false;
    const quint32 backfill = Native(index, ShmBackfillOffset);
    if (Native(index, ShmAttemptedOffset) != backfill)
        return true;
    return Native(index, ShmFramesOffset) != backfill && missingPages <= UnwrittenPagesMax;
}

} // namespace kestro
