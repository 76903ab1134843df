#include "KestroDatasWork.h"

#include "ClearAudit.h"
#include "HourPrints.h"
#include "HourlySums.h"
#include "KeptSums.h"
#include "ShortBusyWait.h"
#include "StoreErrorText.h"
#include "StoreFileCheck.h"
#include "StoreKeys.h"
#include "StoreSql.h"
#include "SystemUser.h"
#include "VerifiedRecord.h"

#include <QDebug>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <optional>

// One line per committed batch, off unless enabled with the rule
// "kestro.store.commit.info=true"; crash tests compare it with the file.
Q_LOGGING_CATEGORY(lcCommit, "kestro.store.commit", QtWarningMsg)

namespace {

const QString CreateStats = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS TBL_STATS(time VARCHAR(64) PRIMARY KEY,pageTotalCount "
    "INTEGER,pageNGCount INTEGER,pageOKCount INTEGER,prjName VARCHAR(128),camData "
    "TEXT,detectItem TEXT)");
const QString CreateItem
    = QStringLiteral("CREATE TABLE IF NOT EXISTS TBL_ITEM(time VARCHAR(64) PRIMARY KEY,prjName "
                     "VARCHAR(128),detectItem TEXT)");

const QString DeleteItemOfPrj = QStringLiteral("DELETE FROM TBL_ITEM WHERE prjName = ?");
const QString DeleteStatsOfPrj = QStringLiteral("DELETE FROM TBL_STATS WHERE prjName = ?");

const QString StatsFailure = QStringLiteral("TBL_STATS 数据库语句执行失败!");
const QString ItemFailure = QStringLiteral("TBL_ITEM 数据库语句执行失败!");
const QString AuditFailure = QStringLiteral("KESTRO_AUDIT 数据库语句执行失败!");

void LogCommit(const kestro::PendingBatch& batch)
{
    if (batch.table == kestro::StoreTable::Stats)
        qCInfo(lcCommit).noquote() << QStringLiteral("已提交 TBL_STATS %1 total=%2 ng=%3 ok=%4")
                                          .arg(batch.key)
                                          .arg(batch.total)
                                          .arg(batch.ng)
                                          .arg(batch.ok);
    else
        qCInfo(lcCommit).noquote()
            << QStringLiteral("已提交 TBL_ITEM %1 %2").arg(batch.key, batch.text);
}

// SQLite opens a file it may not write read-only and keeps it so, however
// its mode changes later.
bool ReadOnly(const QSqlError& error)
{
    constexpr int SqliteReadOnly = 8;
    return (error.nativeErrorCode().toInt() & 0xff) == SqliteReadOnly;
}

// Another connection holds the lock: worth trying again soon.
bool Locked(const QSqlError& error)
{
    constexpr int SqliteBusy = 5;
    constexpr int SqliteLocked = 6;
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == SqliteBusy || code == SqliteLocked;
}

// A lock, or a statement cut short by a closing store: the file says nothing.
bool Passing(const QSqlError& error)
{
    constexpr int SqliteInterrupt = 9;
    return Locked(error) || (error.nativeErrorCode().toInt() & 0xff) == SqliteInterrupt;
}

// An empty model name is stored as empty text, never as NULL, so that its
// rows match the name like any other model's.
QString StoredName(const QString& name)
{
    return name.isNull() ? QString(QLatin1String("")) : name;
}

} // namespace

KestroDatasWork::KestroDatasWork(const QString& dataDir, QObject* parent)
    : QObject(parent)
    , connection(dataDir + QStringLiteral("/KestroData.db"), this)
    , journal(dataDir, kestro::FileCalls::Posix())
    , upkeep(connection)
    , pruning(connection)
    , retryTimer(this)
    , upkeepTimer(this)
    , forward(connection, this)
{
    retryTimer.setSingleShot(true);
    retryTimer.setInterval(RetryIntervalMs);
    connect(&retryTimer, &QTimer::timeout, this, &KestroDatasWork::RetryQueued);
    upkeepTimer.setSingleShot(true);
    connect(&upkeepTimer, &QTimer::timeout, this, &KestroDatasWork::RunUpkeep);
    connection.SetClosedHandler([this](const QByteArray& state) { NoteClosed(state); });
    // A batch is on disk before any wait for a lock begins, so a kill during
    // the wait loses none that left the panel.
    connection.SetBusyStartHandler([this] { KeepWaiting(); });
    connect(&forward, &kestro::ForwardFeed::Signal_BacklogChanged, this,
        &KestroDatasWork::Signal_PlantBacklogChanged);
    // Rows the plant server has not taken yet are never pruned: the line's
    // file is their only copy.
    pruning.SetHold([this](kestro::StoreTable table) { return forward.HeldAbove(table); });
}

KestroDatasWork::~KestroDatasWork()
{
    // The connection outlives the queue and the side files it would keep.
    connection.SetBusyStartHandler({});
}

void KestroDatasWork::SetClock(Clock clock)
{
    this->clock = std::move(clock);
}

void KestroDatasWork::SetStopToken(std::shared_ptr<const kestro::StopToken> token)
{
    connection.SetStopToken(std::move(token));
}

void KestroDatasWork::SetBusyTimeout(int ms)
{
    connection.SetBusyTimeout(ms);
}

void KestroDatasWork::SetRetryInterval(int ms)
{
    retryTimer.setInterval(ms);
}

void KestroDatasWork::SetIdleClose(int ms)
{
    connection.SetIdleClose(ms);
}

void KestroDatasWork::SetHourlySums(bool use)
{
    useSums = use;
}

void KestroDatasWork::SetFileCalls(std::shared_ptr<kestro::FileCalls> calls)
{
    journal.SetFileCalls(std::move(calls));
}

void KestroDatasWork::SetPendingFinds(std::shared_ptr<std::atomic<int>> pending)
{
    pendingFinds = std::move(pending);
}

void KestroDatasWork::TakeFind()
{
    // Never below zero: a find emitted past the facade was not counted.
    int pending = pendingFinds ? pendingFinds->load() : 0;
    while (pending > 0 && !pendingFinds->compare_exchange_weak(pending, pending - 1)) { }
}

void KestroDatasWork::SetPlantRetryInterval(int ms)
{
    forward.SetRetryInterval(ms);
}

void KestroDatasWork::SetPlantServer(QString address, QString line)
{
    Start();
    forward.Configure(address, line);
}

void KestroDatasWork::Start()
{
    if (started)
        return;
    started = true;
    // Two stores starting together on a new file take turns at creating its
    // tables, which is never tried again: only there the start keeps the
    // connection's wait.
    std::optional<kestro::ShortBusyWait> shortWait;
    if (QFileInfo(connection.Path()).size() > 0)
        shortWait.emplace(connection);
    PrepareFile();
    ReplayPendingFile();
    upkeep.Restart();
    // The start's pass verifies every hour anyway.
    connection.TakeOutsideCommit();
    ScheduleUpkeep();
}

void KestroDatasWork::NoticeOutsideCommits()
{
    if (!connection.TakeOutsideCommit())
        return;
    upkeep.Verify();
    ScheduleUpkeep();
}

void KestroDatasWork::NoteClosed(const QByteArray& closedState)
{
    if (useSums)
        kestro::VerifiedRecord::Write(
            connection.Path(), upkeep.Verifying() ? QByteArray() : closedState);
}

void KestroDatasWork::PrepareFile()
{
    CheckFile();
    PrepareTables();
    if (!connection.OpenQuietly())
        return;
    UseWal();
    QSqlDatabase& db = connection.Database();
    fileId = kestro::HourlySums::Prepare(db).value_or(0);
}

void KestroDatasWork::CheckFile()
{
    QString reason;
    switch (kestro::StoreFileCheck::Inspect(connection, &reason)) {
    case kestro::StoreFileCheck::Verdict::Usable:
    case kestro::StoreFileCheck::Verdict::Incomplete: // logged by the connection
        return;
    case kestro::StoreFileCheck::Verdict::Interrupted:
        qInfo().noquote() << QStringLiteral("关闭时中止了数据库文件%1的检查，下次启动时重新检查。")
                                 .arg(connection.Path());
        return;
    case kestro::StoreFileCheck::Verdict::Unusable: {
        const QString aside = kestro::StoreFileCheck::SetAside(connection.Path(), reason);
        if (!aside.isEmpty())
            emit Signal_FileSetAside(aside);
        return;
    }
    }
}

// A new file, an empty one or one lacking the tables gets them, so no later
// write fails for want of them. A locked file or one being copied over is no
// file without tables: its tables are looked for again at the next write.
void KestroDatasWork::PrepareTables()
{
    const Tables tables = TablesMissing();
    tablesPending = tables == Tables::Unknown;
    if (tables == Tables::Missing)
        InitTable();
}

KestroDatasWork::Tables KestroDatasWork::TablesMissing()
{
    if (!QFileInfo::exists(connection.Path()))
        return Tables::Missing;
    // An existing file that cannot be opened is reported by InitTable.
    if (!connection.OpenQuietly())
        return connection.CopyInProgress().isEmpty() ? Tables::Missing : Tables::Unknown;
    QSqlQuery query(connection.Database());
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND "
                                   "name IN ('TBL_STATS','TBL_ITEM')")))
        return Passing(query.lastError()) ? Tables::Unknown : Tables::Missing;
    return query.next() && query.value(0).toInt() == 2 ? Tables::Present : Tables::Missing;
}

void KestroDatasWork::InitTable()
{
    qDebug().noquote() << "KestroDatasWork::InitTable...";
    if (!connection.Open(QStringLiteral("KestroDatasWork::Init 数据库打开失败，Error：%1")))
        return;
    QSqlDatabase& db = connection.Database();
    if (!kestro::StoreSql::Run(db, CreateStats)) {
        qCritical().noquote() << QStringLiteral("TBL_STATS 数据库建表失败!");
        return;
    }
    if (!kestro::StoreSql::Run(db, CreateItem))
        qCritical().noquote() << QStringLiteral("TBL_ITEM 数据库建表失败!");
}

void KestroDatasWork::ReplayPendingFile()
{
    const QVector<kestro::PendingBatch> batches = journal.TakeOver();
    if (batches.isEmpty())
        return;
    queue.Prepend(batches);
    if (!connection.OpenQuietly()) {
        retryTimer.start();
        ReportQueue();
        return;
    }
    WriteQueued(true);
}

void KestroDatasWork::LogFailure(const QString& failure, const QString& error)
{
    qCritical().noquote() << failure << error;
}

bool KestroDatasWork::OpenFor(const QString& failure)
{
    if (!connection.Open(failure))
        return false;
    NoticeOutsideCommits();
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

kestro::HistoryQuery KestroDatasWork::Query()
{
    // Until every hour is verified again, the sums are not to be trusted anywhere.
    const bool trusted = useSums && !upkeep.Verifying();
    return kestro::HistoryQuery(connection.Database(),
        trusted ? kestro::HistoryQuery::Source::RowsAndSums
                : kestro::HistoryQuery::Source::RowsOnly,
        connection.Stop());
}

void KestroDatasWork::Slot_Init()
{
    Start();
    qDebug().noquote() << "KestroDatasWork::Slot_Init...";
    if (!connection.Open(QStringLiteral("KestroDatasWorkInit 数据库打开失败，Error：%1")))
        return;
    {
        QSqlQuery query(connection.Database());
        query.setForwardOnly(true);
        if (query.exec(QStringLiteral("SELECT * FROM TBL_PRO_INFO"))) {
            while (query.next()) { }
        } else {
            qCritical().noquote() << QStringLiteral("TBL_PRO_INFO 数据库查询失败!");
        }
    }
}

void KestroDatasWork::Slot_AddProduct(
    QString tskName, qint64 pageTotalCount, qint64 pageNGCount, qint64 pageOKCount, QString camData)
{
    Start();
    kestro::PendingBatch batch;
    batch.table = kestro::StoreTable::Stats;
    batch.key = Now().toString(kestro::StoreKeys::TimeFormat);
    batch.prjName = StoredName(tskName);
    batch.total = pageTotalCount;
    batch.ng = pageNGCount;
    batch.ok = pageOKCount;
    batch.text = camData;
    Enqueue(batch, QStringLiteral("KestroDatasWork::Slot_AddProduct 数据库打开失败，Error：{0}"));
}

void KestroDatasWork::Slot_AddDetectItem(QString tskName, QString item)
{
    Start();
    kestro::PendingBatch batch;
    batch.table = kestro::StoreTable::Items;
    batch.key = Now().toString(kestro::StoreKeys::TimeFormat);
    batch.prjName = StoredName(tskName);
    batch.text = item;
    Enqueue(
        batch, QStringLiteral("KestroDatasWork::Slot_AddDetectItem 数据库打开失败，Error：{0}"));
}

void KestroDatasWork::Enqueue(kestro::PendingBatch batch, const QString& openFailure)
{
    const kestro::ShortBusyWait shortWait(connection);
    queue.Append(std::move(batch));
    if (!OpenFor(openFailure)) {
        WaitForFile();
        return;
    }
    // A failed write waits for its retry; later batches line up behind it.
    if (!retryTimer.isActive())
        WriteQueued(true);
    KeepWaiting();
    ReportQueue();
    // An hour that has just grown older than the kept days is pruned soon.
    ArmPruning();
    if (pruning.HasWork())
        ScheduleUpkeep();
}

// Readers (report scripts, database browsers) then never block the writer.
// A reader present at the start keeps an older file from switching, so every
// write asks again; on a file already in WAL mode that costs next to nothing.
void KestroDatasWork::UseWal()
{
    kestro::StoreSql::Run(connection.Database(), QStringLiteral("PRAGMA journal_mode=WAL"));
}

void KestroDatasWork::WriteQueued(bool logFailure)
{
    UseWal();
    NoteFile();
    // A fresh file refuses nothing: at most one is started per call.
    bool setAside = false;
    while (!queue.IsEmpty()) {
        kestro::PendingBatch& batch = queue.Front();
        const kestro::BatchWriter::Result result
            = kestro::BatchWriter::Write(connection.Database(), batch, claims);
        if (!result.written) {
            const QString error = kestro::StoreErrorText::Of(connection.Database(), result.error);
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
            if (ReadOnly(result.error))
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
            CatchUpSoon();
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
    forward.Pump();
}

// The file's own rules refuse a real batch where the start check's trial row
// passed: every retry would fail alike, so it goes the start check's way and
// the queue is written, in order, into a fresh file.
bool KestroDatasWork::SetAsideRefusing(kestro::StoreTable table, const QSqlError& error)
{
    if (asideFailed)
        return false;
    connection.Close();
    const QString aside = kestro::StoreFileCheck::SetAside(
        connection.Path(), kestro::StoreFileCheck::RefusalReason(table, error.text()));
    asideFailed = aside.isEmpty();
    if (asideFailed)
        return false;
    emit Signal_FileSetAside(aside);
    // The keys claimed and the rows shipped were the old file's.
    claims.Clear();
    PrepareFile();
    upkeep.Restart();
    pruning.SetKeepDays(pruning.KeepDays());
    forward.Reload();
    ScheduleUpkeep();
    return connection.OpenQuietly();
}

void KestroDatasWork::RetryQueued()
{
    if (!RunWaitingClears() || queue.IsEmpty())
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

void KestroDatasWork::KeepWaiting()
{
    if (!queue.IsEmpty())
        journal.Keep(queue);
}

void KestroDatasWork::WaitForFile()
{
    WaitForRetry(
        kestro::StoreErrorText::Of(connection.Database(), connection.Database().lastError()));
}

void KestroDatasWork::WaitForRetry(const QString& error)
{
    lastError = error;
    retryTimer.start();
    KeepWaiting();
    ReportQueue();
}

void KestroDatasWork::ReportQueue()
{
    if (queue.Size() == reportedWaiting && lastError == reportedError)
        return;
    reportedWaiting = queue.Size();
    reportedError = lastError;
    emit Signal_WriteQueueChanged(reportedWaiting, lastError);
}

void KestroDatasWork::Shutdown()
{
    upkeepTimer.stop();
    if (!connection.Stop()->Expired() && connection.OpenQuietly() && RunWaitingClears()
        && !queue.IsEmpty())
        WriteQueued(false);
    retryTimer.stop();
    ReportClearsUndone();
    forward.Shutdown();
    connection.Close();
    KeepWaiting();
    ReportSaved();
    queue.Clear();
    journal.Release();
}

// Each waiting batch is in a side file, synced with its folder entry, unless
// none could be written; then its counts at least reach the log.
void KestroDatasWork::ReportSaved()
{
    QVector<kestro::PendingBatch> saved;
    QVector<kestro::PendingBatch> lost;
    for (const kestro::PendingBatch& batch : queue)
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
    for (const kestro::PendingBatch& batch : lost)
        qCritical().noquote() << batch.Describe();
}

void KestroDatasWork::NoteFile()
{
    if (tablesPending)
        PrepareTables();
    QSqlDatabase& db = connection.Database();
    std::optional<qint64> id = kestro::HourlySums::TablesPresent(db)
        ? kestro::HourlySums::FileId(db)
        : std::optional<qint64>();
    // Sums made now stand for a dropped table of them as often as for another file.
    const bool ownId = id.has_value();
    if (!id)
        id = kestro::HourlySums::Prepare(db);
    if (!id)
        return;
    const bool replaced = connection.TakeReplaced() || ownId;
    if (*id == fileId)
        return;
    // Another file or new sums: they are checked like at a start.
    if (fileId != 0) {
        if (replaced)
            qInfo().noquote() << QStringLiteral("数据库文件%1已被替换，重新核对小时汇总。")
                                     .arg(connection.Path());
        upkeep.Restart();
        pruning.SetKeepDays(pruning.KeepDays());
        ScheduleUpkeep();
        forward.Reload();
    }
    fileId = *id;
}

void KestroDatasWork::CatchUpSoon()
{
    upkeep.CatchUp();
    ScheduleUpkeep();
}

void KestroDatasWork::ScheduleUpkeep(int delayMs)
{
    if (!upkeepTimer.isActive())
        upkeepTimer.start(delayMs);
}

void KestroDatasWork::RunUpkeep()
{
    if (connection.Stop()->Requested())
        return;
    const kestro::ShortBusyWait shortWait(connection);
    if (connection.OpenQuietly())
        NoticeOutsideCommits();
    switch (upkeep.Step()) {
    case kestro::HourlySumsUpkeep::StepResult::More:
        ScheduleUpkeep();
        break;
    case kestro::HourlySumsUpkeep::StepResult::Failed:
        ScheduleUpkeep(RetryIntervalMs);
        break;
    case kestro::HourlySumsUpkeep::StepResult::Done:
        if (RunPruning())
            break;
        if (idleWanted) {
            idleWanted = false;
            emit Signal_SumsIdle();
        }
        break;
    }
}

void KestroDatasWork::ArmPruning()
{
    // Without retention the clock is left alone: it names the rows' keys.
    if (pruning.KeepDays() > 0)
        pruning.Arm(Now());
}

bool KestroDatasWork::RunPruning()
{
    ArmPruning();
    if (!pruning.HasWork())
        return false;
    // Only whole, verified hours go, between requests; a find waiting goes first.
    if (pendingFinds && pendingFinds->load() > 0) {
        ScheduleUpkeep();
        return true;
    }
    switch (pruning.Step()) {
    case kestro::RowPruning::StepResult::More:
        ScheduleUpkeep();
        return true;
    case kestro::RowPruning::StepResult::Failed:
        ScheduleUpkeep(RetryIntervalMs);
        return true;
    case kestro::RowPruning::StepResult::Done:
        break;
    }
    const int stats = pruning.PrunedInPass(kestro::StoreTable::Stats);
    const int items = pruning.PrunedInPass(kestro::StoreTable::Items);
    if (stats + items > 0)
        qInfo().noquote() << QStringLiteral(
            "已清理超过%1天的原始记录：TBL_STATS %2个小时，TBL_ITEM "
            "%3个小时；这些小时的小时汇总永久保留。")
                                 .arg(pruning.KeepDays())
                                 .arg(stats)
                                 .arg(items);
    return false;
}

void KestroDatasWork::Slot_SetKeepDays(int days)
{
    Start();
    days = std::max(days, 0);
    if (days == pruning.KeepDays())
        return;
    pruning.SetKeepDays(days);
    qInfo().noquote() << (days > 0
            ? QStringLiteral("原始记录保留%1天，更早的整小时记录清理后只保留其小时汇总。").arg(days)
            : QStringLiteral("原始记录全部保留。"));
    ArmPruning();
    if (pruning.HasWork())
        ScheduleUpkeep();
}

void KestroDatasWork::ReportSumsIdle()
{
    Start();
    idleWanted = true;
    if (!upkeep.HasWork())
        RunUpkeep();
}

void KestroDatasWork::Slot_FindData(QString tmStart, QString tmEnd, QString prj)
{
    TakeFind();
    lastStart = tmStart;
    lastEnd = tmEnd;
    lastPrj = prj;
    Start();
    if (!OpenFor(QStringLiteral("KestroDatasWork::Slot_FindData 数据库打开失败，Error：{0}")))
        return;
    NoteFile();
    Answer<kestro::HistoryQuery::ModelMap>(
        StatsFailure,
        [&](kestro::HistoryQuery& query, kestro::HistoryQuery::ModelMap* models) {
            return query.Models(tmStart, tmEnd, prj, models);
        },
        [this](const kestro::HistoryQuery::ModelMap& models) { emit Signal_FindResult(models); });
}

void KestroDatasWork::Slot_FindItemData(QString tmStart, QString tmEnd, QString prj)
{
    TakeFind();
    Start();
    if (!OpenFor(QStringLiteral("KestroDatasWork::Slot_FindItem 数据库打开失败，Error：{0}")))
        return;
    if (!RequireModel(prj))
        return;
    Answer<std::shared_ptr<HistoryProItems>>(
        ItemFailure,
        [&](kestro::HistoryQuery& query, std::shared_ptr<HistoryProItems>* items) {
            return query.Items(tmStart, tmEnd, prj, items);
        },
        [this](
            const std::shared_ptr<HistoryProItems>& items) { emit Signal_FindItemResult(items); });
}

void KestroDatasWork::Slot_FindTrendData(QString tmStart, QString tmEnd, QString prj)
{
    TakeFind();
    Start();
    if (!OpenFor(QStringLiteral("KestroDatasWork::Slot_FindTrendData 数据库打开失败，Error：{0}")))
        return;
    Answer<std::shared_ptr<HistoryProTrend>>(
        StatsFailure,
        [&](kestro::HistoryQuery& query, std::shared_ptr<HistoryProTrend>* trend) {
            return query.Trend(tmStart, tmEnd, prj, trend);
        },
        [this](
            const std::shared_ptr<HistoryProTrend>& trend) { emit Signal_FindTrendResult(trend); });
}

void KestroDatasWork::Slot_ClearData(QString prj)
{
    Start();
    if (!OpenFor(QStringLiteral("KestroDatasWork::Slot_ClearData 数据库打开失败，Error：{0}")))
        return;
    if (!RequireModel(prj))
        return;
    clearsWaiting.append(prj);
    if (!RunWaitingClears())
        qWarning().noquote()
            << QStringLiteral("数据库文件被其他程序锁定，工程%1的数据将在解锁后清除。").arg(prj);
}

bool KestroDatasWork::RunWaitingClears()
{
    const kestro::ShortBusyWait shortWait(connection);
    while (!clearsWaiting.isEmpty()) {
        if (!connection.OpenQuietly() || ClearModel(clearsWaiting.first()) == ClearResult::Locked) {
            retryTimer.start();
            return false;
        }
        clearsWaiting.removeFirst();
    }
    return true;
}

KestroDatasWork::ClearResult KestroDatasWork::ClearModel(const QString& prj)
{
    bool printed = true;
    bool locked = false;
    if (!DeleteModel(prj, &printed, &locked))
        return locked ? ClearResult::Locked : ClearResult::Failed;
    if (!printed) {
        upkeep.Verify();
        ScheduleUpkeep();
    }
    forward.Pump();
    Slot_FindData(lastStart, lastEnd, lastPrj);
    return ClearResult::Done;
}

void KestroDatasWork::ReportClearsUndone()
{
    for (const QString& prj : clearsWaiting)
        qCritical().noquote() << QStringLiteral(
            "数据库文件一直被其他程序锁定，关闭前未能清除工程%1的数据。")
                                     .arg(prj);
    clearsWaiting.clear();
}

// Both tables, the model's sums and the audit row go in one transaction: a
// failure leaves the model whole, never half cleared, and no clear goes
// unrecorded.
bool KestroDatasWork::DeleteModel(const QString& prj, bool* printed, bool* locked)
{
    QSqlDatabase& db = connection.Database();
    QString failure;
    // Keeps the failure text of the first step that fails.
    const auto step = [&failure](const QString& text, bool done) {
        if (!done)
            failure = text;
        return done;
    };
    QSqlQuery query(db);
    bool ok = step(ItemFailure, query.exec(QStringLiteral("BEGIN IMMEDIATE")));
    const QStringList tables = db.tables();
    const bool sums = kestro::HourlySums::TablesPresent(tables);
    const bool kept = kestro::KeptSums::Present(tables);
    // The model's rows leave the hours' prints before they are deleted; prints
    // that could not follow them are mended by a pass over every hour.
    QSet<QByteArray> hours;
    *printed = !ok || !sums || kestro::HourPrints::TakeOutModel(db, prj, &hours);
    ClearAuditEntry audit { Now().toString(kestro::StoreKeys::TimeFormat), prj, 0, 0, 0, 0, 0,
        SystemUser::Name() };
    ok = ok && step(ItemFailure, kestro::StoreSql::Exec(query, DeleteItemOfPrj, { prj }));
    audit.itemRows = ok ? query.numRowsAffected() : 0;
    ok = ok
        && step(StatsFailure,
            kestro::ClearAudit::CountPieces(query, prj, kept, &audit)
                && kestro::StoreSql::Exec(query, DeleteStatsOfPrj, { prj }));
    audit.statsRows = ok ? query.numRowsAffected() : 0;
    ok = ok
        && step(StatsFailure,
            !sums
                || (kestro::HourlySums::DeleteModel(db, prj)
                    && kestro::HourPrints::PrintSums(db, hours)))
        && step(StatsFailure, !kept || kestro::KeptSums::DeleteModel(db, prj))
        && step(StatsFailure, forward.NoteClear(db, prj))
        && step(AuditFailure, kestro::ClearAudit::Append(query, audit))
        && step(StatsFailure, query.exec(QStringLiteral("COMMIT")));
    const QSqlError error = query.lastError();
    query.finish();
    if (ok)
        return true;
    kestro::StoreSql::Run(db, QStringLiteral("ROLLBACK"));
    *locked = Locked(error);
    if (!*locked)
        LogFailure(failure, error.text());
    return false;
}

void KestroDatasWork::Slot_FindClearAudit(int limit)
{
    Start();
    if (!OpenFor(QStringLiteral("KestroDatasWork::Slot_FindClearAudit 数据库打开失败，Error：{0}")))
        return;
    QSqlQuery query(connection.Database());
    ClearAuditEntries entries;
    if (!kestro::ClearAudit::Recent(query, limit, &entries)) {
        LogFailure(AuditFailure, query.lastError().text());
        return;
    }
    emit Signal_ClearAuditResult(entries);
}
