#include "SideJournal.h"

#include "PendingFile.h"
#include "WriteQueue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>

const QString SideJournal::LegacyName = QStringLiteral("KestroData.pending");

namespace {

const QString OwnPrefix = QStringLiteral("KestroData.pending-");

QString Errno()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

SideJournal::SideJournal(QString dataDir, std::shared_ptr<FileCalls> calls)
    : dataDir(std::move(dataDir))
    , calls(std::move(calls))
{
}

SideJournal::~SideJournal() = default;

void SideJournal::SetFileCalls(std::shared_ptr<FileCalls> fileCalls)
{
    calls = std::move(fileCalls);
}

QVector<PendingBatch> SideJournal::TakeOver()
{
    QVector<QVector<PendingBatch>> taken;
    const QStringList names = QDir(dataDir).entryList({ LegacyName, OwnPrefix + '*' },
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        QVector<PendingBatch> batches;
        TakeOverFile(name, &batches);
        if (!batches.isEmpty())
            taken.append(batches);
    }
    // Each file in its own order; files of stores that ended apart, oldest first.
    std::stable_sort(taken.begin(), taken.end(),
        [](const QVector<PendingBatch>& a, const QVector<PendingBatch>& b) {
            return a.first().key < b.first().key;
        });
    QVector<PendingBatch> batches;
    for (const QVector<PendingBatch>& file : taken)
        batches += file;
    return batches;
}

void SideJournal::TakeOverFile(const QString& name, QVector<PendingBatch>* batches)
{
    const QString path = QDir(dataDir).filePath(name);
    auto file = std::make_unique<PendingFile>(path, calls);
    QString error;
    const PendingFile::Taken taken = file->TakeOver(&error);
    if (taken == PendingFile::Taken::HeldByAnother || taken == PendingFile::Taken::Gone)
        return;
    QVector<PendingBatch> read;
    QVector<QByteArray> unreadable;
    if (taken == PendingFile::Taken::Failed || !file->Read(&read, &unreadable, &error)) {
        qCritical().noquote()
            << QStringLiteral("无法读取待写批次文件%1（%2），留待下次启动补写。").arg(path, error);
        return;
    }
    const bool keep = !unreadable.isEmpty() && !SetAside(path, unreadable);
    qInfo().noquote()
        << QStringLiteral("从%1补写上次关闭时未写入的%2个批次。").arg(path).arg(read.size());
    const int id = Add(std::move(file));
    files[id].waiting = read.size();
    files[id].keep = keep;
    for (PendingBatch& batch : read)
        batch.sideFile = id;
    *batches += read;
    RemoveIfDone(id);
}

// Appended, so that lines set aside by earlier starts stay.
bool SideJournal::SetAside(const QString& path, const QVector<QByteArray>& lines)
{
    const QString aside
        = QStringLiteral("%1.unreadable-%2")
              .arg(QDir(dataDir).filePath(LegacyName),
                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")));
    const int fd = calls->Open(aside, O_WRONLY | O_CREAT | O_APPEND);
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line + '\n';
    const bool saved = fd >= 0 && calls->Write(fd, bytes) && calls->Sync(fd);
    const QString error = Errno();
    if (fd >= 0)
        calls->Close(fd);
    if (!saved || !calls->SyncFolder(dataDir)) {
        qCritical().noquote() << QStringLiteral(
            "待写批次文件%1中有%2行无法识别，也无法另存到%3（%4），原文件保留。")
                                     .arg(path)
                                     .arg(lines.size())
                                     .arg(aside, error);
        return false;
    }
    for (const QByteArray& line : lines)
        qCritical().noquote() << QStringLiteral("待写批次文件%1中有无法识别的一行，已另存到%2：%3")
                                     .arg(path, aside, QString::fromUtf8(line));
    return true;
}

bool SideJournal::Keep(WriteQueue& queue)
{
    QVector<PendingBatch> fresh;
    for (const PendingBatch& batch : queue) {
        if (batch.sideFile == 0)
            fresh.append(batch);
    }
    if (fresh.isEmpty())
        return true;
    QString error;
    const bool kept = (ownId != 0 || CreateOwn()) && files[ownId].file->Append(fresh, &error);
    if (!kept) {
        // Once per spell of failures; the next batch tries again.
        if (!keepFailed)
            qCritical().noquote() << QStringLiteral(
                "无法写入待写批次文件%1（%2），未写入的批次暂存于内存。")
                                         .arg(ownPath, error.isEmpty() ? Errno() : error);
        keepFailed = true;
        return false;
    }
    keepFailed = false;
    files[ownId].waiting += fresh.size();
    for (PendingBatch& batch : queue) {
        if (batch.sideFile == 0)
            batch.sideFile = ownId;
    }
    return true;
}

bool SideJournal::CreateOwn()
{
    // A name taken (a process id reused after a crash) just draws another.
    constexpr int Attempts = 3;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        ownPath = NewOwnPath();
        auto file = std::make_unique<PendingFile>(ownPath, calls);
        QString error;
        if (file->Create(&error)) {
            ownId = Add(std::move(file));
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

QString SideJournal::NewOwnPath() const
{
    return QDir(dataDir).filePath(OwnPrefix
        + QStringLiteral("%1-%2")
              .arg(QCoreApplication::applicationPid())
              .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
}

int SideJournal::Add(std::unique_ptr<PendingFile> file)
{
    const int id = nextId++;
    files[id].file = std::move(file);
    return id;
}

void SideJournal::Committed(const PendingBatch& batch)
{
    const auto held = files.find(batch.sideFile);
    if (held == files.end())
        return;
    --held->second.waiting;
    RemoveIfDone(batch.sideFile);
}

void SideJournal::RemoveIfDone(int id)
{
    Held& held = files[id];
    if (held.waiting > 0 || held.keep)
        return;
    if (!held.file->Remove())
        qWarning().noquote() << QStringLiteral("待写批次文件%1的批次已全部写入，但无法删除该文件。")
                                    .arg(held.file->Path());
    files.erase(id);
    if (id == ownId)
        ownId = 0;
}

QString SideJournal::OwnPath() const
{
    return ownPath;
}

QStringList SideJournal::PathsOf(const QVector<PendingBatch>& batches) const
{
    QStringList paths;
    for (const PendingBatch& batch : batches) {
        const auto held = files.find(batch.sideFile);
        if (held != files.end() && !paths.contains(held->second.file->Path()))
            paths.append(held->second.file->Path());
    }
    return paths;
}

void SideJournal::Release()
{
    files.clear();
    ownId = 0;
}
