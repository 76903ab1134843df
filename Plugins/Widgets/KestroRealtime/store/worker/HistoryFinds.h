#pragma once

#include "ClearAuditEntry.h"
#include "FindRange.h"
#include "HistoryQuery.h"
#include "StoreConnection.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace kestro {

// The finds over the history and the audit of clears, each from one
// snapshot, through the sums wherever they are verified.
class HistoryFinds : public QObject {
    Q_OBJECT

public:
    HistoryFinds(StoreConnection& connection, QObject* parent);

    // Without the sums every stored row is read.
    void SetHourlySums(bool use);
    // The hours verified so far while a pass goes on (null once all are),
    // and where the pass is told which hours a find needed next.
    void SetVerifiedHours(std::function<const VerifiedHours*(StoreTable)> verified,
        std::function<void(StoreTable, const QByteArray&, const QByteArray&)> focus);
    // Finds sent but not yet begun, counted by the facade.
    void SetPendingFinds(std::shared_ptr<std::atomic<int>> pending);

    // A find reached the store thread.
    void Take();
    void Remember(const FindRange& range);
    FindRange Last() const;

    void Models(const FindRange& range);
    void Items(const FindRange& range);
    void Trend(const FindRange& range);
    // At most limit recorded clears, newest first; every one for a negative limit.
    void RecentClears(int limit);

signals:
    void Signal_FindResult(HistoryQuery::ModelMap prjDatas);
    void Signal_FindItemResult(std::shared_ptr<HistoryProItems> items);
    void Signal_FindTrendResult(std::shared_ptr<HistoryProTrend> trend);
    void Signal_ClearAuditResult(ClearAuditEntries entries);
    // A find saw rows above the sums' watermark.
    void Signal_Backlog();
    // A find was answered.
    void Signal_Answered();

private:
    HistoryQuery Query();
    // Runs one history query and emits its result, or logs the failure text
    // followed by the query's error.
    template <class Result, class Run, class Emit>
    void Answer(const QString& failure, Run run, Emit emitResult);

    StoreConnection& connection;
    std::function<const VerifiedHours*(StoreTable)> verified;
    std::function<void(StoreTable, const QByteArray&, const QByteArray&)> focus;
    std::shared_ptr<std::atomic<int>> pendingFinds;
    bool useSums = true;
    // The last find of the models, which a clear answers again.
    FindRange last;
};

} // namespace kestro
