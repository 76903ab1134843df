#include "SpareFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>

namespace kestro {

namespace {

const QString DescriptionName = QStringLiteral("database.txt");
constexpr int HashLength = 16;

// The host names the application, so the folder is ours by name.
QString SparesRoot()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? data : data + QStringLiteral("/KestroRealtime");
}

} // namespace

SpareFolder::SpareFolder(const QString& dataDir)
{
    const QFileInfo folder(dataDir);
    // One database reached by two paths (a link) keeps one second place.
    const QString real = folder.exists() ? folder.canonicalFilePath() : folder.absoluteFilePath();
    database = QDir(real).filePath(QStringLiteral("KestroData.db"));
    const QString root = SparesRoot();
    // The path stays empty, which makes HoldsOurs false and Prepare fail.
    if (root.isEmpty())
        return;
    const QByteArray hash
        = QCryptographicHash::hash(database.toUtf8(), QCryptographicHash::Sha1).toHex();
    path = root + QStringLiteral("/pending-") + QString::fromLatin1(hash.left(HashLength));
}

bool SpareFolder::HoldsOurs() const
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return false;
    const QString described = Described();
    // A folder without a readable description is accepted too; only one that names another
    // database is refused.
    return described.isEmpty() || described == database;
}

bool SpareFolder::Prepare(FileCalls& calls, QString* error) const
{
    if (path.isEmpty()) {
        *error = QStringLiteral("no writable application data folder");
        return false;
    }
    if (!QDir().mkpath(path)) {
        *error = QStringLiteral("cannot create the folder");
        return false;
    }
    const QString described = Described();
    if (described == database)
        return true;
    // Another database's description is not overwritten; an empty or missing one is written below.
    if (!described.isEmpty()) {
        *error = QStringLiteral("%1 names %2").arg(QDir(path).filePath(DescriptionName), described);
        return false;
    }
    if (!Describe(calls)) {
        *error = FileCalls::Reason(errno);
        return false;
    }
    return true;
}

QString SpareFolder::Described() const
{
    QFile file(QDir(path).filePath(DescriptionName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Trimming takes off the newline that Describe writes; with it, the comparison with the
    // database path would fail.
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Synced, with the entries of the folder and of the folder above, before a
// side file goes in.
bool SpareFolder::Describe(FileCalls& calls) const
{
    return calls.WriteDurably(QDir(path).filePath(DescriptionName), O_WRONLY | O_CREAT | O_TRUNC,
               database.toUtf8() + '\n')
        && calls.SyncFolder(QFileInfo(path).absolutePath());
}

} // namespace kestro
