#include "HistoryFileCache.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kestro {

namespace {

// The closing hyphen keeps one seed from matching another: "d365-s1-" does not fit the folder of
// seed 10.
QString EntryPrefix(int days, quint64 seed)
{
    return QStringLiteral("d%1-s%2-").arg(days).arg(seed);
}

} // namespace

QString HistoryFileCache::DefaultRoot()
{
    const QString configured = qEnvironmentVariable("KESTRO_BENCH_CACHE");
    if (!configured.isEmpty())
        return configured;
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/kestro-bench");
}

QString HistoryFileCache::EntryName(int days, quint64 seed, int version)
{
    return EntryPrefix(days, seed) + QStringLiteral("g%1").arg(version);
}

HistoryFileCache::HistoryFileCache(QString root, int version)
    : root(std::move(root))
    , version(version)
{
}

QString HistoryFileCache::Ensure(int days, quint64 seed, QString* error) const
{
    const QString folder = QDir(root).filePath(EntryName(days, seed, version));
    if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("KestroData.db"))))
        return folder;
    RemoveOtherVersions(days, seed);
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create %1").arg(folder);
        return QString();
    }
    *error = HistoryFileGenerator(days, seed).Write(folder);
    // After a failed write the folder stays without a database, so the next call tries again.
    return error->isEmpty() ? folder : QString();
}

void HistoryFileCache::RemoveOtherVersions(int days, quint64 seed) const
{
    const QDir dir(root);
    const QString own = EntryName(days, seed, version);
    const QStringList entries
        = dir.entryList({ EntryPrefix(days, seed) + QLatin1Char('*') }, QDir::Dirs);
    for (const QString& entry : entries) {
        if (entry != own)
            QDir(dir.filePath(entry)).removeRecursively();
    }
}

} // namespace kestro
