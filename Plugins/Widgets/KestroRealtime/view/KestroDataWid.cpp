#include "KestroDataWid.h"

#include "CentredRows.h"
#include "HistoryDataWid.h"
#include "KestroDatas.h"
#include "MemberOrder.h"
#include "NGCategoryModel.h"
#include "OkRateWatch.h"
#include "RateSparkline.h"
#include "ScreenFit.h"
#include "SysInterface.h"
#include "UserParams.h"

#include <QApplication>
#include <QDebug>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QScreen>
#include <QSignalBlocker>
#include <QSysInfo>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

namespace {

constexpr int PositionsPerImage = 50;
// The host parameter naming how many days of raw rows the store keeps.
const QString KeepDaysParam = QStringLiteral("kestro_keep_days");
// The plant server's address and this line's name on it.
const QString ServerParam = QStringLiteral("kestro_server");
const QString LineParam = QStringLiteral("kestro_line");
constexpr int MaxKeepDays = 36500;
constexpr int TickIntervalMs = 1000;
// Images a camera may run ahead of the product results before its oldest
// pending positions are dropped.
constexpr quint64 MaxImagesAhead = 100;

qint64 SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The slots run between the host's cameras and its motion control: debug
// texts are built only when someone reads them.
bool DebugLogging()
{
    return QLoggingCategory::defaultCategory()->isDebugEnabled();
}

// The host's index of a product; INT_MIN has no predecessor and stays INT_MIN.
int ProductIndex(int productId)
{
    return int(std::max<qint64>(qint64(productId) - 1, std::numeric_limits<int>::min()));
}

quint64 ImageBase(int rowsPerDetect, const kestro::CamResult& camResult)
{
    return quint64(rowsPerDetect) * camResult.imageCount;
}

// The message's result, {"1": product}, with the product's members set in a
// copy of its shape: inserting them one by one grows a fresh object each time.
QJsonObject ProductResult(int productId, const QJsonObject (&camRows)[3])
{
    static const QJsonObject productShape { { QStringLiteral("pid"), QString() },
        { QStringLiteral("roiResult"), QJsonObject() },
        { QStringLiteral("colorResult"), QJsonObject() },
        { QStringLiteral("roi2Result"), QJsonObject() } };
    static const QJsonObject resultShape { { QStringLiteral("1"), QJsonObject() } };
    QJsonObject product = productShape;
    product.find(QLatin1String("pid")).value() = QString::number(productId);
    product.find(QLatin1String("roiResult")).value() = camRows[0];
    product.find(QLatin1String("colorResult")).value() = camRows[1];
    product.find(QLatin1String("roi2Result")).value() = camRows[2];
    QJsonObject result = resultShape;
    result.begin().value() = product;
    return result;
}

int RowsForDetectStep(double step)
{
    if (step > 10 && step <= 20)
        return 20;
    if (step > 20 && step <= 30.01)
        return 30;
    if (step > 30 && step <= 40.01)
        return 40;
    if (step > 40 && step <= 50.01)
        return 50;
    return 10;
}

} // namespace

KestroDataWid::KestroDataWid(SysInterface* sysInterface, QWidget* parent)
    : QWidget(parent)
    , sysInterface(sysInterface)
    , spDatas(std::make_shared<KestroDatas>(sysInterface->sysImpl->dataDir()))
    , clock(SteadyMilliseconds)
{
    // A plain QWidget subclass paints no style-sheet background without it.
    setAttribute(Qt::WA_StyledBackground);
    ui.setupUi(this);
    InitUi();
    InitRateWatch();
    InitConnect();
    ReadAlarmLimits();
}

KestroDataWid::~KestroDataWid()
{
    // The panel deletes the proxy before its view: an open dialog is closed
    // and deleted now, which ends its exec() in Slot_BtnHistoryDataClicked.
    for (const QPointer<HistoryDataWid>& dialog : qAsConst(historyDialogs))
        delete dialog.data();
    // A history dialog may still hold a share; the store lives on with it.
    spDatas.reset();
}

void KestroDataWid::SetClock(Clock newClock)
{
    clock = std::move(newClock);
}

void KestroDataWid::InitUi()
{
    QTableWidget* camTable = ui.tblWidCam;
    camTable->setColumnCount(5);
    camTable->verticalHeader()->hide();
    camTable->setSelectionMode(QAbstractItemView::NoSelection);
    camTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    camTable->setHorizontalHeaderLabels({ QStringLiteral("相机"), QStringLiteral("总数"),
        QStringLiteral("合格"), QStringLiteral("缺陷"), QStringLiteral("合格率") });
    camTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    camTable->horizontalHeader()->resizeSection(0, 60);

    const int cameras = sysInterface->sysImpl->cameraCount();
    for (int station = 0; station < cameras; ++station) {
        auto* table = new QTableView(this);
        // The model belongs to its table and goes with it.
        auto* model = new NGCategoryModel(table);
        model->SetHeaders(
            { QStringLiteral("序号"), QStringLiteral("检测项"), QStringLiteral("NG数") });
        table->setModel(model);
        table->verticalHeader()->hide();
        table->setAlternatingRowColors(true);
        table->setSelectionMode(QAbstractItemView::NoSelection);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        ui._tabCam->addTab(table, QStringLiteral("工位%1").arg(station + 1));
        camTables.append(table);

        // Every cell gets its item now, so later updates only set texts.
        kestro::CentredRows::Append(camTable, { QString::number(station + 1), {}, {}, {}, {} });
    }

    spDatas->SetTaskName(sysInterface->sysImpl->currentTaskName());
    ApplyKeepDays();
    qInfo() << "CurThreadID：" << QThread::currentThreadId();
}

void KestroDataWid::InitRateWatch()
{
    auto* alarmLabel = new QLabel(this);
    alarmLabel->setObjectName(QStringLiteral("lbAlarm"));
    alarmLabel->setWordWrap(true);
    alarmLabel->setStyleSheet(QStringLiteral(
        "#lbAlarm{background-color:#D32F2F;color:#FFFFFF;font-size:18px;padding:4px;}"));
    ui.verticalLayout_3->insertWidget(1, alarmLabel);
    auto* sparkline = new kestro::RateSparkline(ui.groupBox);
    sparkline->setObjectName(QStringLiteral("widRateSparkline"));
    // Small enough that long figures take the room first: the panel keeps its width.
    sparkline->setMinimumSize(110, 70);
    ui.gridLayout->addWidget(sparkline, 0, 4, 4, 1);
    rateWatch = new kestro::OkRateWatch(
        alarmLabel, sparkline, [this] { return clock(); }, this);
}

// Read at start and whenever the host says one of them changed.
void KestroDataWid::ReadAlarmLimits()
{
    const kestro::UserParams params(sysInterface->sysImpl);
    rateWatch->SetLimits(kestro::AlarmLimits::From(params.Number(kestro::AlarmLimits::RateParam),
        params.Number(kestro::AlarmLimits::WindowParam)));
}

// Absent or 0 keeps every row; a value that is no whole number of days in
// range keeps every row too, as deleting on a mistyped parameter could not
// be undone.
void KestroDataWid::ApplyKeepDays()
{
    const std::optional<double> days
        = kestro::UserParams(sysInterface->sysImpl).Number(KeepDaysParam);
    int keep = 0;
    if (days && *days >= 0 && *days <= MaxKeepDays && std::floor(*days) == *days)
        keep = int(*days);
    else if (days)
        qWarning().noquote() << QStringLiteral(
            "用户参数%1的值%2无效（应为0到%3的整数天），原始记录全部保留。")
                                    .arg(KeepDaysParam)
                                    .arg(*days)
                                    .arg(MaxKeepDays);
    spDatas->SetKeepDays(keep);
}

void KestroDataWid::Slot_UserParamChanged(const QString& var)
{
    if (var == KeepDaysParam)
        ApplyKeepDays();
    if (kestro::AlarmLimits::IsParam(var))
        ReadAlarmLimits();
    if (var == ServerParam || var == LineParam)
        ApplyPlantServer();
}

void KestroDataWid::InitConnect()
{
    connect(sysInterface, &SysInterface::curRunningModeChanged, this,
        &KestroDataWid::Slot_RunModeChanged);
    connect(sysInterface, &SysInterface::productDetectionCompleted, this,
        &KestroDataWid::Slot_ProductDetectionCompleted);
    connect(sysInterface, &SysInterface::cameraDetectionCompleted, this,
        &KestroDataWid::Slot_CamearDetectionCompleted);
    connect(sysInterface, &SysInterface::Signal_TaskManagerReqResetCounter, this,
        &KestroDataWid::Slot_TaskManagerReqResetCounter);
    connect(
        sysInterface, &SysInterface::userParamChanged, this, &KestroDataWid::Slot_UserParamChanged);
    connect(
        ui.btnHistoryData, &QPushButton::clicked, this, &KestroDataWid::Slot_BtnHistoryDataClicked);
    connect(spDatas.get(), &KestroDatas::Signal_WriteQueueChanged, this,
        &KestroDataWid::ShowWriteQueue);
    connect(
        spDatas.get(), &KestroDatas::Signal_FileSetAside, this, &KestroDataWid::ShowFileSetAside);
    connect(spDatas.get(), &KestroDatas::Signal_PlantBacklogChanged, this,
        &KestroDataWid::ShowPlantBacklog);
    ApplyPlantServer();
}

void KestroDataWid::ApplyPlantServer()
{
    const kestro::UserParams params(sysInterface->sysImpl);
    const QString address = params.Text(ServerParam).value_or(QString());
    const QString line = params.Text(LineParam).value_or(QSysInfo::machineHostName());
    spDatas->SetPlantServer(address.trimmed(), line);
}

void KestroDataWid::ShowPlantBacklog(
    int batches, const QString& oldestKey, const QString& lastError)
{
    historyTip.SetPlantBacklog(batches, oldestKey, lastError, QDateTime::currentDateTime());
    ui.btnHistoryData->setToolTip(historyTip.Text());
}

// The history then lacks the waiting batches; the button says so until the
// store has written them all.
void KestroDataWid::ShowWriteQueue(int waiting, const QString& lastError)
{
    historyTip.SetWriteQueue(waiting, lastError);
    ui.btnHistoryData->setToolTip(historyTip.Text());
}

// The history looks empty from then on; the button says where the old one is.
void KestroDataWid::ShowFileSetAside(const QString& asidePath)
{
    historyTip.SetFileSetAside(asidePath);
    ui.btnHistoryData->setToolTip(historyTip.Text());
}

void KestroDataWid::Slot_ProductDetectionCompleted(const ProductProcessData& data)
{
    const int rows = rowsPerDetect;
    QVector<bool> rowOK(rows, true);
    QJsonObject camRows[3];
    CamCounters camData;
    for (int cam = 0; cam < 3; ++cam)
        ConsumeCamResult(cam, camRows[cam], camData, rowOK);

    const int productId = data.imageDatas.isEmpty() ? 0 : data.imageDatas.first().productId;
    ProductResultMessage message;
    message.index = data.imageDatas.isEmpty() ? -1 : ProductIndex(productId);
    message.values = data.valueList;
    message.result = ProductResult(productId, camRows);
    message.kind = 3;
    message.flag = false;
    message.reserved = 0;
    const QJsonObject sent = message.result;
    sysInterface->sysImpl->sendProductResult(std::move(message));
    if (DebugLogging())
        qDebug().noquote() << "结果给运控："
                           << QString::fromUtf8(QJsonDocument(sent).toJson(QJsonDocument::Compact));

    const int ng = int(std::count(rowOK.cbegin(), rowOK.cend(), false));
    spDatas->AddProduct(rows, ng, rows - ng, camCounterMaps.Shared(camData));
    UpdateSummaryLabels();

    const qint64 now = clock();
    rateWatch->AddProduct(now, rowOK);
    minuteCounts.Add(now, rows);
    if (refreshDue) {
        UpdateTimeFigures(now);
        UpdateCapacity(now);
        refreshDue = false;
    }
    if (!startTime)
        startTime = now;
    lastTime = now;
}

void KestroDataWid::UpdateSummaryLabels()
{
    SetTextIfChanged(ui.lbTotal, QString::number(spDatas->GetTotalCount()));
    SetTextIfChanged(ui.lbNGCount, QString::number(spDatas->GetNGCount()));
    SetTextIfChanged(ui.lbOKCount, QString::number(spDatas->GetOKCount()));
    SetTextIfChanged(ui.lbOKPercent, okRateText.Of(spDatas->GetOKRate()));
}

void KestroDataWid::SetTextIfChanged(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

void KestroDataWid::UpdateTimeFigures(qint64 now)
{
    if (!lastTime || !startTime)
        return;
    const qint64 sinceLast = now - *lastTime;
    const qint64 running = now - *startTime;
    SetTextIfChanged(
        ui.lbRealDTm, QStringLiteral("%1 ms").arg(double(sinceLast) / rowsPerDetect, 0, 'f', 1));
    const qint64 secs = running / 1000;
    SetTextIfChanged(ui.lbRunTime,
        QStringLiteral("%1:%2:%3").arg(secs / 3600).arg((secs % 3600) / 60).arg(secs % 60));
}

void KestroDataWid::UpdateCapacity(qint64 now)
{
    minuteCounts.Prune(now);
    if (minuteCounts.IsEmpty())
        return;
    const qint64 pieces = minuteCounts.Pieces();
    const qint64 secs = minuteCounts.AgeSecs(now);
    if (secs <= 0 || pieces <= 0)
        return;
    SetTextIfChanged(
        ui.lbCapaPerHour, QStringLiteral("%1").arg(double(pieces) * 3600 / secs, 0, 'f', 1));
    SetTextIfChanged(
        ui.lbDTm, QStringLiteral("%1 ms").arg(double(secs) * 1000 / pieces, 0, 'f', 1));
}

void KestroDataWid::Slot_CamearDetectionCompleted(const ProductProcessData& data)
{
    const int cam = data.imageDatas.size() == 1 ? data.imageDatas.first().cameraId : -1;
    if (!AcceptsCamera(cam))
        return;
    auto& camResult = camResults[cam];
    if (!camResult)
        camResult = std::make_shared<kestro::CamResult>();

    if (!data.imageDatas.isEmpty()) {
        for (const ToolResult& tool : data.imageDatas.first().toolResults) {
            for (auto it = tool.outputs.constBegin(); it != tool.outputs.constEnd(); ++it) {
                if (it.key() == QStringLiteral("ROI结果Plus")) {
                    ProcessROIResultBool(camResult, it.value().toJsonObject());
                } else if (it.key() == QStringLiteral("ROI缺陷类别名")) {
                    if (DebugLogging())
                        qDebug() << "----------->cam Id:" << cam;
                    ProcessROIResultCategory(camResult, it.value().toJsonObject());
                }
            }
        }
    }
    BoundBacklog(cam, *camResult);
    ++camResult->imageCount;
}

void KestroDataWid::BoundBacklog(int cam, kestro::CamResult& camResult)
{
    const quint64 keep = quint64(rowsPerDetect) * (MaxImagesAhead - 1);
    const quint64 base = ImageBase(rowsPerDetect, camResult);
    if (base <= keep)
        return;
    const quint64 oldestKept = base - keep;
    kestro::PendingPositions& positions = camResult.prodResults;
    if (positions.isEmpty() || positions.firstKey() >= oldestKept)
        return;
    // Once per record: a host that stopped would log this for every image.
    if (!camResult.backlogWarned) {
        camResult.backlogWarned = true;
        qWarning().noquote() << QStringLiteral(
            "相机%1的结果超过%2张图像未被产品结果取走，丢弃最旧的位置。")
                                    .arg(cam)
                                    .arg(MaxImagesAhead);
    }
    positions.DropBefore(oldestKept);
}

bool KestroDataWid::AcceptsCamera(int cam)
{
    if (cam >= 0 && cam < 3)
        return true;
    // One line per camera: such results may arrive many times a second.
    if (!droppedCameras.contains(cam)) {
        droppedCameras.insert(cam);
        qCritical() << "相机编号不在0~2，结果不参与合并，已丢弃。相机：" << cam;
    }
    return false;
}

QVector<QCborValue> KestroDataWid::PositionValues(const QJsonObject& obj, const char* sizeMessage)
{
    // Checked before anything else: a huge object must cost no sorting.
    if (obj.size() != PositionsPerImage) {
        qCritical() << sizeMessage;
        return {};
    }
    return kestro::MemberOrder::Values(obj);
}

void KestroDataWid::ProcessROIResultBool(
    std::shared_ptr<kestro::CamResult>& camResult, const QJsonObject& obj)
{
    static const QCborValue ng(QStringLiteral("NG"));
    const QVector<QCborValue> values = PositionValues(obj, "ROI结果Plus，数量不是50.");
    const QVector<kestro::ProdResult*> window
        = camResult->prodResults.Window(ImageBase(rowsPerDetect, *camResult), values.size());
    for (int j = 0; j < values.size(); ++j) {
        if (values.at(j) == ng)
            window.at(j)->isOK = false;
    }
}

void KestroDataWid::ProcessROIResultCategory(
    std::shared_ptr<kestro::CamResult>& camResult, const QJsonObject& obj)
{
    if (DebugLogging())
        qDebug().noquote() << "ROI缺陷类别名"
                           << QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented));
    const QVector<QCborValue> values = PositionValues(obj, "ROI结果类别，数量不是50.");
    const QVector<kestro::ProdResult*> window
        = camResult->prodResults.Window(ImageBase(rowsPerDetect, *camResult), values.size());
    for (int j = 0; j < values.size(); ++j)
        window.at(j)->categoryCounts.Add(values.at(j).toString());
}

void KestroDataWid::ConsumeCamResult(
    int cam, QJsonObject& rows, CamCounters& camData, QVector<bool>& rowOK)
{
    const auto found = camResults.constFind(cam);
    if (found == camResults.constEnd())
        return;
    kestro::CamResult& camResult = **found;

    QVector<int> ngRows;
    QMap<QString, int> tally;
    int row = 0;
    const int taken
        = camResult.prodResults.TakeOldest(rowsPerDetect, [&](const kestro::ProdResult& result) {
              if (!result.isOK) {
                  ngRows.append(row);
                  rowOK[row] = false;
                  ++tally[result.categoryCounts.Dominant()];
              }
              ++row;
          });
    rows = rowVerdicts.Of(taken, ngRows);
    const int ng = ngRows.size();
    const int ok = taken - ng;

    spDatas->AddCamStats(cam, taken, ng, ok);
    UpdateCamRow(cam);
    UpdateStation(cam, tally);
    spDatas->AddDetectItems(cam, tally);
    camData[cam] = camCounterMaps.Of(cam, taken, ng, ok);
}

// A host with fewer cameras than the merged ones has no row or table for the
// camera; the store and the product message still get its figures.
// The texts are set with the table's model quiet and the changed cells then
// repainted at once, which is all the table's view does on a change: no one
// else listens to the panel's table, and each notice costs more than a text.
void KestroDataWid::UpdateCamRow(int cam)
{
    QTableWidget* camTable = ui.tblWidCam;
    if (cam >= camTable->rowCount())
        return;
    const QString texts[] = { QString::number(spDatas->GetCamTotalCount(cam)),
        QString::number(spDatas->GetCamOKCount(cam)), QString::number(spDatas->GetCamNGCount(cam)),
        camRateTexts.at(size_t(cam)).Of(spDatas->GetCamOKRate(cam)) };
    QAbstractItemModel* model = camTable->model();
    int firstChanged = 0;
    int lastChanged = 0;
    {
        const QSignalBlocker quiet(model);
        for (int column = 1; column <= 4; ++column) {
            QTableWidgetItem* item = camTable->item(cam, column);
            if (item->text() == texts[column - 1])
                continue;
            item->setText(texts[column - 1]);
            firstChanged = firstChanged ? firstChanged : column;
            lastChanged = column;
        }
    }
    if (firstChanged)
        camTable->viewport()->update(camTable->visualRect(model->index(cam, firstChanged))
            | camTable->visualRect(model->index(cam, lastChanged)));
}

// Adds the product's tally to the station's totals; only the categories it
// counted have new totals to show.
void KestroDataWid::UpdateStation(int cam, const QMap<QString, int>& tally)
{
    CategoryTotals& totals = ngCategoryTotals[cam];
    NGCategoryModel* model = cam < camTables.size()
        ? qobject_cast<NGCategoryModel*>(camTables.at(cam)->model())
        : nullptr;
    for (auto it = tally.constBegin(); it != tally.constEnd(); ++it) {
        qint64& total = totals[it.key()];
        total += it.value();
        if (model)
            model->SetCategoryCount(it.key(), total);
    }
}

void KestroDataWid::Slot_RunModeChanged(CurMode mode)
{
    if (!tickTimer) {
        tickTimer = new QTimer(this);
        connect(tickTimer, &QTimer::timeout, this, &KestroDataWid::Slot_TimerPerMinuteCount);
    }
    if (mode == CurModeRunning) {
        lastTime = clock();
        tickTimer->start(TickIntervalMs);
    } else {
        tickTimer->stop();
    }
    if (!startTime)
        startTime = lastTime;

    const std::optional<double> step
        = kestro::UserParams(sysInterface->sysImpl).Number(QStringLiteral("detect_step"));
    if (!step)
        return;
    const int rows = RowsForDetectStep(*step);
    if (rows != rowsPerDetect)
        DropPendingPositions(rowsPerDetect, rows);
    rowsPerDetect = rows;
    qInfo() << "KestroDataWid::Slot_RunModeChanged 设置单次检测几排：" << rowsPerDetect;
}

// Each image's first position is rowsPerDetect x its index: positions filed
// under the old value would reach the motion control cycles late, for good.
void KestroDataWid::DropPendingPositions(int oldRows, int newRows)
{
    int dropped = 0;
    for (const auto& camResult : qAsConst(camResults))
        dropped += camResult->prodResults.size();
    camResults.clear();
    if (dropped > 0)
        qWarning().noquote() << QStringLiteral("单次检测排数由%1改为%2，丢弃待合并的位置：%3")
                                    .arg(oldRows)
                                    .arg(newRows)
                                    .arg(dropped);
}

void KestroDataWid::Slot_BtnHistoryDataClicked()
{
    constexpr int width = 1300;
    constexpr int height = 920;
    QWidget* mainWindow = FindMainWindow();
    QWidget* parent = mainWindow ? mainWindow : window();
    // Deletes itself once closed, so exec() returning is the dialog's end.
    auto* dialog = new HistoryDataWid(sysInterface, spDatas, parent);
    historyDialogs.removeAll(nullptr);
    historyDialogs.append(dialog);
    dialog->setFixedSize(width, height);
    QPoint wanted;
    if (mainWindow) {
        const QPoint p = mapToGlobal(pos());
        wanted = QPoint(p.x() - width, (mainWindow->height() - height) / 2);
    } else {
        // Without the host's main window, centre over the window the panel is in.
        const QPoint centre = parent->mapToGlobal(parent->rect().center());
        wanted = QPoint(centre.x() - width / 2, centre.y() - height / 2);
    }
    dialog->move(OnScreen(QRect(wanted, dialog->size()), dialog));
    dialog->show();
    // The view may be destroyed while this runs; nothing of it is used after.
    dialog->exec();
}

void KestroDataWid::Slot_TimerPerMinuteCount()
{
    refreshDue = true;
}

void KestroDataWid::Slot_TaskManagerReqResetCounter()
{
    qInfo() << "KestroDataWid::Slot_TaskManagerReqResetCounter..";
    camResults.clear();
}

// A panel at the left of the host window would place the dialog off screen.
QPoint KestroDataWid::OnScreen(const QRect& wanted, QWidget* dialog)
{
    QScreen* screen = QGuiApplication::screenAt(wanted.center());
    if (!screen)
        screen = dialog->screen();
    return screen ? kestro::ScreenFit::Within(wanted, screen->availableGeometry())
                  : wanted.topLeft();
}

QWidget* KestroDataWid::FindMainWindow() const
{
    QWidget* mainWindow = nullptr;
    const QWidgetList topLevels = QApplication::topLevelWidgets();
    for (QWidget* widget : topLevels) {
        if (qstrcmp(widget->metaObject()->className(), "MainWindow") == 0)
            mainWindow = widget;
    }
    return mainWindow;
}
