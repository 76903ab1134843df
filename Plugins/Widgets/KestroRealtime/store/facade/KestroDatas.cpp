#include "KestroDatas.h"

#include "KestroDatasWork.h"
#include "LineSource.h"
#include "PlantSource.h"
#include "RateRule.h"
#include "StopToken.h"
#include "StorePayloads.h"
#include "TestSettings.h"

#include <QDebug>
#include <QMetaType>

#include <utility>

KestroDatas::KestroDatas(const QString& dataDir, Clock workerClock)
    : stopToken(std::make_shared<kestro::StopToken>())
    , pendingFinds(std::make_shared<std::atomic<int>>(0))
    , lineSource(std::make_unique<kestro::LineSource>(this))
    , plantSource(std::make_unique<kestro::PlantSource>())
{
    RegisterMetaTypes();
    plantSource->SetCloseBudget(closeBudgetMs);
    const kestro::TestSettings seams = kestro::TestSettings::FromEnvironment();

    productTimer.setSingleShot(true);
    const int interval = seams.batchIntervalMs.value_or(DefaultBatchIntervalMs);
    productTimer.setInterval(interval);
    connect(&productTimer, &QTimer::timeout, this, &KestroDatas::FlushProducts);
    itemTimer.setSingleShot(true);
    itemTimer.setInterval(interval);
    connect(&itemTimer, &QTimer::timeout, this, &KestroDatas::FlushDetectItems);

    auto* work = new KestroDatasWork(dataDir);
    work->SetClock(std::move(workerClock));
    work->SetStopToken(stopToken);
    work->SetPendingFinds(pendingFinds);
    if (seams.busyTimeoutMs)
        work->SetBusyTimeout(*seams.busyTimeoutMs);
    if (seams.retryIntervalMs)
        work->SetRetryInterval(*seams.retryIntervalMs);
    if (seams.plantRetryMs)
        work->SetPlantRetryInterval(*seams.plantRetryMs);
    worker = work;
    connect(&storeThread, &QThread::finished, work, &QObject::deleteLater);
    connect(this, &KestroDatas::Signal_AddProduct, work, &KestroDatasWork::Slot_AddProduct);
    connect(this, &KestroDatas::Signal_AddDetectItem, work, &KestroDatasWork::Slot_AddDetectItem);
    connect(this, &KestroDatas::Signal_FindData, work, &KestroDatasWork::Slot_FindData);
    connect(this, &KestroDatas::Signal_FindItemData, work, &KestroDatasWork::Slot_FindItemData);
    connect(this, &KestroDatas::Signal_ClearData, work, &KestroDatasWork::Slot_ClearData);
    connect(work, &KestroDatasWork::Signal_FindResult, this, &KestroDatas::Signal_FindResult);
    connect(
        work, &KestroDatasWork::Signal_FindItemResult, this, &KestroDatas::Signal_FindItemResult);
    connect(work, &KestroDatasWork::Signal_WriteQueueChanged, this,
        &KestroDatas::Signal_WriteQueueChanged);
    connect(work, &KestroDatasWork::Signal_SumsIdle, this, &KestroDatas::Signal_SumsIdle);
    connect(work, &KestroDatasWork::Signal_PlantBacklogChanged, this,
        &KestroDatas::Signal_PlantBacklogChanged);
    connect(work, &KestroDatasWork::Signal_FileSetAside, this, &KestroDatas::NoteFileSetAside);
    connect(this, &KestroDatas::Signal_FindTrendData, work, &KestroDatasWork::Slot_FindTrendData);
    connect(
        work, &KestroDatasWork::Signal_FindTrendResult, this, &KestroDatas::Signal_FindTrendResult);
    connect(this, &KestroDatas::Signal_FindClearAudit, work, &KestroDatasWork::Slot_FindClearAudit);
    connect(work, &KestroDatasWork::Signal_ClearAuditResult, this,
        &KestroDatas::Signal_ClearAuditResult);
    work->moveToThread(&storeThread);
    storeThread.start();
    // The file is checked and opened on the store thread: building a panel
    // never waits for a busy or broken file.
    QMetaObject::invokeMethod(work, &KestroDatasWork::Start, Qt::QueuedConnection);
}

KestroDatas::~KestroDatas()
{
    // A batch still waiting for its window is written now, so no count is
    // lost when the panel closes.
    productTimer.stop();
    itemTimer.stop();
    if (productFlushPending)
        FlushProducts();
    if (itemFlushPending)
        FlushDetectItems();
    stopToken->StopBy(kestro::StopToken::Now() + closeBudgetMs);
    StopStoreThread();
    plantSource->Stop();
    // The worker gives up on the file by the deadline; this bound only guards
    // against a disk that stalls outright.
    if (!storeThread.wait(5 * closeBudgetMs)) {
        qCritical().noquote() << QStringLiteral("统计存储线程未能及时结束，继续等待。");
        storeThread.wait();
    }
}

void KestroDatas::RegisterMetaTypes()
{
    // The strings have to match the parameter types as the signals spell them, in Qt's normalised
    // form. Registering the same type again is harmless, so every KestroDatas can do it.
    qRegisterMetaType<std::shared_ptr<HistoryProItems>>("std::shared_ptr<HistoryProItems>");
    qRegisterMetaType<std::shared_ptr<HistoryProDatas>>("std::shared_ptr<HistoryProDatas>");
    qRegisterMetaType<HistoryProDatasMap>("QMap<QString,std::shared_ptr<HistoryProDatas> >");
    qRegisterMetaType<std::shared_ptr<HistoryProTrend>>("std::shared_ptr<HistoryProTrend>");
    qRegisterMetaType<ClearAuditEntries>("ClearAuditEntries");
    qRegisterMetaType<std::shared_ptr<HistoryPlantLines>>("std::shared_ptr<HistoryPlantLines>");
}

void KestroDatas::StopStoreThread()
{
    // QThread::quit() alone would end the loop before the batches just
    // flushed were delivered; a queued call on the worker runs after them.
    QThread* thread = &storeThread;
    KestroDatasWork* work = worker;
    QMetaObject::invokeMethod(
        worker,
        [thread, work] {
            // Runs before quit so that it still has the thread's event loop. The quit then leads
            // to finished, which deletes the worker.
            work->Shutdown();
            thread->quit();
        },
        Qt::QueuedConnection);
}

void KestroDatas::SetCloseBudget(int ms)
{
    closeBudgetMs = ms;
    plantSource->SetCloseBudget(ms);
}

void KestroDatas::SetBatchInterval(int ms)
{
    // On a running timer this starts the wait afresh with the new length, so a batch already
    // gathering gets a full new window.
    productTimer.setInterval(ms);
    itemTimer.setInterval(ms);
}

void KestroDatas::SetHourlySums(bool use)
{
    KestroDatasWork* work = worker;
    // The setting takes its turn in the worker's queue: requests emitted earlier are handled
    // without it, later ones with it. The other queued setters work alike.
    QMetaObject::invokeMethod(
        worker, [work, use] { work->SetHourlySums(use); }, Qt::QueuedConnection);
}

void KestroDatas::SetBusyTimeout(int ms)
{
    KestroDatasWork* work = worker;
    QMetaObject::invokeMethod(
        worker, [work, ms] { work->SetBusyTimeout(ms); }, Qt::QueuedConnection);
}

void KestroDatas::SetRetryInterval(int ms)
{
    KestroDatasWork* work = worker;
    QMetaObject::invokeMethod(
        worker, [work, ms] { work->SetRetryInterval(ms); }, Qt::QueuedConnection);
}

void KestroDatas::SetKeepDays(int days)
{
    KestroDatasWork* work = worker;
    QMetaObject::invokeMethod(
        worker, [work, days] { work->Slot_SetKeepDays(days); }, Qt::QueuedConnection);
}

void KestroDatas::SetPlantRetryInterval(int ms)
{
    KestroDatasWork* work = worker;
    QMetaObject::invokeMethod(
        worker, [work, ms] { work->SetPlantRetryInterval(ms); }, Qt::QueuedConnection);
}

void KestroDatas::RequestSumsIdle()
{
    QMetaObject::invokeMethod(worker, &KestroDatasWork::ReportSumsIdle, Qt::QueuedConnection);
}

QString KestroDatas::SetAsidePath() const
{
    return setAsidePath;
}

// Kept for the history dialogs opened later.
void KestroDatas::NoteFileSetAside(const QString& asidePath)
{
    // Stored before the emit, so a slot that asks SetAsidePath already gets the new path.
    setAsidePath = asidePath;
    emit Signal_FileSetAside(asidePath);
}

void KestroDatas::AddProduct(int total, int ng, int ok, const QMap<int, QMap<QString, int>>& cams)
{
    if (total > 0)
        totalCount += total;
    ngCount += ng;
    okCount += ok;
    {
        std::lock_guard<std::mutex> lock(productMutex);
        pendingProducts.push_back(PendingProduct { total, ng, ok, cams });
    }
    // The first product opens the window and later ones join it without restarting the timer, so a
    // steady stream cannot put the flush off: at an interval of 100 ms, products at 0, 60 and 90
    // ms all leave at 100 ms. The flag and the timer are outside the lock, and a QTimer can only
    // be started from its own thread, so calls belong on this object's thread.
    if (!productFlushPending) {
        productFlushPending = true;
        productTimer.start();
    }
}

void KestroDatas::AddDetectItems(int station, const QMap<QString, int>& items)
{
    {
        std::lock_guard<std::mutex> lock(itemMutex);
        QMap<QString, qint64>& tally = pendingItems[station];
        for (auto item = items.cbegin(); item != items.cend(); ++item)
            tally[item.key()] += item.value();
    }
    if (!itemFlushPending) {
        itemFlushPending = true;
        itemTimer.start();
    }
}

// Feeds the per-camera getters alone. What the store learns about cameras travels in the cams
// argument of AddProduct.
void KestroDatas::AddCamStats(int cam, int total, int ng, int ok)
{
    std::shared_ptr<CamStatsDatas>& stats = camStats[cam];
    if (!stats)
        stats = std::make_shared<CamStatsDatas>();
    stats->camNGCount += ng;
    stats->camOKCount += ok;
    stats->camTotalCount += total;
}

void KestroDatas::FlushProducts()
{
    productFlushPending = false;
    std::lock_guard<std::mutex> lock(productMutex);
    qint64 total = 0;
    qint64 ng = 0;
    qint64 ok = 0;
    QMap<int, QMap<QString, qint64>> cams;
    for (const PendingProduct& product : pendingProducts) {
        total += product.total;
        ng += product.ng;
        ok += product.ok;
        for (auto cam = product.cams.cbegin(); cam != product.cams.cend(); ++cam) {
            QMap<QString, qint64>& sums = cams[cam.key()];
            for (auto counter = cam->cbegin(); counter != cam->cend(); ++counter)
                sums[counter.key()] += counter.value();
        }
    }
    pendingProducts.clear();
    emit Signal_AddProduct(taskName, total, ng, ok, kestro::StorePayloads::CamDataText(cams));
}

void KestroDatas::FlushDetectItems()
{
    itemFlushPending = false;
    std::lock_guard<std::mutex> lock(itemMutex);
    const QString text = kestro::StorePayloads::DetectItemText(pendingItems);
    pendingItems.clear();
    emit Signal_AddDetectItem(taskName, text);
}

// This getter and those after it read the totals in memory and do not ask the store, so counts
// still waiting for their batch are included.
qint64 KestroDatas::GetTotalCount() const
{
    return totalCount;
}

qint64 KestroDatas::GetNGCount() const
{
    return ngCount;
}

qint64 KestroDatas::GetOKCount() const
{
    return okCount;
}

float KestroDatas::GetOKRate() const
{
    return kestro::RateRule::StoreRate(okCount, totalCount);
}

qint64 KestroDatas::GetCamTotalCount(int cam) const
{
    // For an unknown camera, value returns a null pointer and adds no entry, so asking leaves the
    // map unchanged and the answer is 0.
    const auto stats = camStats.value(cam);
    return stats ? stats->camTotalCount : 0;
}

qint64 KestroDatas::GetCamNGCount(int cam) const
{
    const auto stats = camStats.value(cam);
    return stats ? stats->camNGCount : 0;
}

qint64 KestroDatas::GetCamOKCount(int cam) const
{
    const auto stats = camStats.value(cam);
    return stats ? stats->camOKCount : 0;
}

float KestroDatas::GetCamOKRate(int cam) const
{
    const auto stats = camStats.value(cam);
    return stats ? kestro::RateRule::StoreRate(stats->camOKCount, stats->camTotalCount) : 0.0f;
}

void KestroDatas::SetTaskName(const QString& name)
{
    taskName = name;
    emit Signal_RequestInitItemResult(name);
}

void KestroDatas::FindData(QString tmStart, QString tmEnd, QString prj)
{
    // Raised before the request is queued. The counter is shared with the worker, which can thus
    // see that a find is waiting while it is still busy with an earlier job.
    ++*pendingFinds;
    emit Signal_FindData(tmStart, tmEnd, prj);
}

void KestroDatas::FindItemData(QString tmStart, QString tmEnd, QString prj)
{
    ++*pendingFinds;
    emit Signal_FindItemData(tmStart, tmEnd, prj);
}

void KestroDatas::FindTrendData(QString tmStart, QString tmEnd, QString prj)
{
    ++*pendingFinds;
    emit Signal_FindTrendData(tmStart, tmEnd, prj);
}

void KestroDatas::ClearData(QString prj)
{
    // It ends with a find.
    ++*pendingFinds;
    emit Signal_ClearData(prj);
}

void KestroDatas::FindClearAudit(int limit)
{
    // Unlike the finds above, this request is not counted in pendingFinds.
    emit Signal_FindClearAudit(limit);
}

void KestroDatas::SetPlantServer(const QString& address, const QString& line)
{
    KestroDatasWork* work = worker;
    QMetaObject::invokeMethod(
        worker, [work, address, line] { work->SetPlantServer(address, line); },
        Qt::QueuedConnection);
    const bool changed = address.trimmed() != plantAddress;
    plantAddress = address.trimmed();
    plantLine = line;
    if (changed)
        plantSource->SetServer(plantAddress);
}

bool KestroDatas::HasPlantServer() const
{
    return plantSource->HasServer();
}

QString KestroDatas::PlantServer() const
{
    return plantAddress;
}

QString KestroDatas::PlantLine() const
{
    return plantLine;
}

HistorySource* KestroDatas::LineHistory() const
{
    return lineSource.get();
}

HistorySource* KestroDatas::PlantHistory() const
{
    return plantSource.get();
}
