#include "PendingFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray Line(const PendingBatch& batch)
{
    QJsonObject line { { QStringLiteral("table"), TableName(batch.table) },
        { QStringLiteral("time"), batch.key }, { QStringLiteral("prjName"), batch.prjName } };
    if (batch.table == StoreTable::Stats) {
        line.insert(QStringLiteral("pageTotalCount"), batch.total);
        line.insert(QStringLiteral("pageNGCount"), batch.ng);
        line.insert(QStringLiteral("pageOKCount"), batch.ok);
        line.insert(QStringLiteral("camData"), batch.text);
    } else {
        line.insert(QStringLiteral("detectItem"), batch.text);
    }
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

bool Parse(const QByteArray& text, PendingBatch* batch)
{
    const QJsonObject line = QJsonDocument::fromJson(text).object();
    const QString table = line.value(QLatin1String("table")).toString();
    const QJsonValue key = line.value(QLatin1String("time"));
    if (!key.isString()
        || (table != TableName(StoreTable::Stats) && table != TableName(StoreTable::Items)))
        return false;
    batch->table = table == TableName(StoreTable::Stats) ? StoreTable::Stats : StoreTable::Items;
    batch->key = key.toString();
    batch->prjName = line.value(QLatin1String("prjName")).toString(QLatin1String(""));
    batch->replayed = true;
    if (batch->table == StoreTable::Items) {
        batch->text = line.value(QLatin1String("detectItem")).toString();
        return line.value(QLatin1String("detectItem")).isString();
    }
    const QJsonValue counts[] = { line.value(QLatin1String("pageTotalCount")),
        line.value(QLatin1String("pageNGCount")), line.value(QLatin1String("pageOKCount")) };
    for (const QJsonValue& count : counts) {
        if (!count.isDouble())
            return false;
    }
    batch->total = counts[0].toInt();
    batch->ng = counts[1].toInt();
    batch->ok = counts[2].toInt();
    batch->text = line.value(QLatin1String("camData")).toString();
    return line.value(QLatin1String("camData")).isString();
}

// The data and the rename both reach the disk before the store says so.
bool Sync(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

PendingFile::PendingFile(QString path)
    : path(std::move(path))
{
}

bool PendingFile::Exists() const
{
    return QFileInfo::exists(path);
}

bool PendingFile::Read(QVector<PendingBatch>* batches) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << QStringLiteral("无法读取待写批次文件%1（%2），留待下次启动补写。")
                                     .arg(path, file.errorString());
        return false;
    }
    while (!file.atEnd()) {
        const QByteArray text = file.readLine().trimmed();
        PendingBatch batch;
        if (text.isEmpty())
            continue;
        if (Parse(text, &batch))
            batches->append(batch);
        else
            qCritical().noquote() << QStringLiteral("待写批次文件%1中有无法识别的一行，已跳过：%2")
                                         .arg(path, QString::fromUtf8(text));
    }
    return true;
}

bool PendingFile::Replace(const QVector<PendingBatch>& batches) const
{
    const QString temporary = path + QStringLiteral(".tmp");
    {
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !WriteSynced(file, batches))
            return false;
    }
    // rename() replaces the old file in one step, so a crash leaves one or the other.
    return ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData())
        == 0
        && Sync(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY);
}

bool PendingFile::Append(const QVector<PendingBatch>& batches) const
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && WriteSynced(file, batches);
}

bool PendingFile::WriteSynced(QFile& file, const QVector<PendingBatch>& batches)
{
    for (const PendingBatch& batch : batches) {
        if (file.write(Line(batch)) < 0)
            return false;
    }
    return file.flush() && ::fsync(file.handle()) == 0;
}

bool PendingFile::Remove() const
{
    return !Exists() || QFile::remove(path);
}
