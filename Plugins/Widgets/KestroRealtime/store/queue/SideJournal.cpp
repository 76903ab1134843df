#include "SideJournal.h"

#include "PendingFile.h"
#include "WriteQueue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>

namespace kestro {

const QString SideJournal::LegacyName = QStringLiteral("KestroData.pending");
const QString SideJournal::LegacyTemporary = QStringLiteral("KestroData.pending.tmp");

namespace {

// The hyphen matters: names that go on with a dot, such as KestroData.pending.tmp or the
// .unreadable- files, do not match this prefix and so are not taken over as side files.
const QString OwnPrefix = QStringLiteral("KestroData.pending-");

// The folder cannot take the side file, but the second place may.
bool Movable(int error)
{
    // A full disk or quota, missing rights and a missing folder depend on the place, so another
    // folder may work. Other errors, EIO for one, leave the batches in memory.
    return error == ENOSPC || error == EDQUOT || error == EACCES || error == EPERM || error == EROFS
        || error == ENOENT || error == ENOTDIR;
}

} // namespace

// The spare folder is built from the member because the parameter has already been moved from;
// this relies on dataDir being declared before spare in the class.
SideJournal::SideJournal(QString dataDir, std::shared_ptr<FileCalls> calls)
    : dataDir(std::move(dataDir))
    , spare(this->dataDir)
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
    for (const QString& path : SideFiles()) {
        QVector<PendingBatch> batches;
        TakeOverFile(path, &batches);
        if (!batches.isEmpty())
            taken.append(batches);
    }
    RemoveLegacyTemporary();
    // Each file in its own order; files of stores that ended apart, oldest first.
    std::stable_sort(taken.begin(), taken.end(),
        [](const QVector<PendingBatch>& a, const QVector<PendingBatch>& b) {
            // Whole files are ordered by their first key: files with keys 5, 9 and 3, 12 come back
            // as 3, 12, 5, 9. Empty lists were left out above, so first() has an element.
            return a.first().key < b.first().key;
        });
    QVector<PendingBatch> batches;
    for (const QVector<PendingBatch>& file : taken)
        batches += file;
    return batches;
}

// Beside the database, and in its second place.
QStringList SideJournal::SideFiles() const
{
    constexpr auto Entries = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    QStringList paths;
    const QDir data(dataDir);
    for (const QString& name : data.entryList({ LegacyName, OwnPrefix + '*' }, Entries, QDir::Name))
        paths << data.filePath(name);
    if (!spare.HoldsOurs())
        return paths;
    const QDir second(spare.Path());
    for (const QString& name : second.entryList({ OwnPrefix + '*' }, Entries, QDir::Name))
        paths << second.filePath(name);
    return paths;
}

void SideJournal::TakeOverFile(const QString& path, QVector<PendingBatch>* batches)
{
    auto file = std::make_unique<PendingFile>(path, calls);
    QString error;
    const PendingFile::Taken taken = file->TakeOver(&error);
    if (taken == PendingFile::Taken::HeldByAnother || taken == PendingFile::Taken::Gone)
        return;
    QVector<PendingBatch> read;
    QVector<QByteArray> unreadable;
    // After Failed the read is not tried. Either way nothing enters the map and Remove is not
    // called, so the file stays on disk with its batches.
    if (taken == PendingFile::Taken::Failed || !file->Read(&read, &unreadable, &error)) {
        qCritical().noquote()
            << QStringLiteral("无法读取待写批次文件%1（%2），留待下次启动补写。").arg(path, error);
        return;
    }
    // This has to come before RemoveIfDone below, which may delete the file at once: by then the
    // unreadable lines must be stored elsewhere, or keep must hold the file.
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

// Its lines may repeat those of the side file it was made from: they are set
// aside for a person, never written twice, and the file goes.
void SideJournal::RemoveLegacyTemporary()
{
    const QString path = QDir(dataDir).filePath(LegacyTemporary);
    if (!QFileInfo::exists(path))
        return;
    PendingFile file(path, calls);
    QString error;
    QVector<QByteArray> lines;
    if (file.TakeOver(&error) != PendingFile::Taken::Yes || !file.ReadLines(&lines, &error))
        return;
    if ((lines.isEmpty() || SetAside(file.Path(), lines)) && file.Remove())
        qInfo().noquote() << QStringLiteral("已删除旧版本留下的临时文件%1。").arg(file.Path());
}

// Appended, so that lines set aside by earlier starts stay; in the side
// file's folder.
bool SideJournal::SetAside(const QString& path, const QVector<QByteArray>& lines)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QString aside
        = QStringLiteral("%1.unreadable-%2")
              .arg(QDir(folder).filePath(LegacyName),
                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")));
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line + '\n';
    // Append mode lets two side files of one folder, set aside within the same second and so under
    // the same name, share one file.
    if (!calls->WriteDurably(aside, O_WRONLY | O_CREAT | O_APPEND, bytes)) {
        const QString error = FileCalls::Reason(errno);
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

void SideJournal::Keep(WriteQueue& queue)
{
    QVector<PendingBatch> fresh;
    for (const PendingBatch& batch : queue) {
        if (batch.sideFile == 0)
            fresh.append(batch);
    }
    // Batches are marked only after the write succeeded, so after a failure they keep 0 and the
    // next call picks them up again.
    if (fresh.isEmpty() || !WriteFresh(fresh, queue))
        return;
    keepFailed = false;
    // ownId is read after WriteFresh because that call may have created the file or moved it to
    // the spare folder.
    files[ownId].waiting += fresh.size();
    for (PendingBatch& batch : queue) {
        if (batch.sideFile == 0)
            batch.sideFile = ownId;
    }
}

bool SideJournal::WriteFresh(const QVector<PendingBatch>& fresh, WriteQueue& queue)
{
    QString error;
    int failure = 0;
    if (AppendOwn(fresh, &error, &failure))
        return true;
    QString spareError;
    // Remembered because CreateOwn overwrites ownPath with each name it tries, and a failed move
    // must bring the first name back for the log and OwnPath.
    const QString failedPath = ownPath;
    if (!ownInSpare && Movable(failure)) {
        if (MoveToSpare(fresh, queue, &spareError)) {
            qCritical().noquote() << QStringLiteral(
                "无法写入待写批次文件%1（%2），待写批次改存到%3。")
                                         .arg(failedPath, error, ownPath);
            return true;
        }
        ownPath = failedPath;
    }
    ReportKeepFailure(ownPath, error, spareError);
    return false;
}

// Once per spell of failures; the next batch tries again.
void SideJournal::ReportKeepFailure(
    const QString& path, const QString& error, const QString& spareError)
{
    if (!keepFailed && spareError.isEmpty())
        qCritical().noquote() << QStringLiteral(
            "无法写入待写批次文件%1（%2），未写入的批次暂存于内存。")
                                     .arg(path, error);
    else if (!keepFailed)
        qCritical().noquote() << QStringLiteral(
            "无法写入待写批次文件%1（%2），也无法写入%3（%4），未写入的批次暂存于内存。")
                                     .arg(path, error, spare.Path(), spareError);
    keepFailed = true;
}

bool SideJournal::AppendOwn(const QVector<PendingBatch>& fresh, QString* error, int* failure)
{
    if (ownId == 0 && !CreateOwn(dataDir, error, failure))
        return false;
    PendingFile& own = *files[ownId].file;
    if (own.Append(fresh, error))
        return true;
    *failure = own.LastErrno();
    return false;
}

// A new side file of this store's own in the second place takes what the
// first one holds and the fresh batches, synced, before the first one goes,
// so no batch is in neither and none in both.
bool SideJournal::MoveToSpare(const QVector<PendingBatch>& fresh, WriteQueue& queue, QString* error)
{
    const int from = ownId;
    int failure = 0;
    if (!spare.Prepare(*calls, error) || !CreateOwn(spare.Path(), error, &failure))
        return false;
    const int to = ownId;
    ownInSpare = true;
    if (CarryOver(from, to, fresh, queue, error))
        return true;
    // Undoes the creation: the own file is the first one again, or none if from is 0.
    files[to].file->Remove();
    files.erase(to);
    ownId = from;
    ownInSpare = false;
    return false;
}

bool SideJournal::CarryOver(
    int from, int to, const QVector<PendingBatch>& fresh, WriteQueue& queue, QString* error)
{
    PendingFile& target = *files[to].file;
    QByteArray carried;
    QString unread;
    const bool readable = from != 0 && files[from].file->ReadWritten(&carried, &unread);
    if (!target.AppendBytes(carried + PendingFile::Lines(fresh), error))
        return false;
    if (from == 0)
        return true;
    PendingFile& old = *files[from].file;
    // Unlinked but its removal not synced still counts as gone.
    if (readable && (old.Remove() || !old.Held())) {
        // Only the old count moves here; Keep adds the fresh batches afterwards. With 5 waiting
        // and 2 fresh, the target counts 5 now and 7 in the end.
        files[to].waiting += files[from].waiting;
        for (PendingBatch& batch : queue) {
            if (batch.sideFile == from)
                batch.sideFile = to;
        }
        files.erase(from);
        return true;
    }
    // The first file stays the record of its lines, so none is written twice.
    old.CutTorn();
    // With the old file still in place, the lines copied from it must leave the target again, so
    // it is rewritten with the fresh batches alone. If that fails, false makes MoveToSpare remove
    // the target.
    return !readable || target.Rewrite(PendingFile::Lines(fresh), error);
}

bool SideJournal::CreateOwn(const QString& folder, QString* error, int* failure)
{
    // A name taken (a process id reused after a crash) just draws another.
    constexpr int Attempts = 3;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        ownPath = NewOwnPath(folder);
        auto file = std::make_unique<PendingFile>(ownPath, calls);
        if (file->Create(error)) {
            ownId = Add(std::move(file));
            return true;
        }
        *failure = file->LastErrno();
        // Only a taken name is worth another draw. After three of them the failure stays EEXIST,
        // which Movable rejects, so no move to the spare folder follows.
        if (*failure != EEXIST)
            return false;
    }
    return false;
}

QString SideJournal::NewOwnPath(const QString& folder) const
{
    // Process 1234 and the random value 0xab12 give KestroData.pending-1234-0000ab12.
    return QDir(folder).filePath(OwnPrefix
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
    // Ids start at 1, so a batch that was never put in a side file finds nothing here, and neither
    // does one whose file was already let go.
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
    if (id == ownId) {
        // The next batch to keep starts a new file, tried in the database's folder first even if
        // the last one lay in the spare folder.
        ownId = 0;
        ownInSpare = false;
    }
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
    // The marks in queued batches outlive this call. nextId is not reset, so an old mark cannot
    // come to name a new file.
    files.clear();
    ownId = 0;
    ownInSpare = false;
}

} // namespace kestro
