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

void HistoryFinds::SetVerifiedHours(std::function<const VerifiedHours*(StoreTable)> verified,
    std::function<void(StoreTable, const QByteArray&, const QByteArray&)> focus)
{
    this->verified = std::move(verified);
    this->focus = std::move(focus);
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
    HistoryQuery query(connection.Database(),
        useSums ? HistoryQuery::Source::RowsAndSums : HistoryQuery::Source::RowsOnly,
        connection.Stop());
    // Until an hour is verified again, its sums are not to be trusted.
    if (verified) {
        for (const StoreTable table : { StoreTable::Stats, StoreTable::Items })
            query.SetVerifiedHours(table, verified(table));
    }
    return query;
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
    emit Signal_Answered();
    if (query.SawBacklog())
        emit Signal_Backlog();
    // The next find over the same hours finds them verified.
    if (focus) {
        for (const HistoryQuery::UnverifiedRead& read : query.UnverifiedReads())
            focus(read.table, read.from, read.through);
    }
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
