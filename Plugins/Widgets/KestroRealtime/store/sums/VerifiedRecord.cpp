#include "VerifiedRecord.h"

#include "OutsideCommits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace kestro {

namespace {

constexpr qint64 MaxRecordBytes = 4096;

} // namespace

QString VerifiedRecord::PathFor(const QString& dbPath)
{
    // Named like the side file (KestroData.pending), apart from the names
    // SQLite and the file check give the file's companions.
    const QFileInfo file(dbPath);
    return file.dir().filePath(file.completeBaseName() + QStringLiteral(".verified"));
}

void VerifiedRecord::Write(const QString& dbPath, const QByteArray& closedState)
{
    const QString path = PathFor(dbPath);
    if (closedState.isEmpty()) {
        QFile::remove(path);
        return;
    }
    // Written aside and renamed over the old one, so a reader never sees half
    // a record; not synced, as a record lost to a crash only sends readers to
    // the rows. A record that cannot be written is no fault for the same reason.
    const QString aside = path + QStringLiteral(".new");
    QFile record(aside);
    const bool written = record.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && record.write(closedState) == closedState.size() && record.flush();
    record.close();
    if (!written
        || std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData())
            != 0)
        QFile::remove(aside);
}

bool VerifiedRecord::Vouches(const QString& dbPath)
{
    return !VouchedState(dbPath).isEmpty();
}

QByteArray VerifiedRecord::VouchedState(const QString& dbPath)
{
    QFile record(PathFor(dbPath));
    if (!record.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray state = record.read(MaxRecordBytes);
    return state == OutsideCommits::FileState(dbPath) ? state : QByteArray();
}

} // namespace kestro
