#include "KestroDatasWork.h"

#include "FileKeeper.h"
#include "ForwardFeed.h"
#include "HistoryFinds.h"
#include "ModelClears.h"
#include "ShortBusyWait.h"
#include "StoreConnection.h"
#include "SumsMaintenance.h"
#include "VerifiedRecord.h"
#include "WritePath.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlQuery>
#include <QThread>

#include <optional>

using kestro::FileCalls;
using kestro::FileKeeper;
using kestro::ForwardFeed;
using kestro::HistoryFinds;
using kestro::ModelClears;
using kestro::ShortBusyWait;
using kestro::StopToken;
using kestro::StoreConnection;
using kestro::StoreTable;
using kestro::SumsMaintenance;
using kestro::WritePath;

KestroDatasWork::KestroDatasWork(const QString& dataDir, QObject* parent)
    : QObject(parent)
    , connection(
          std::make_unique<StoreConnection>(dataDir + QStringLiteral("/KestroData.db"), this))
    , file(std::make_unique<FileKeeper>(*connection, this))
    , writes(std::make_unique<WritePath>(
          *connection, dataDir, [this] { return Now(); }, this))
    , maintenance(std::make_unique<SumsMaintenance>(
          *connection, [this] { return Now(); }, this))
    , forward(std::make_unique<ForwardFeed>(*connection, this))
    , finds(std::make_unique<HistoryFinds>(*connection, this))
    , clears(std::make_unique<ModelClears>(
          *connection, [this] { return Now(); }, this))
{
    WireParts();
}

KestroDatasWork::~KestroDatasWork()
{
    file->StopCheck();
    // The connection outlives the queue and the side files it would keep,
    // and closes while the parts that note the close are still there.
    connection->SetBusyStartHandler({});
    connection->Close();
}

void KestroDatasWork::WireParts()
{
    connection->SetClosedHandler([this](const QByteArray& state) { file->NoteClosed(state); });
    // A batch is on disk before any wait for a lock begins, so a kill during
    // the wait loses none that left the panel.
    connection->SetBusyStartHandler([this] { writes->KeepWaiting(); });
    file->SetVerifying([this] { return maintenance->Verifying(); });
    finds->SetVerifiedHours([this](StoreTable table) { return maintenance->VerifiedSoFar(table); },
        [this](StoreTable table, const QByteArray& from, const QByteArray& through) {
            maintenance->Focus(table, from, through);
        });
    connect(
        file.get(), &FileKeeper::Signal_FileSetAside, this, &KestroDatasWork::Signal_FileSetAside);
    connect(file.get(), &FileKeeper::Signal_FileChanged, this, [this] {
        maintenance->Restart();
        forward->Reload();
    });
    connect(file.get(), &FileKeeper::Signal_FileChecked, writes.get(), &WritePath::RetryNow);
    writes->SetHooks({ [this] {
                          file->UseWal();
                          file->NoteFile();
                      },
        [this](StoreTable table, const QSqlError& error) {
            return file->SetAsideRefusing(table, error);
        },
        [this] { return FileChecked() && clears->RunWaiting(); } });
    connect(writes.get(), &WritePath::Signal_WriteQueueChanged, this,
        &KestroDatasWork::Signal_WriteQueueChanged);
    connect(
        writes.get(), &WritePath::Signal_Backlog, maintenance.get(), &SumsMaintenance::CatchUpSoon);
    connect(writes.get(), &WritePath::Signal_Drained, forward.get(), &ForwardFeed::Pump);
    // Rows the plant server has not taken yet are never pruned: the line's
    // file is their only copy.
    maintenance->SetHold([this](StoreTable table) { return forward->HeldAbove(table); });
    connect(maintenance.get(), &SumsMaintenance::Signal_SumsIdle, this,
        &KestroDatasWork::Signal_SumsIdle);
    connect(forward.get(), &ForwardFeed::Signal_BacklogChanged, this,
        &KestroDatasWork::Signal_PlantBacklogChanged);
    connect(
        finds.get(), &HistoryFinds::Signal_FindResult, this, &KestroDatasWork::Signal_FindResult);
    connect(finds.get(), &HistoryFinds::Signal_FindItemResult, this,
        &KestroDatasWork::Signal_FindItemResult);
    connect(finds.get(), &HistoryFinds::Signal_FindTrendResult, this,
        &KestroDatasWork::Signal_FindTrendResult);
    connect(finds.get(), &HistoryFinds::Signal_ClearAuditResult, this,
        &KestroDatasWork::Signal_ClearAuditResult);
    connect(finds.get(), &HistoryFinds::Signal_Backlog, maintenance.get(),
        &SumsMaintenance::CatchUpSoon);
    connect(finds.get(), &HistoryFinds::Signal_Answered, maintenance.get(),
        &SumsMaintenance::FindAnswered);
    clears->SetNoteClear(
        [this](QSqlDatabase& db, const QString& prj) { return forward->NoteClear(db, prj); });
    connect(clears.get(), &ModelClears::Signal_RetryWanted, writes.get(), &WritePath::ArmRetry);
    connect(clears.get(), &ModelClears::Signal_Cleared, this, &KestroDatasWork::AfterClear);
}

void KestroDatasWork::SetClock(Clock clock)
{
    this->clock = std::move(clock);
}

void KestroDatasWork::SetStopToken(std::shared_ptr<const StopToken> token)
{
    connection->SetStopToken(std::move(token));
}

void KestroDatasWork::SetBusyTimeout(int ms)
{
    connection->SetBusyTimeout(ms);
}

void KestroDatasWork::SetRetryInterval(int ms)
{
    writes->SetRetryInterval(ms);
}

void KestroDatasWork::SetIdleClose(int ms)
{
    connection->SetIdleClose(ms);
}

void KestroDatasWork::SetHourlySums(bool use)
{
    useSums = use;
    file->SetHourlySums(use);
    finds->SetHourlySums(use);
}

void KestroDatasWork::SetFileCalls(std::shared_ptr<FileCalls> calls)
{
    writes->SetFileCalls(std::move(calls));
}

void KestroDatasWork::SetPendingFinds(std::shared_ptr<std::atomic<int>> pending)
{
    maintenance->SetPendingFinds(pending);
    finds->SetPendingFinds(std::move(pending));
}

void KestroDatasWork::SetPlantRetryInterval(int ms)
{
    forward->SetRetryInterval(ms);
}

bool KestroDatasWork::PlantIdle() const
{
    return forward->Idle();
}

void KestroDatasWork::SetPlantServer(QString address, QString line)
{
    Start();
    forward->Configure(address, line);
}

void KestroDatasWork::Start()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (started)
        return;
    started = true;
    // Two stores starting together on a new file take turns at creating its
    // tables, which is never tried again: only there the start keeps the
    // connection's wait.
    std::optional<ShortBusyWait> shortWait;
    if (QFileInfo(connection->Path()).size() > 0)
        shortWait.emplace(*connection);
    // Looked at before the first open, which starts a WAL file of its own.
    const QByteArray vouched
        = useSums ? kestro::VerifiedRecord::VouchedState(connection->Path()) : QByteArray();
    connection->SeedClosedState(vouched);
    file->Prepare(!vouched.isEmpty());
    // A quick check left running holds the batches, those replayed too.
    FileChecked();
    writes->Replay();
    maintenance->Begin(!vouched.isEmpty());
}

void KestroDatasWork::Shutdown()
{
    // An interrupted check says nothing of the file: the batches go in as without one.
    file->StopCheck();
    maintenance->Stop();
    if (!connection->Stop()->Expired() && connection->OpenQuietly() && clears->RunWaiting())
        writes->WriteLast();
    writes->StopRetry();
    clears->ReportUndone();
    forward->Shutdown();
    connection->Close();
    writes->Release();
}

bool KestroDatasWork::FileChecked()
{
    if (!file->Checking())
        return true;
    writes->ArmRetry();
    return false;
}

bool KestroDatasWork::OpenFor(const QString& failure)
{
    if (!connection->Open(failure))
        return false;
    maintenance->NoticeOutsideCommits();
    return true;
}

bool KestroDatasWork::RequireModel(const QString& prj)
{
    if (!prj.isEmpty())
        return true;
    qCritical().noquote() << QStringLiteral("查找检测项数据需要提供工程名。");
    return false;
}

QDateTime KestroDatasWork::Now() const
{
    return clock ? clock() : QDateTime::currentDateTime();
}

void KestroDatasWork::Slot_Init()
{
    Start();
    qDebug().noquote() << "KestroDatasWork::Slot_Init...";
    if (!connection->Open(QStringLiteral("KestroDatasWorkInit 数据库打开失败，Error：%1")))
        return;
    QSqlQuery query(connection->Database());
    query.setForwardOnly(true);
    if (query.exec(QStringLiteral("SELECT * FROM TBL_PRO_INFO"))) {
        while (query.next()) { }
    } else {
        qCritical().noquote() << QStringLiteral("TBL_PRO_INFO 数据库查询失败!");
    }
}

void KestroDatasWork::Slot_AddProduct(
    QString tskName, qint64 pageTotalCount, qint64 pageNGCount, qint64 pageOKCount, QString camData)
{
    Start();
    writes->Append(writes->Product(tskName, pageTotalCount, pageNGCount, pageOKCount, camData));
    WriteAppended(QStringLiteral("KestroDatasWork::Slot_AddProduct 数据库打开失败，Error：{0}"));
}

void KestroDatasWork::Slot_AddDetectItem(QString tskName, QString item)
{
    Start();
    writes->Append(writes->Item(tskName, item));
    WriteAppended(QStringLiteral("KestroDatasWork::Slot_AddDetectItem 数据库打开失败，Error：{0}"));
}

void KestroDatasWork::WriteAppended(const QString& openFailure)
{
    // A clear waiting for the lock holds the retry, so no batch slips in before it.
    Q_ASSERT(clears->Idle() || writes->RetryArmed());
    const ShortBusyWait shortWait(*connection);
    if (!OpenFor(openFailure)) {
        writes->WaitForFile();
        return;
    }
    writes->WriteUnlessRetryDue();
    maintenance->PruneSoon();
}

void KestroDatasWork::Slot_SetKeepDays(int days)
{
    Start();
    maintenance->SetKeepDays(days);
}

void KestroDatasWork::ReportSumsIdle()
{
    Start();
    maintenance->ReportIdle();
}

void KestroDatasWork::Slot_FindData(QString tmStart, QString tmEnd, QString prj)
{
    finds->Take();
    finds->Remember({ tmStart, tmEnd, prj });
    Start();
    if (!OpenFor(QStringLiteral("KestroDatasWork::Slot_FindData 数据库打开失败，Error：{0}")))
        return;
    file->NoteFile();
    finds->Models({ tmStart, tmEnd, prj });
}

void KestroDatasWork::Slot_FindItemData(QString tmStart, QString tmEnd, QString prj)
{
    finds->Take();
    Start();
    if (!OpenFor(QStringLiteral("KestroDatasWork::Slot_FindItem 数据库打开失败，Error：{0}")))
        return;
    if (!RequireModel(prj))
        return;
    finds->Items({ tmStart, tmEnd, prj });
}

void KestroDatasWork::Slot_FindTrendData(QString tmStart, QString tmEnd, QString prj)
{
    finds->Take();
    Start();
    if (!OpenFor(QStringLiteral("KestroDatasWork::Slot_FindTrendData 数据库打开失败，Error：{0}")))
        return;
    finds->Trend({ tmStart, tmEnd, prj });
}

void KestroDatasWork::Slot_ClearData(QString prj)
{
    Start();
    if (!OpenFor(QStringLiteral("KestroDatasWork::Slot_ClearData 数据库打开失败，Error：{0}")))
        return;
    if (!RequireModel(prj))
        return;
    if (FileChecked())
        clears->Clear(prj);
    else
        clears->Hold(prj);
}

void KestroDatasWork::AfterClear(bool printed)
{
    if (!printed)
        maintenance->Verify();
    forward->Pump();
    const kestro::FindRange last = finds->Last();
    Slot_FindData(last.start, last.end, last.model);
}

void KestroDatasWork::Slot_FindClearAudit(int limit)
{
    Start();
    if (!OpenFor(QStringLiteral("KestroDatasWork::Slot_FindClearAudit 数据库打开失败，Error：{0}")))
        return;
    finds->RecentClears(limit);
}
