#pragma once

#include "CamStatsDatas.h"
#include "ClearAuditEntry.h"
#include "HistoryProDatas.h"
#include "HistoryProItems.h"
#include "HistoryProTrend.h"
#include "HistorySource.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class KestroDatasWork;
namespace kestro {
class LineSource;
class PlantSource;
class StopToken;
} // namespace kestro

using HistoryProDatasMap = QMap<QString, std::shared_ptr<HistoryProDatas>>;
Q_DECLARE_METATYPE(HistoryProDatasMap)

// The statistics store as the GUI thread sees it: running counters for the
// live panel, two batches flushed to the worker thread once per window, and
// the relays of history queries and their results. Lives on the GUI thread;
// every database access happens on its own store thread.
class KestroDatas : public QObject {
    Q_OBJECT

public:
    // Local time source of the worker, called on the store thread.
    using Clock = std::function<QDateTime()>;

    static constexpr int DefaultBatchIntervalMs = 4000;

    // The database is dataDir + "/KestroData.db". An empty clock means the
    // system's local time. TestSettings (KESTRO_BATCH_INTERVAL_MS,
    // KESTRO_BUSY_TIMEOUT_MS, KESTRO_RETRY_INTERVAL_MS, KESTRO_PLANT_RETRY_MS)
    // may replace the batch window, the worker's wait for a locked file and
    // its retry intervals.
    explicit KestroDatas(const QString& dataDir, Clock workerClock = Clock());
    // Flushes both pending batches and lets the worker write them; what the
    // file does not take within CloseBudgetMs (a lock, say) is kept in the
    // side file for the next store, so closing never blocks the host long.
    ~KestroDatas() override;

    static constexpr int CloseBudgetMs = 700;

    // How long a closing store may still wait for the file; a seam for tests.
    void SetCloseBudget(int ms);
    // Window of the two batches; a seam for tests.
    void SetBatchInterval(int ms);
    // Whether queries use the hourly sums (the default) or read every row;
    // a seam for tests and benchmarks. Call before the first query.
    void SetHourlySums(bool use);
    // The worker's wait for a locked file and its retry interval; seams for
    // tests. Call before the first write.
    void SetBusyTimeout(int ms);
    void SetRetryInterval(int ms);
    // Rows older than this many days are pruned on the store thread, whole
    // hours whose hourly sums are kept for good; 0 keeps every row.
    void SetKeepDays(int days);
    // How soon an unreachable server is tried again, the backoff growing
    // from there; a seam for tests. TestSettings may set it too.
    void SetPlantRetryInterval(int ms);
    // Asks for Signal_SumsIdle once the hourly sums are true to the rows and
    // nothing is left to prune.
    void RequestSumsIdle();
    // Where an unusable file was kept; empty when none was.
    QString SetAsidePath() const;

    void AddProduct(int total, int ng, int ok, const QMap<int, QMap<QString, int>>& cams);
    void AddDetectItems(int station, const QMap<QString, int>& items);
    void AddCamStats(int cam, int total, int ng, int ok);

    // The running counters are 64-bit: a long run passes 2^31 pieces.
    qint64 GetTotalCount() const;
    qint64 GetNGCount() const;
    qint64 GetOKCount() const;
    float GetOKRate() const;
    qint64 GetCamTotalCount(int cam) const;
    qint64 GetCamNGCount(int cam) const;
    qint64 GetCamOKCount(int cam) const;
    float GetCamOKRate(int cam) const;

    void SetTaskName(const QString& name);
    void FindData(QString tmStart, QString tmEnd, QString prj);
    void FindItemData(QString tmStart, QString tmEnd, QString prj);
    void ClearData(QString prj);
    void FindTrendData(QString tmStart, QString tmEnd, QString prj);
    // Asks for at most limit recorded clears (every one for a negative
    // limit), answered by Signal_ClearAuditResult, newest first.
    void FindClearAudit(int limit);

    // The plant's PostgreSQL server (a libpq URI or key=value text; passwords
    // belong in libpq's password file) and this line's name on it. The store
    // ships every committed batch there from a thread of its own, the local
    // file staying the truth and the buffer, and a plant reader on another
    // thread answers the plant finds. An empty address stops both.
    void SetPlantServer(const QString& address, const QString& line);
    bool HasPlantServer() const;
    QString PlantServer() const;
    QString PlantLine() const;

    // The history dialog's two sources, as long as the facade: the line's
    // own file, over FindData, FindItemData and FindTrendData and their
    // results, and the plant server, which answers nothing without one.
    HistorySource* LineHistory() const;
    HistorySource* PlantHistory() const;

signals:
    // A window's sums: 64-bit, as its products together may pass 2^31 pieces.
    void Signal_AddProduct(QString tskName, qint64 pageTotalCount, qint64 pageNGCount,
        qint64 pageOKCount, QString camData);
    void Signal_AddDetectItem(QString tskName, QString itemData);
    void Signal_FindData(QString tmStart, QString tmEnd, QString prj);
    void Signal_FindItemData(QString tmStart, QString tmEnd, QString prj);
    void Signal_FindResult(QMap<QString, std::shared_ptr<HistoryProDatas>> prjDatas);
    void Signal_FindItemResult(std::shared_ptr<HistoryProItems> _spDatas);
    void Signal_ClearData(QString);
    void Signal_RequestInitItemResult(QString tskName);
    // Batches waiting for the file (0 once all are in) and the last error.
    void Signal_WriteQueueChanged(int waiting, QString lastError);
    void Signal_FindTrendData(QString tmStart, QString tmEnd, QString prj);
    void Signal_FindTrendResult(std::shared_ptr<HistoryProTrend> trend);
    void Signal_SumsIdle();
    // Batches not yet on the plant server (0 once all are), the time key of
    // the oldest and the server's last error, empty while it takes them.
    void Signal_PlantBacklogChanged(int batches, QString oldestKey, QString lastError);
    // The unusable file was kept under asidePath and a fresh one begun (by
    // the start check, or when the file's rules refused a batch), so the
    // history starts empty.
    void Signal_FileSetAside(QString asidePath);
    void Signal_FindClearAudit(int limit);
    void Signal_ClearAuditResult(ClearAuditEntries entries);

private:
    // One finished product as the product batch keeps it; one product's
    // counts are small, their sum over the window is not.
    struct PendingProduct {
        int total;
        int ng;
        int ok;
        QMap<int, QMap<QString, int>> cams;
    };

    void NoteFileSetAside(const QString& asidePath);
    void FlushProducts();
    void FlushDetectItems();
    // Posts the thread's quit behind every request already sent, so the
    // worker handles them all before its loop ends.
    void StopStoreThread();
    static void RegisterMetaTypes();

    qint64 totalCount = 0;
    qint64 ngCount = 0;
    qint64 okCount = 0;
    bool itemFlushPending = false;
    bool productFlushPending = false;
    QMap<int, std::shared_ptr<CamStatsDatas>> camStats;
    QThread storeThread;
    QString taskName;
    // Added across a window's calls: 64-bit.
    QMap<int, QMap<QString, qint64>> pendingItems;
    std::vector<PendingProduct> pendingProducts;
    std::mutex itemMutex;
    std::mutex productMutex;
    // Single-shot; members so that none can fire once the facade is gone.
    QTimer productTimer;
    QTimer itemTimer;
    // Lives on the store thread; only used to queue calls behind the requests.
    KestroDatasWork* worker = nullptr;
    std::shared_ptr<kestro::StopToken> stopToken;
    // Finds sent to the worker and not yet begun.
    std::shared_ptr<std::atomic<int>> pendingFinds;
    int closeBudgetMs = CloseBudgetMs;
    QString setAsidePath;
    QString plantAddress;
    QString plantLine;
    std::unique_ptr<kestro::LineSource> lineSource;
    std::unique_ptr<kestro::PlantSource> plantSource;
};
