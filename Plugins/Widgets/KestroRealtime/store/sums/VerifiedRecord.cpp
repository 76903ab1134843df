#include "VerifiedRecord.h"

#include "OutsideCommits.h"

#include <QFile>

#include <cstdio>

namespace {

constexpr qint64 MaxRecordBytes = 4096;

} // namespace

QString VerifiedRecord::PathFor(const QString& dbPath)
{
    return dbPath + QStringLiteral(".verified");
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
    QFile record(PathFor(dbPath));
    if (!record.open(QIODevice::ReadOnly))
        return false;
    const QByteArray state = record.read(MaxRecordBytes);
    return !state.isEmpty() && state == OutsideCommits::FileState(dbPath);
}
