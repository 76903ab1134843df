#pragma once

#include "BatchWriter.h"
#include "FileCalls.h"
#include "PendingBatch.h"
#include "SideJournal.h"
#include "StoreConnection.h"
#include "WriteQueue.h"

#include <QDateTime>
#include <QObject>
#include <QSqlError>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace kestro {

// Batches on their way into the file: the queue that keeps them in order,
// the side file that keeps them durable meanwhile, the retries with their
// short waits for another program's lock, and the queue's status reports.
class WritePath : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // What the write path asks of the rest of the store thread.
    struct Hooks {
        // Readies the file before the queue is written: WAL mode, its tables, its id.
        std::function<void()> prepareWrite;
        // Sets a file that refuses the rows aside for a fresh one; false when it could not.
        std::function<bool(StoreTable, const QSqlError&)> setAside;
        // Runs before each retry; false keeps the queue waiting behind it.
        std::function<bool()> beforeRetry;
    };

    static constexpr int RetryIntervalMs = 1000;
    // A retry waits this long at most for another program's lock, so that
    // batches arriving during a long lock reach the side file at once.
    static constexpr int RetryBusyTimeoutMs = 100;

    WritePath(StoreConnection& connection, const QString& dataDir, Clock now, QObject* parent);

    void SetHooks(Hooks hooks);
    void SetRetryInterval(int ms);
    void SetFileCalls(std::shared_ptr<FileCalls> calls);

    // The batches of one product and of its detect items, keyed by the clock.
    PendingBatch Product(
        const QString& tskName, qint64 total, qint64 ng, qint64 ok, const QString& camData) const;
    PendingBatch Item(const QString& tskName, const QString& item) const;

    // Writes back what ended stores left in their side files, or leaves them
    // to the retry already armed.
    void Replay();
    void Append(PendingBatch batch);
    // Writes the queue unless a retry is already due: later batches line up
    // behind a failed one.
    void WriteUnlessRetryDue();
    // The file would not open: the queue waits for the retry.
    void WaitForFile();
    // Something else waits for the file too; the retry runs it first.
    void ArmRetry();
    // What kept the queue waiting is over: the retry runs at once.
    void RetryNow();
    bool RetryArmed() const;
    // Puts the batches that wait into this store's side file.
    void KeepWaiting();
    // A closing store writes what it can, once.
    void WriteLast();
    void StopRetry();
    // Keeps what is left in the side file and logs where, or its counts.
    void Release();

signals:
    // Batches waiting for the file, and the last error that kept them out.
    void Signal_WriteQueueChanged(int waiting, QString lastError);
    // A commit saw rows appended behind the store's back.
    void Signal_Backlog();
    // Every batch is in the file.
    void Signal_Drained();

private:
    // Writes the queue front to back until a write fails; logFailure logs
    // that failure with the table's insert failure text.
    void WriteQueued(bool logFailure);
    void Retry();
    // Goes the start check's way with a file that refuses the store's rows;
    // false when it could not, now or at an earlier attempt since the queue
    // was last written.
    bool SetAsideRefusing(StoreTable table, const QSqlError& error);
    // The queue, kept in the side file, waits for the retry; error is shown meanwhile.
    void WaitForRetry(const QString& error);
    void ReportQueue();
    // Logs where the batches left at close are kept, or their counts.
    void ReportSaved();

    StoreConnection& connection;
    Clock now;
    Hooks hooks;
    WriteQueue queue;
    SideJournal journal;
    BatchWriter::Claims claims;
    QTimer retryTimer;
    QString lastError;
    // A file that refuses the batches could not be set aside: they wait
    // until someone moves it, and no second attempt floods the log.
    bool asideFailed = false;
    int reportedWaiting = 0;
    QString reportedError;
};

} // namespace kestro
