#include "WritePath.h"

#include "SqliteCodes.h"
#include "StoreErrorText.h"
#include "StoreKeys.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>

// One line per committed batch, off unless enabled with the rule
// "kestro.store.commit.info=true"; crash tests compare it with the file.
Q_LOGGING_CATEGORY(lcCommit, "kestro.store.commit", QtWarningMsg)

namespace kestro {

namespace {

void LogCommit(const PendingBatch& batch)
{
    if (batch.table == StoreTable::Stats)
        qCInfo(lcCommit).noquote() << QStringLiteral("已提交 TBL_STATS %1 total=%2 ng=%3 ok=%4")
                                          .arg(batch.key)
                                          .arg(batch.total)
                                          .arg(batch.ng)
                                          .arg(batch.ok);
    else
        qCInfo(lcCommit).noquote()
            << QStringLiteral("已提交 TBL_ITEM %1 %2").arg(batch.key, batch.text);
}

// An empty model name is stored as empty text, never as NULL, so that its
// rows match the name like any other model's.
QString StoredName(const QString& name)
{
    return name.isNull() ? QString(QLatin1String("")) : name;
}

} // namespace

WritePath::WritePath(
    StoreConnection& connection, const QString& dataDir, Clock now, QObject* parent)
    : QObject(parent)
    , connection(connection)
    , now(std::move(now))
    , journal(dataDir, FileCalls::Posix())
    , retryTimer(this)
{
    retryTimer.setSingleShot(true);
    retryTimer.setInterval(RetryIntervalMs);
    connect(&retryTimer, &QTimer::timeout, this, &WritePath::Retry);
}

void WritePath::SetHooks(Hooks hooks)
{
    this->hooks = std::move(hooks);
}

void WritePath::SetRetryInterval(int ms)
{
    retryTimer.setInterval(ms);
}

void WritePath::SetFileCalls(std::shared_ptr<FileCalls> calls)
{
    journal.SetFileCalls(std::move(calls));
}

PendingBatch WritePath::Product(
    const QString& tskName, qint64 total, qint64 ng, qint64 ok, const QString& camData) const
{
    PendingBatch batch;
    batch.table = StoreTable::Stats;
    batch.key = now().toString(StoreKeys::TimeFormat);
    batch.prjName = StoredName(tskName);
    batch.total = total;
    batch.ng = ng;
    batch.ok = ok;
    batch.text = camData;
    return batch;
}

PendingBatch WritePath::Item(const QString& tskName, const QString& item) const
{
    PendingBatch batch;
    batch.table = StoreTable::Items;
    batch.key = now().toString(StoreKeys::TimeFormat);
    batch.prjName = StoredName(tskName);
    batch.text = item;
    return batch;
}

void WritePath::Replay()
{
    Q_ASSERT(QThread::currentThread() == thread());
    const QVector<PendingBatch> batches = journal.TakeOver();
    if (batches.isEmpty())
        return;
    queue.Prepend(batches);
    if (retryTimer.isActive() || !connection.OpenQuietly()) {
        retryTimer.start();
        ReportQueue();
        return;
    }
    WriteQueued(true);
}

void WritePath::Append(PendingBatch batch)
{
    Q_ASSERT(QThread::currentThread() == thread());
    queue.Append(std::move(batch));
}

void WritePath::WriteUnlessRetryDue()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!retryTimer.isActive())
        WriteQueued(true);
    KeepWaiting();
    ReportQueue();
}

void WritePath::WriteQueued(bool logFailure)
{
    hooks.prepareWrite();
    // A fresh file refuses nothing: at most one is started per call.
    bool setAside = false;
    while (!queue.IsEmpty()) {
        PendingBatch& batch = queue.Front();
        const BatchWriter::Result result = BatchWriter::Write(connection.Database(), batch, claims);
        if (!result.written) {
            const QString error = StoreErrorText::Of(connection.Database(), result.error);
            if (logFailure)
                qCritical().noquote()
                    << QStringLiteral("%1 数据库语句%2执行失败!")
                           .arg(TableName(batch.table), InsertStatement(batch.table))
                    << error;
            if (result.refused && !setAside && SetAsideRefusing(batch.table, result.error)) {
                setAside = true;
                continue;
            }
            // The retry opens the file anew, writable again or not.
            if (SqliteCodes::ReadOnly(result.error))
                connection.Close();
            WaitForRetry(error);
            return;
        }
        if (connection.Replaced()) {
            // It may have gone into the file that was replaced meanwhile: it
            // goes into the new one too, unless that holds it already.
            batch.replayed = true;
            if (connection.OpenQuietly())
                continue;
            WaitForFile();
            return;
        }
        LogCommit(batch);
        // Only after the commit: a side file goes once its last batch is in.
        journal.Committed(batch);
        queue.PopFront();
        if (result.backlog)
            emit Signal_Backlog();
        // Past a closing facade's deadline the rest goes to the side file.
        if (connection.Stop()->Expired())
            break;
    }
    if (!queue.IsEmpty()) {
        ReportQueue();
        return;
    }
    claims.Clear();
    lastError.clear();
    asideFailed = false;
    ReportQueue();
    emit Signal_Drained();
}

// The file's own rules refuse a real batch where the start check's trial row
// passed: every retry would fail alike, so the queue is written, in order,
// into a fresh file.
bool WritePath::SetAsideRefusing(StoreTable table, const QSqlError& error)
{
    if (asideFailed)
        return false;
    asideFailed = !hooks.setAside(table, error);
    if (asideFailed)
        return false;
    // The keys claimed were the old file's.
    claims.Clear();
    return connection.OpenQuietly();
}

void WritePath::Retry()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!hooks.beforeRetry() || queue.IsEmpty())
        return;
    if (!connection.OpenQuietly()) {
        WaitForFile();
        return;
    }
    const int busyTimeoutMs = connection.BusyTimeout();
    connection.SetBusyTimeout(std::min(busyTimeoutMs, RetryBusyTimeoutMs));
    WriteQueued(false);
    connection.SetBusyTimeout(busyTimeoutMs);
}

void WritePath::ArmRetry()
{
    retryTimer.start();
}

void WritePath::RetryNow()
{
    retryTimer.stop();
    Retry();
}

bool WritePath::RetryArmed() const
{
    return retryTimer.isActive();
}

void WritePath::KeepWaiting()
{
    if (!queue.IsEmpty())
        journal.Keep(queue);
}

void WritePath::WaitForFile()
{
    WaitForRetry(StoreErrorText::Of(connection.Database(), connection.Database().lastError()));
}

void WritePath::WaitForRetry(const QString& error)
{
    lastError = error;
    retryTimer.start();
    KeepWaiting();
    ReportQueue();
}

void WritePath::ReportQueue()
{
    if (queue.Size() == reportedWaiting && lastError == reportedError)
        return;
    reportedWaiting = queue.Size();
    reportedError = lastError;
    emit Signal_WriteQueueChanged(reportedWaiting, lastError);
}

void WritePath::WriteLast()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!queue.IsEmpty())
        WriteQueued(false);
}

void WritePath::StopRetry()
{
    retryTimer.stop();
}

void WritePath::Release()
{
    Q_ASSERT(QThread::currentThread() == thread());
    KeepWaiting();
    ReportSaved();
    queue.Clear();
    journal.Release();
}

// Each waiting batch is in a side file, synced with its folder entry, unless
// none could be written; then its counts at least reach the log.
void WritePath::ReportSaved()
{
    QVector<PendingBatch> saved;
    QVector<PendingBatch> lost;
    for (const PendingBatch& batch : queue)
        (batch.sideFile != 0 ? saved : lost).append(batch);
    const QString paths = journal.PathsOf(saved).join(QStringLiteral("、"));
    // A file that refuses them and cannot be renamed refuses them at the next start too.
    if (!saved.isEmpty() && asideFailed)
        qWarning().noquote() << QStringLiteral(
            "%1个批次未能写入数据库，已保存到%2；数据库文件%3拒绝写入这些批次且无法改名，"
            "移走该文件后启动时才能补写。")
                                    .arg(saved.size())
                                    .arg(paths, connection.Path());
    else if (!saved.isEmpty())
        qWarning().noquote() << QStringLiteral(
            "%1个批次未能写入数据库，已保存到%2，下次启动时补写。")
                                    .arg(saved.size())
                                    .arg(paths);
    if (lost.isEmpty())
        return;
    qCritical().noquote()
        << QStringLiteral("无法保存未写入的批次到%1，以下批次未能保存：").arg(journal.OwnPath());
    for (const PendingBatch& batch : lost)
        qCritical().noquote() << batch.Describe();
}

} // namespace kestro
