#include "WholeFile.h"

#include "FileStamp.h"

#include <QFile>
#include <QThread>

namespace kestro {

namespace {

constexpr int HeaderBytes = 100;
const QByteArray SqliteHeader("SQLite format 3\0", 16);

quint32 BigEndian(const QByteArray& bytes, int offset, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes.at(offset + i));
    return value;
}

// 0 for a page size no SQLite file has: the start check's matter, not a copy's.
qint64 PageSize(const QByteArray& header)
{
    const quint32 size = BigEndian(header, 16, 2);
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
    if (BigEndian(header, 24, 4) != BigEndian(header, 92, 4))
        return 0;
    return BigEndian(header, 28, 4);
}

} // namespace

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
    if (!header.startsWith(SqliteHeader) || pageSize == 0)
        return QString();
    if (size % pageSize != 0)
        return QStringLiteral("大小%1字节不是页大小%2字节的整数倍").arg(size).arg(pageSize);
    const qint64 pages = HeaderPages(header);
    if (size < pages * pageSize)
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

} // namespace kestro
