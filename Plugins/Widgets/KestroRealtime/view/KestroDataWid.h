#pragma once

#include "CachedRateText.h"
#include "CamCounterMaps.h"
#include "CamResult.h"
#include "CapacityWindow.h"
#include "HistoryButtonTip.h"
#include "RowVerdictObjects.h"
#include "SysInterfaceImpl.h"
#include "ui_KestroDataWid.h"

#include <QCborValue>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QVector>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class HistoryDataWid;
class KestroDatas;
namespace kestro {
class OkRateWatch;
} // namespace kestro
class QJsonObject;
class QLabel;
class QTableView;
class QTimer;
class SysInterface;

// The live statistics panel: merges the camera results of cameras 0, 1 and 2
// into one verdict per row, sends each product result back to the host, and
// shows the running figures kept by the statistics store.
class KestroDataWid : public QWidget {
    Q_OBJECT

public:
    // Milliseconds of a monotonic clock; only differences are used.
    using Clock = std::function<qint64()>;

    // sysInterface is the panel's proxy; not owned, must outlive the view.
    explicit KestroDataWid(SysInterface* sysInterface, QWidget* parent = nullptr);
    ~KestroDataWid() override;

    // Replaces the clock behind the detection times, the run time and the
    // capacity window; a seam for tests.
    void SetClock(Clock clock);

private slots:
    void Slot_ProductDetectionCompleted(const ProductProcessData& data);
    void Slot_CamearDetectionCompleted(const ProductProcessData& data);
    void Slot_RunModeChanged(CurMode mode);
    void Slot_BtnHistoryDataClicked();
    void Slot_TimerPerMinuteCount();
    void Slot_TaskManagerReqResetCounter();
    // The host changed a user parameter: the kept days, the alarm's limits
    // or the plant server.
    void Slot_UserParamChanged(const QString& var);

private:
    using CamCounters = kestro::CamCounterMaps::Cameras;
    using CategoryTotals = QMap<QString, qint64>;

    void InitUi();
    void InitConnect();
    // The OK-rate alarm's label and the sparkline beside the summary figures.
    void InitRateWatch();
    void ReadAlarmLimits();
    // The store's batches waiting for the file, and the file it set aside,
    // in the history button's tooltip.
    void ShowWriteQueue(int waiting, const QString& lastError);
    void ShowFileSetAside(const QString& asidePath);
    void ShowPlantBacklog(int batches, const QString& oldestKey, const QString& lastError);
    // The host's "kestro_server" and "kestro_line" to the store; read at the
    // start and whenever the host says one changed.
    void ApplyPlantServer();
    void UpdateCapacity(qint64 now);
    void UpdateTimeFigures(qint64 now);
    void UpdateSummaryLabels();
    void ProcessROIResultBool(
        std::shared_ptr<kestro::CamResult>& camResult, const QJsonObject& obj);
    void ProcessROIResultCategory(
        std::shared_ptr<kestro::CamResult>& camResult, const QJsonObject& obj);
    // Values in position order, or nothing (with the critical line) when the
    // object does not hold exactly one value per position.
    static QVector<QCborValue> PositionValues(const QJsonObject& obj, const char* sizeMessage);
    // A host that stops sending product results must not grow the backlog.
    void BoundBacklog(int cam, kestro::CamResult& camResult);
    // Positions filed under another rows-per-detection would be merged late.
    void DropPendingPositions(int oldRows, int newRows);
    // Hands the host's kestro_keep_days to the store.
    void ApplyKeepDays();
    void ConsumeCamResult(int cam, QJsonObject& rows, CamCounters& camData, QVector<bool>& rowOK);
    void UpdateCamRow(int cam);
    void UpdateStation(int cam, const QMap<QString, int>& tally);
    static void SetTextIfChanged(QLabel* label, const QString& text);
    // Results of cameras that are never merged would pile up for good.
    bool AcceptsCamera(int cam);
    // Where a window placed at wanted lies within its screen's available area.
    static QPoint OnScreen(const QRect& wanted, QWidget* dialog);
    // The host's top-level "MainWindow", or null when the host has none.
    QWidget* FindMainWindow() const;

    Ui::KestroDataWidClass ui;
    SysInterface* sysInterface;
    QList<QTableView*> camTables;
    std::shared_ptr<KestroDatas> spDatas;
    kestro::CapacityWindow minuteCounts;
    std::optional<qint64> lastTime;
    std::optional<qint64> startTime;
    QTimer* tickTimer = nullptr;
    bool refreshDue = true;
    int rowsPerDetect = 10;
    QMap<int, std::shared_ptr<kestro::CamResult>> camResults;
    // Per camera, NG pieces by dominant category since the panel started.
    // Outside camResults: the counter reset keeps them, as it keeps the
    // store's running totals that the camera table shows.
    QMap<int, CategoryTotals> ngCategoryTotals;
    QSet<int> droppedCameras;
    kestro::RowVerdictObjects rowVerdicts;
    kestro::CamCounterMaps camCounterMaps;
    kestro::HistoryButtonTip historyTip;
    kestro::CachedRateText okRateText;
    std::array<kestro::CachedRateText, 3> camRateTexts;
    // Dialogs this view opened; they read its proxy, so they go before it.
    QList<QPointer<HistoryDataWid>> historyDialogs;
    Clock clock;
    kestro::OkRateWatch* rateWatch = nullptr;
};
