#pragma once

#include "ClearAuditEntry.h"
#include "HistoryProDatas.h"
#include "HistoryProItems.h"
#include "HistoryProTrend.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace kestro {
class FileCalls;
class FileKeeper;
class ForwardFeed;
class HistoryFinds;
class ModelClears;
class StopToken;
class StoreConnection;
class SumsMaintenance;
class WritePath;
} // namespace kestro

// The only object that touches the statistics database. Built on the thread
// that creates the store, then moved to the store thread, where it registers
// its connection and where every slot runs. Failures are logged and
// never reported to the caller; a batch that cannot be written waits in a
// queue and is written, in order, as soon as the file lets it. It hands
// every request to the part that owns that job.
class KestroDatasWork : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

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
    bool PlantIdle() const;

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
    // Wires the parts' narrow calls to one another.
    void WireParts();
    // False while the quick check runs off the store thread: the retry is
    // armed, so batches and clears wait in order for its verdict.
    bool FileChecked();
    // Opens the file for a request and looks for other connections' commits.
    bool OpenFor(const QString& failure);
    // Refuses an empty model name where one is needed, with its log line.
    bool RequireModel(const QString& prj);
    QDateTime Now() const;
    // Writes the batch just queued unless a retry is already due.
    void WriteAppended(const QString& openFailure);
    // A model was cleared: the sums and the plant follow, the last find is answered again.
    void AfterClear(bool printed);

    Clock clock;
    bool started = false;
    bool useSums = true;
    // The connection outlives every part that uses it.
    std::unique_ptr<kestro::StoreConnection> connection;
    std::unique_ptr<kestro::FileKeeper> file;
    std::unique_ptr<kestro::WritePath> writes;
    std::unique_ptr<kestro::SumsMaintenance> maintenance;
    std::unique_ptr<kestro::ForwardFeed> forward;
    std::unique_ptr<kestro::HistoryFinds> finds;
    std::unique_ptr<kestro::ModelClears> clears;
};
