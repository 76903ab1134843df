#pragma once

#include "BatchWriter.h"
#include "ClearAuditEntry.h"
#include "FileCalls.h"
#include "ForwardFeed.h"
#include "HistoryProDatas.h"
#include "HistoryProItems.h"
#include "HistoryQuery.h"
#include "HourlySumsUpkeep.h"
#include "RowPruning.h"
#include "SideJournal.h"
#include "StopToken.h"
#include "StoreConnection.h"
#include "WriteQueue.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

// The only object that touches the statistics database. Built on the thread
// that creates the store, then moved to the store thread, where it registers
// its connection and where every slot runs. Failures are logged and
// never reported to the caller; a batch that cannot be written waits in a
// queue and is written, in order, as soon as the file lets it.
class KestroDatasWork : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    static constexpr int RetryIntervalMs = 1000;
    // A retry waits this long at most for another program's lock, so that
    // batches arriving during a long lock reach the side file at once.
    static constexpr int RetryBusyTimeoutMs = 100;

    // Uses dataDir + "/KestroData.db"; touches no file until Start() or the
    // first request, on the thread that runs them.
    explicit KestroDatasWork(const QString& dataDir, QObject* parent = nullptr);
    ~KestroDatasWork() override;

    // Local time source of the row keys; empty means the system's local time.
    // Set before the worker is moved to the store thread.
    void SetClock(Clock clock);
    // Lets a closing facade cut waits short; set before the move.
    void SetStopToken(std::shared_ptr<const kestro::StopToken> token);
    // How long an operation waits for another program's lock (a write at
    // most StoreConnection::WriteBusyTimeoutMs of it), and how soon a queued batch is tried
    // again; seams for tests.
    void SetBusyTimeout(int ms);
    void SetRetryInterval(int ms);
    // How long the connection stays open once idle; a seam for tests.
    void SetIdleClose(int ms);
    // Whether queries use the hourly sums; without them every stored row is
    // read, which tests and benchmarks compare against.
    void SetHourlySums(bool use);
    // The file system calls of the side files; a seam for tests, set before Start().
    void SetFileCalls(std::shared_ptr<kestro::FileCalls> calls);
    // Finds sent but not yet begun, counted by the facade: a pruning step
    // waits while one is pending, so the find goes first.
    void SetPendingFinds(std::shared_ptr<std::atomic<int>> pending);
    // How soon the forwarder tries an unreachable plant server again (its
    // backoff grows from there); a seam for tests.
    void SetPlantRetryInterval(int ms);
    // No chunk is on its way to the plant server; a probe for benchmarks.
    bool PlantIdle() const { return forward.Idle(); }

signals:
    void Signal_FindResult(QMap<QString, std::shared_ptr<HistoryProDatas>> prjDatas);
    void Signal_FindItemResult(std::shared_ptr<HistoryProItems> _spDatas);
    void Signal_InitItemResult(std::shared_ptr<HistoryProItems> _spDatas);
    void Signal_FindTrendResult(std::shared_ptr<HistoryProTrend> trend);
    // Batches waiting for the file, and the last error that kept them out.
    void Signal_WriteQueueChanged(int waiting, QString lastError);
    // The file was kept aside under this path and a fresh one begun: by the
    // start check, or when the file's rules refused a batch.
    void Signal_FileSetAside(QString asidePath);
    // No upkeep of the hourly sums is left to do (answers ReportSumsIdle).
    void Signal_SumsIdle();
    // The recent clears, newest first (answers Slot_FindClearAudit).
    void Signal_ClearAuditResult(ClearAuditEntries entries);
    // Batches not yet on the plant server, the key of the oldest and the
    // server's last error.
    void Signal_PlantBacklogChanged(int batches, QString oldestKey, QString lastError);

public slots:
    // Checks the file, creates what is missing, writes back what a closed
    // store left in the side file and starts the upkeep of the sums.
    void Start();
    // Writes what it can before the stop token's deadline; the rest is in
    // the side files already, for the next store on this folder.
    void Shutdown();
    // Emits Signal_SumsIdle once the sums are true to the rows and no row
    // older than the kept days is left to prune.
    void ReportSumsIdle();
    // Rows older than this many days are pruned, their hourly sums kept for
    // good; 0 keeps every row.
    void Slot_SetKeepDays(int days);
    // Ships every committed batch to the plant server at address (a libpq
    // URI or key=value string) under the line's name; an empty address
    // stops shipping.
    void SetPlantServer(QString address, QString line);

    void Slot_Init();
    void Slot_AddProduct(QString tskName, qint64 pageTotalCount, qint64 pageNGCount,
        qint64 pageOKCount, QString camData);
    void Slot_AddDetectItem(QString tskName, QString item);
    void Slot_FindData(QString tmStart, QString tmEnd, QString prj);
    void Slot_FindItemData(QString tmStart, QString tmEnd, QString prj);
    void Slot_ClearData(QString);
    // Hourly production of one model over the range, for the trend chart.
    void Slot_FindTrendData(QString tmStart, QString tmEnd, QString prj);
    // At most limit recorded clears, newest first; every one for a negative limit.
    void Slot_FindClearAudit(int limit);

private:
    enum class Tables { Present, Missing, Unknown };

    void InitTable();
    // Sets an unusable file aside; an interrupted check is run again next start.
    void CheckFile();
    // Unknown while the file is locked or still being copied over.
    Tables TablesMissing();
    void PrepareFile();
    // Gives the file the tables it lacks, or leaves that to a later operation.
    void PrepareTables();
    void ReplayPendingFile();
    void UseWal();
    // Logs the text followed by the query's error.
    void LogFailure(const QString& failure, const QString& error);
    // Opens the file for a request and looks for other connections' commits.
    bool OpenFor(const QString& failure);
    // Refuses an empty model name where one is needed, with its log line.
    bool RequireModel(const QString& prj);
    QDateTime Now() const;
    kestro::HistoryQuery Query();
    // Deletes the model's rows and sums and records the clear, all or
    // nothing; false in *printed when the hours' prints could not follow.
    bool DeleteModel(const QString& prj, bool* printed, bool* locked);
    enum class ClearResult { Done, Locked, Failed };
    ClearResult ClearModel(const QString& prj);
    // Runs the clears that found the file locked, in order; false while the
    // first still does, with the retry armed. Batches wait behind them, so
    // none written after a clear was asked for is deleted by it.
    bool RunWaitingClears();
    // Logs the clears a closing store leaves undone.
    void ReportClearsUndone();

    // Queues the batch and writes the queue unless a retry is already due.
    void Enqueue(kestro::PendingBatch batch, const QString& openFailure);
    // Writes the queue front to back until a write fails; logFailure logs
    // that failure with the table's insert failure text.
    void WriteQueued(bool logFailure);
    void RetryQueued();
    // Sets the file aside and starts a fresh one, as the start check does for
    // a file that refuses the store's rows; false when it could not, now or
    // at an earlier attempt since the queue was last written.
    bool SetAsideRefusing(kestro::StoreTable table, const QSqlError& error);
    // Puts the batches that wait into this store's side file.
    void KeepWaiting();
    // Logs where the batches left at close are kept, or their counts.
    void ReportSaved();
    // The file would not open: the queue waits for the retry.
    void WaitForFile();
    // The queue, kept in the side file, waits for the retry; error is shown meanwhile.
    void WaitForRetry(const QString& error);
    void ReportQueue();
    void NoteFile();
    // Another connection committed: every hour is verified again.
    void NoticeOutsideCommits();
    // Says beside the file whether the sums were verified at this close.
    void NoteClosed(const QByteArray& closedState);
    // Rows were seen above the sums' watermark: fold them in, in small steps.
    void CatchUpSoon();
    void ScheduleUpkeep(int delayMs = 0);
    // Runs one history query and emits its result, or logs the failure text
    // followed by the query's error.
    template <class Result, class Run, class Emit>
    void Answer(const QString& failure, Run run, Emit emitResult)
    {
        kestro::HistoryQuery query = Query();
        Result result;
        if (!run(query, &result)) {
            LogFailure(failure, query.ErrorText());
            return;
        }
        emitResult(result);
        if (query.SawBacklog())
            CatchUpSoon();
    }
    void RunUpkeep();
    // Starts a pruning pass when the oldest hour to keep has moved.
    void ArmPruning();
    // One pruning step, once the sums are true to the rows; false when none ran.
    bool RunPruning();
    // A find reached the store thread.
    void TakeFind();

    kestro::StoreConnection connection;
    QString lastStart;
    QString lastEnd;
    QString lastPrj;
    Clock clock;
    bool started = false;
    bool useSums = true;
    qint64 fileId = 0;
    bool tablesPending = false;
    kestro::WriteQueue queue;
    kestro::SideJournal journal;
    kestro::BatchWriter::Claims claims;
    bool idleWanted = false;
    QString lastError;
    // A file that refuses the batches could not be set aside: they wait
    // until someone moves it, and no second attempt floods the log.
    bool asideFailed = false;
    int reportedWaiting = 0;
    QString reportedError;
    kestro::HourlySumsUpkeep upkeep;
    kestro::RowPruning pruning;
    std::shared_ptr<std::atomic<int>> pendingFinds;
    QTimer retryTimer;
    QTimer upkeepTimer;
    kestro::ForwardFeed forward;
    QStringList clearsWaiting;
};
