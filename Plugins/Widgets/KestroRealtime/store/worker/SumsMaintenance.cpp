#include "SumsMaintenance.h"

#include "OutsideWrites.h"
#include "ShortBusyWait.h"

#include <QDebug>
#include <QThread>

#include <algorithm>

namespace kestro {

SumsMaintenance::SumsMaintenance(StoreConnection& connection, Clock now, QObject* parent)
    : QObject(parent)
    , connection(connection)
    , now(std::move(now))
    , upkeep(connection)
    , pruning(connection)
    , timer(this)
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &SumsMaintenance::RunUpkeep);
}

void SumsMaintenance::SetPendingFinds(std::shared_ptr<std::atomic<int>> pending)
{
    pendingFinds = std::move(pending);
}

void SumsMaintenance::SetHold(RowPruning::Hold hold)
{
    pruning.SetHold(std::move(hold));
}

void SumsMaintenance::Begin(bool vouched)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const bool outside = connection.TakeOutsideCommit();
    if (connection.OpenQuietly())
        schemaVersion = OutsideWrites::SchemaVersion(connection.Database());
    if (vouched && !outside && OnlyStoresWrote())
        upkeep.Trust();
    else
        upkeep.Restart();
    Schedule();
}

void SumsMaintenance::Restart()
{
    Q_ASSERT(QThread::currentThread() == thread());
    upkeep.Restart();
    pruning.SetKeepDays(pruning.KeepDays());
    Schedule();
}

void SumsMaintenance::Verify()
{
    Q_ASSERT(QThread::currentThread() == thread());
    upkeep.Verify();
    Schedule();
}

void SumsMaintenance::NoticeOutsideCommits()
{
    if (connection.TakeOutsideCommit() && !OnlyStoresWrote())
        Verify();
}

bool SumsMaintenance::OnlyStoresWrote()
{
    QSqlDatabase& db = connection.Database();
    const std::optional<qint64> schema = OutsideWrites::SchemaVersion(db);
    const std::optional<bool> logged = OutsideWrites::AnyLogged(db);
    const bool only = schema && schemaVersion && *schema == *schemaVersion && logged && !*logged;
    schemaVersion = schema;
    return only;
}

void SumsMaintenance::CatchUpSoon()
{
    Q_ASSERT(QThread::currentThread() == thread());
    upkeep.CatchUp();
    Schedule();
}

void SumsMaintenance::PruneSoon()
{
    Q_ASSERT(QThread::currentThread() == thread());
    ArmPruning();
    if (pruning.HasWork())
        Schedule();
}

void SumsMaintenance::SetKeepDays(int days)
{
    Q_ASSERT(QThread::currentThread() == thread());
    days = std::max(days, 0);
    if (days == pruning.KeepDays())
        return;
    pruning.SetKeepDays(days);
    qInfo().noquote() << (days > 0
            ? QStringLiteral("原始记录保留%1天，更早的整小时记录清理后只保留其小时汇总。").arg(days)
            : QStringLiteral("原始记录全部保留。"));
    PruneSoon();
}

void SumsMaintenance::ReportIdle()
{
    Q_ASSERT(QThread::currentThread() == thread());
    idleWanted = true;
    if (!upkeep.HasWork())
        RunUpkeep();
}

bool SumsMaintenance::Verifying() const
{
    return upkeep.Verifying();
}

const VerifiedHours* SumsMaintenance::VerifiedSoFar(StoreTable table) const
{
    return upkeep.VerifiedSoFar(table);
}

void SumsMaintenance::Focus(StoreTable table, const QByteArray& from, const QByteArray& through)
{
    Q_ASSERT(QThread::currentThread() == thread());
    upkeep.Focus(table, from, through);
    Schedule();
}

void SumsMaintenance::Stop()
{
    timer.stop();
}

void SumsMaintenance::FindAnswered()
{
    sinceFind.start();
}

void SumsMaintenance::Schedule(int delayMs)
{
    if (!timer.isActive())
        timer.start(delayMs);
}

void SumsMaintenance::RunUpkeep()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (connection.Stop()->Requested())
        return;
    // A find's follow-ups go first.
    if (sinceFind.isValid() && sinceFind.elapsed() < FollowUpMs) {
        Schedule(int(FollowUpMs - sinceFind.elapsed()));
        return;
    }
    const ShortBusyWait shortWait(connection);
    if (connection.OpenQuietly())
        NoticeOutsideCommits();
    switch (upkeep.Step()) {
    case HourlySumsUpkeep::StepResult::More:
        Schedule();
        break;
    case HourlySumsUpkeep::StepResult::Failed:
        Schedule(RetryIntervalMs);
        break;
    case HourlySumsUpkeep::StepResult::Done:
        if (RunPruning())
            break;
        if (idleWanted) {
            idleWanted = false;
            emit Signal_SumsIdle();
        }
        break;
    }
}

void SumsMaintenance::ArmPruning()
{
    // Without retention the clock is left alone: it names the rows' keys.
    if (pruning.KeepDays() > 0)
        pruning.Arm(now());
}

bool SumsMaintenance::RunPruning()
{
    ArmPruning();
    if (!pruning.HasWork())
        return false;
    // Only whole, verified hours go, between requests; a find waiting goes first.
    if (pendingFinds && pendingFinds->load() > 0) {
        Schedule();
        return true;
    }
    switch (pruning.Step()) {
    case RowPruning::StepResult::More:
        Schedule();
        return true;
    case RowPruning::StepResult::Failed:
        Schedule(RetryIntervalMs);
        return true;
    case RowPruning::StepResult::Done:
        break;
    }
    ReportPruned();
    return false;
}

void SumsMaintenance::ReportPruned()
{
    const int stats = pruning.PrunedInPass(StoreTable::Stats);
    const int items = pruning.PrunedInPass(StoreTable::Items);
    if (stats + items > 0)
        qInfo().noquote() << QStringLiteral(
            "已清理超过%1天的原始记录：TBL_STATS %2个小时，TBL_ITEM "
            "%3个小时；这些小时的小时汇总永久保留。")
                                 .arg(pruning.KeepDays())
                                 .arg(stats)
                                 .arg(items);
}

} // namespace kestro
