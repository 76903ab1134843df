#include "VerifiedRecord.h"

#include "OutsideCommits.h"

#include <QFile>
#include <QSaveFile>

namespace {

constexpr qint64 MaxRecordBytes = 4096;

} // namespace

QString VerifiedRecord::PathFor(const QString& dbPath)
{
    return dbPath + QStringLiteral(".verified");
}

void VerifiedRecord::Write(const QString& dbPath, const QByteArray& closedState)
{
    if (closedState.isEmpty()) {
        QFile::remove(PathFor(dbPath));
        return;
    }
    // Written aside and renamed: a reader never sees half a record. A record
    // that cannot be written is no fault: readers then read the rows.
    QSaveFile record(PathFor(dbPath));
    if (record.open(QIODevice::WriteOnly) && record.write(closedState) == closedState.size())
        record.commit();
}

bool VerifiedRecord::Vouches(const QString& dbPath)
{
    QFile record(PathFor(dbPath));
    if (!record.open(QIODevice::ReadOnly))
        return false;
    const QByteArray state = record.read(MaxRecordBytes);
    return !state.isEmpty() && state == OutsideCommits::FileState(dbPath);
}
