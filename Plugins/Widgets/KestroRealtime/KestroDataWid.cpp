/*
 * Merges the results of cameras 0 to 2 into one result per product, sends it to the host and shows
 * counts, rates and timing. Each image adds verdicts and defect names to numbered positions kept
 * per camera in camResults; with fewer than 50 rows per detection the images overlap, so a
 * position is judged several times. A completed product then takes up to rowsPerDetect positions
 * from each camera, removes them, and feeds the message, the store behind spDatas and the labels.
 * Images must therefore arrive before the product that uses them.
 */
#include "KestroDataWid.h"

#include "CentredRows.h"
#include "HistoryDataWid.h"
#include "KestroDatas.h"
#include "NGCategoryModel.h"
#include "RateRule.h"
#include "SysInterface.h"

#include <QApplication>
#include <QCollator>
#include <QDebug>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

constexpr int PositionsPerImage = 50;
constexpr int TickIntervalMs = 1000;
constexpr qint64 CapacityWindowSecs = 60;

// Steady time does not jump when the system time is changed. Only differences between two readings
// have a meaning.
qint64 SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QCollator MemberNameCollator()
{
    // Qt's collator ignores numeric mode under the C locale (a service or a
    // bare container); any real locale orders digits as numbers.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Member names "0".."49" must be taken as numbers: "10" after "9".
QStringList SortedMemberNames(const QJsonObject& obj)
{
    // Built once: every camera image sorts two objects on the GUI thread.
    static const QCollator collator = MemberNameCollator();
    QStringList names = obj.keys();
    // keys() comes in text order, "0", "1", "10", "11", "2", so without this sort the verdicts
    // would land on the wrong positions. std::sort takes its comparator by value; cref keeps it
    // from copying the collator.
    std::sort(names.begin(), names.end(), std::cref(collator));
    return names;
}

std::shared_ptr<kestro::ProdResult>& PositionAt(kestro::CamResult& camResult, quint64 position)
{
    auto& slot = camResult.prodResults[position];
    if (!slot)
        slot = std::make_shared<kestro::ProdResult>();
    return slot;
}

// First position of the camera's current image: with 10 rows per detection and three images
// counted, the base is 30 and the image covers 30 to 79. Image 0 covered 0 to 49, so 30 to 49 are
// seen again. Widening both factors first keeps the product from overflowing int.
quint64 ImageBase(int rowsPerDetect, const kestro::CamResult& camResult)
{
    return quint64(rowsPerDetect) * quint64(camResult.imageCount);
}

// Highest count wins; ties go to the first name, no category to the empty name.
QString DominantCategory(const QMap<QString, int>& categoryCounts)
{
    QString pick;
    int best = 0;
    for (auto it = categoryCounts.constBegin(); it != categoryCounts.constEnd(); ++it) {
        // The strict comparison keeps the earlier name on a tie: counts of 2 for both A and B give
        // A, as the map runs in name order.
        if (it.value() > best) {
            best = it.value();
            pick = it.key();
        }
    }
    return pick;
}

// Rounds the step up to 20, 30, 40 or 50 rows: 10.5 gives 20, and 30.01 still gives 30. Steps up
// to 10 or above 50.01 give 10, so the result is never zero and can be divided by.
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

// sysInterface and its sysImpl are used in the initialiser list already, so both must be valid.
// InitConnect comes last so that no result reaches a slot before the tables exist.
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
    InitConnect();
}

KestroDataWid::~KestroDataWid()
{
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
        // The list index is the camera number from 0, which UpdateStation relies on; the tab and
        // the row show it from 1.
        camTables.append(table);

        // Every cell gets its item now, so later updates only set texts.
        CentredRows::Append(camTable, { QString::number(station + 1), {}, {}, {}, {} });
    }

    spDatas->SetTaskName(sysInterface->sysImpl->currentTaskName());
    qInfo() << "CurThreadID：" << QThread::currentThreadId();
}

// With the default connection type, a signal raised on another thread is queued to the widget's
// own thread, so the slots can share camResults and the timing fields without a lock.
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
        ui.btnHistoryData, &QPushButton::clicked, this, &KestroDataWid::Slot_BtnHistoryDataClicked);
}

// Takes the next rows from the three cameras and merges them: one NG makes the row NG. With 10
// rows, camera 0 NG at row 2 and camera 2 NG at rows 2 and 5 give 2 NG and 8 OK.
void KestroDataWid::Slot_ProductDetectionCompleted(const ProductProcessData& data)
{
    const int rows = rowsPerDetect;
    // Rows start as OK and only ever turn to NG, so a row for which no camera has a position
    // counts as OK.
    QVector<bool> rowOK(rows, true);
    QJsonObject camRows[3];
    CamCounters camData;
    for (int cam = 0; cam < 3; ++cam)
        ConsumeCamResult(cam, camRows[cam], camData, rowOK);

    const int productId = data.imageDatas.isEmpty() ? 0 : data.imageDatas.first().productId;
    QJsonObject product;
    product.insert(QStringLiteral("pid"), QString::number(productId));
    product.insert(QStringLiteral("roiResult"), camRows[0]);
    product.insert(QStringLiteral("colorResult"), camRows[1]);
    product.insert(QStringLiteral("roi2Result"), camRows[2]);

    ProductResultMessage message;
    message.index = data.imageDatas.isEmpty() ? -1 : productId - 1;
    message.values = data.valueList;
    message.result.insert(QStringLiteral("1"), product);
    message.kind = 3;
    message.flag = false;
    message.reserved = 0;
    sysInterface->sysImpl->sendProductResult(message);
    qDebug().noquote() << "结果给运控："
                       << QString::fromUtf8(
                              QJsonDocument(message.result).toJson(QJsonDocument::Compact));

    const int ng = int(std::count(rowOK.cbegin(), rowOK.cend(), false));
    spDatas->AddProduct(rows, ng, rows - ng, camData);
    UpdateSummaryLabels();

    const qint64 now = clock();
    minuteCounts.push_back(
        std::make_shared<kestro::PerMinuteCount>(kestro::PerMinuteCount { now, rows }));
    // The new batch is already in minuteCounts and counts towards the capacity. lastTime must
    // still hold the previous product here; setting it earlier would make the interval zero.
    if (refreshDue) {
        UpdateTimeFigures(now);
        UpdateCapacity();
        refreshDue = false;
    }
    if (!startTime)
        startTime = now;
    lastTime = now;
}

void KestroDataWid::UpdateSummaryLabels()
{
    ui.lbTotal->setText(QString::number(spDatas->GetTotalCount()));
    ui.lbNGCount->setText(QString::number(spDatas->GetNGCount()));
    ui.lbOKCount->setText(QString::number(spDatas->GetOKCount()));
    ui.lbOKPercent->setText(RateRule::Text(spDatas->GetOKRate()));
}

// A batch of 10 rows, 850 ms after the previous product, shows 85.0 ms per row. 3725000 ms of
// running shows 1:2:5, as the parts are not padded with zeros.
void KestroDataWid::UpdateTimeFigures(qint64 now)
{
    if (!lastTime || !startTime)
        return;
    const qint64 sinceLast = now - *lastTime;
    const qint64 running = now - *startTime;
    ui.lbRealDTm->setText(
        QStringLiteral("%1 ms").arg(double(sinceLast) / rowsPerDetect, 0, 'f', 1));
    const qint64 secs = running / 1000;
    ui.lbRunTime->setText(
        QStringLiteral("%1:%2:%3").arg(secs / 3600).arg((secs % 3600) / 60).arg(secs % 60));
}

// Projects hourly output from the recent batches, divided by the age of the oldest kept one rather
// than by a fixed 60 s. 50 pieces with an oldest age of 40 s give 4500.0 per hour and 800.0 ms per
// piece.
void KestroDataWid::UpdateCapacity()
{
    const qint64 now = clock();
    const auto ageSecs
        = [now](const kestro::PerMinuteCount& entry) { return (now - entry.tm) / 1000; };
    // Batches are appended in time order, so the loop can stop at the first one young enough. Ages
    // are cut to whole seconds, so a batch goes at 61 s.
    while (!minuteCounts.empty() && ageSecs(*minuteCounts.front()) > CapacityWindowSecs)
        minuteCounts.pop_front();
    if (minuteCounts.empty())
        return;

    qint64 pieces = 0;
    for (const auto& entry : minuteCounts)
        pieces += std::max(entry->pieceCount, 0);
    const qint64 secs = ageSecs(*minuteCounts.front());
    // Avoids dividing by zero while the oldest batch is under a second old; the labels then keep
    // their texts.
    if (secs <= 0 || pieces <= 0)
        return;
    ui.lbCapaPerHour->setText(QStringLiteral("%1").arg(double(pieces) * 3600 / secs, 0, 'f', 1));
    ui.lbDTm->setText(QStringLiteral("%1 ms").arg(double(secs) * 1000 / pieces, 0, 'f', 1));
}

void KestroDataWid::Slot_CamearDetectionCompleted(const ProductProcessData& data)
{
    // A notice with no image or several cannot be tied to one camera; -1 makes AcceptsCamera drop
    // it.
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
                    qDebug() << "----------->cam Id:" << cam;
                    ProcessROIResultCategory(camResult, it.value().toJsonObject());
                }
            }
        }
    }
    // Counted after both parsers, because each derives its base from imageCount and they must hit
    // the same positions. An image without usable outputs counts too, so later images keep their
    // place.
    ++camResult->imageCount;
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

// NG sticks: a position seen by several images becomes NG if one of them says so, and a later OK
// does not undo it.
void KestroDataWid::ProcessROIResultBool(
    std::shared_ptr<kestro::CamResult>& camResult, const QJsonObject& obj)
{
    if (obj.size() != PositionsPerImage) {
        qCritical() << "ROI结果Plus，数量不是50.";
        return;
    }
    const QStringList names = SortedMemberNames(obj);
    const quint64 base = ImageBase(rowsPerDetect, *camResult);
    for (int j = 0; j < PositionsPerImage; ++j) {
        auto& position = PositionAt(*camResult, base + quint64(j));
        if (obj.value(names.at(j)).toString() == QLatin1String("NG"))
            position->isOK = false;
    }
}

void KestroDataWid::ProcessROIResultCategory(
    std::shared_ptr<kestro::CamResult>& camResult, const QJsonObject& obj)
{
    qDebug().noquote() << "ROI缺陷类别名"
                       << QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented));
    const QStringList names = SortedMemberNames(obj);
    if (obj.size() != PositionsPerImage) {
        qCritical() << "ROI结果类别，数量不是50.";
        return;
    }
    const quint64 base = ImageBase(rowsPerDetect, *camResult);
    for (int j = 0; j < PositionsPerImage; ++j) {
        auto& position = PositionAt(*camResult, base + quint64(j));
        const QString text = obj.value(names.at(j)).toString();
        if (text.isEmpty())
            continue;
        // "A,A,B" adds two votes for A and one for B. Empty parts are kept, so "A,,B" also votes
        // for the empty name.
        for (const QString& name : text.split(QLatin1Char(','), Qt::KeepEmptyParts))
            ++position->categoryCounts[name];
    }
}

// Moves up to rowsPerDetect positions of one camera into this product and leaves the rest for
// later ones: after a first image with 10 rows per detection, 0 to 9 are taken and 10 to 49 stay,
// open to votes from the next images. A camera without an entry leaves the outputs untouched.
void KestroDataWid::ConsumeCamResult(
    int cam, QJsonObject& rows, CamCounters& camData, QVector<bool>& rowOK)
{
    const auto found = camResults.constFind(cam);
    if (found == camResults.constEnd())
        return;
    kestro::CamResult& camResult = **found;

    int taken = 0;
    int ng = 0;
    int ok = 0;
    QMap<QString, int> tally;
    const QList<quint64> positions = camResult.prodResults.keys();
    for (const quint64 position : positions) {
        const std::shared_ptr<kestro::ProdResult> result = camResult.prodResults.value(position);
        if (result->isOK) {
            rows.insert(QString::number(taken), QStringLiteral("OK"));
            ++ok;
        } else {
            rows.insert(QString::number(taken), QStringLiteral("NG"));
            // In range because the loop stops once taken reaches rowsPerDetect, which is also the
            // size of rowOK.
            rowOK[taken] = false;
            ++ng;
        }
        ++taken;
        if (!result->isOK) {
            const QString pick = DominantCategory(result->categoryCounts);
            // The first count runs on until a reset and feeds the station table; tally covers this
            // product alone and goes to the store.
            ++camResult.ngCategoryCounts[pick];
            ++tally[pick];
        }
        camResult.prodResults.remove(position);
        if (taken == rowsPerDetect)
            break;
    }

    spDatas->AddCamStats(cam, taken, ng, ok);
    // Must follow AddCamStats, as the row is filled from the totals read back from spDatas.
    UpdateStation(cam, camResult);
    spDatas->AddDetectItems(cam, tally);
    camData[cam] = { { QStringLiteral("camTotalCount"), taken },
        { QStringLiteral("camNGCount"), ng }, { QStringLiteral("camOKCount"), ok } };
}

// A host with fewer cameras than the merged ones has no row or table for the
// camera; the store and the product message still get its figures.
void KestroDataWid::UpdateStation(int cam, const kestro::CamResult& camResult)
{
    QTableWidget* camTable = ui.tblWidCam;
    if (cam < camTable->rowCount()) {
        camTable->item(cam, 1)->setText(QString::number(spDatas->GetCamTotalCount(cam)));
        camTable->item(cam, 2)->setText(QString::number(spDatas->GetCamOKCount(cam)));
        camTable->item(cam, 3)->setText(QString::number(spDatas->GetCamNGCount(cam)));
        camTable->item(cam, 4)->setText(RateRule::Text(spDatas->GetCamOKRate(cam)));
    }
    if (cam >= camTables.size())
        return;
    auto* model = qobject_cast<NGCategoryModel*>(camTables.at(cam)->model());
    if (!model)
        return;
    for (auto it = camResult.ngCategoryCounts.constBegin();
         it != camResult.ngCategoryCounts.constEnd(); ++it)
        model->SetCategoryCount(it.key(), it.value());
}

void KestroDataWid::Slot_RunModeChanged(CurMode mode)
{
    if (!tickTimer) {
        tickTimer = new QTimer(this);
        connect(tickTimer, &QTimer::timeout, this, &KestroDataWid::Slot_TimerPerMinuteCount);
    }
    if (mode == CurModeRunning) {
        // Restarts the interval, so the first product after a pause is not charged with the pause.
        lastTime = clock();
        tickTimer->start(TickIntervalMs);
    } else {
        tickTimer->stop();
    }
    // Once set, the start survives later stops, so the run time includes pauses.
    if (!startTime)
        startTime = lastTime;

    UserParamValue value;
    if (!sysInterface->sysImpl->userParam(QStringLiteral("detect_step"), value))
        return;
    rowsPerDetect = RowsForDetectStep(value.number);
    qInfo() << "KestroDataWid::Slot_RunModeChanged 设置单次检测几排：" << rowsPerDetect;
}

void KestroDataWid::Slot_BtnHistoryDataClicked()
{
    constexpr int width = 1300;
    constexpr int height = 920;
    QWidget* mainWindow = FindMainWindow();
    QWidget* parent = mainWindow ? mainWindow : window();
    // Deletes itself once closed, so exec() returning is the dialog's end.
    auto* dialog = new HistoryDataWid(sysInterface, spDatas, parent);
    dialog->setFixedSize(width, height);
    if (mainWindow) {
        const QPoint p = mapToGlobal(pos());
        dialog->move(p.x() - width, (mainWindow->height() - height) / 2);
    } else {
        // Without the host's main window, centre over the window the panel is in.
        const QPoint centre = parent->mapToGlobal(parent->rect().center());
        dialog->move(centre.x() - width / 2, centre.y() - height / 2);
    }
    dialog->show();
    // Runs its own event loop, so detection results are still handled while the dialog is open.
    dialog->exec();
}

// Only sets a flag: the timing labels are redrawn at most once per tick, by the next product, and
// keep their figures while none arrives.
void KestroDataWid::Slot_TimerPerMinuteCount()
{
    refreshDue = true;
}

// Drops pending positions, image counts and running category counts, so the next image of each
// camera starts again at position 0.
void KestroDataWid::Slot_TaskManagerReqResetCounter()
{
    qInfo() << "KestroDataWid::Slot_TaskManagerReqResetCounter..";
    camResults.clear();
}

// Matches by class name, so the host's type need not be known here. The last match wins; null
// means none.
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
