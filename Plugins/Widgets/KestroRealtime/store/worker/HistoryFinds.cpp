#include "HistoryFinds.h"

#include "ClearAudit.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace kestro {

namespace {

const QString StatsFailure = QStringLiteral("TBL_STATS 数据库语句执行失败!");
const QString ItemFailure = QStringLiteral("TBL_ITEM 数据库语句执行失败!");
const QString AuditFailure = QStringLiteral("KESTRO_AUDIT 数据库语句执行失败!");

} // namespace

HistoryFinds::HistoryFinds(StoreConnection& connection, QObject* parent)
    : QObject(parent)
    , connection(connection)
{
}

void HistoryFinds::SetHourlySums(bool use)
{
    useSums = use;
}

void HistoryFinds::SetVerifying(std::function<bool()> verifying)
{
    this->verifying = std::move(verifying);
}

void HistoryFinds::SetPendingFinds(std::shared_ptr<std::atomic<int>> pending)
{
    pendingFinds = std::move(pending);
}

void HistoryFinds::Take()
{
    // Never below zero: a find emitted past the facade was not counted.
    int pending = pendingFinds ? pendingFinds->load() : 0;
    while (pending > 0 && !pendingFinds->compare_exchange_weak(pending, pending - 1)) { }
}

void HistoryFinds::Remember(const FindRange& range)
{
    last = range;
}

FindRange HistoryFinds::Last() const
{
    return last;
}

HistoryQuery HistoryFinds::Query()
{
    // Until every hour is verified again, the sums are not to be trusted anywhere.
    const bool trusted = useSums && !(verifying && verifying());
    return HistoryQuery(connection.Database(),
        trusted ? HistoryQuery::Source::RowsAndSums : HistoryQuery::Source::RowsOnly,
        connection.Stop());
}

template <class Result, class Run, class Emit>
void HistoryFinds::Answer(const QString& failure, Run run, Emit emitResult)
{
    Q_ASSERT(QThread::currentThread() == thread());
    HistoryQuery query = Query();
    Result result;
    if (!run(query, &result)) {
        qCritical().noquote() << failure << query.ErrorText();
        return;
    }
    emitResult(result);
    if (query.SawBacklog())
        emit Signal_Backlog();
}

void HistoryFinds::Models(const FindRange& range)
{
    Answer<HistoryQuery::ModelMap>(
        StatsFailure,
        [&](HistoryQuery& query, HistoryQuery::ModelMap* models) {
            return query.Models(range, models);
        },
        [this](const HistoryQuery::ModelMap& models) { emit Signal_FindResult(models); });
}

void HistoryFinds::Items(const FindRange& range)
{
    Answer<std::shared_ptr<HistoryProItems>>(
        ItemFailure,
        [&](HistoryQuery& query, std::shared_ptr<HistoryProItems>* items) {
            return query.Items(range, items);
        },
        [this](
            const std::shared_ptr<HistoryProItems>& items) { emit Signal_FindItemResult(items); });
}

void HistoryFinds::Trend(const FindRange& range)
{
    Answer<std::shared_ptr<HistoryProTrend>>(
        StatsFailure,
        [&](HistoryQuery& query, std::shared_ptr<HistoryProTrend>* trend) {
            return query.Trend(range, trend);
        },
        [this](
            const std::shared_ptr<HistoryProTrend>& trend) { emit Signal_FindTrendResult(trend); });
}

void HistoryFinds::RecentClears(int limit)
{
    Q_ASSERT(QThread::currentThread() == thread());
    QSqlQuery query(connection.Database());
    ClearAuditEntries entries;
    if (!ClearAudit::Recent(query, limit, &entries)) {
        qCritical().noquote() << AuditFailure << query.lastError().text();
        return;
    }
    emit Signal_ClearAuditResult(entries);
}

} // namespace kestro
