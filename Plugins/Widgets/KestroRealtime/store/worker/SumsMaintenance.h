#pragma once

#include "HourlySumsUpkeep.h"
#include "RowPruning.h"
#include "StoreConnection.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kestro {

// The upkeep of the hourly sums and the pruning of old rows, one bounded
// step per turn of the store thread's event loop, between requests.
class SumsMaintenance : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // A failed step is tried again this long after.
    static constexpr int RetryIntervalMs = 1000;
    // A find's follow-ups (the dialog asks the items and the trend once the
    // models are in) come within this long, and go before the next step.
    static constexpr int FollowUpMs = 50;

    SumsMaintenance(StoreConnection& connection, Clock now, QObject* parent);

    // Finds sent but not yet begun: a pruning step waits while one is pending.
    void SetPendingFinds(std::shared_ptr<std::atomic<int>> pending);
    // Rows the plant server has not taken yet are held from pruning.
    void SetHold(RowPruning::Hold hold);

    // The start's pass, which verifies every hour unless the file lies as a
    // store's close left it with every hour verified (vouched) and no other
    // connection committed since.
    void Begin(bool vouched);
    // Another file or new sums: verified like at a start.
    void Restart();
    // Every hour is verified again, as after another connection's commit.
    void Verify();
    // Another connection committed: every hour is verified again.
    void NoticeOutsideCommits();
    // Rows were seen above the sums' watermark: fold them in, in small steps.
    void CatchUpSoon();
    // An hour that has just grown older than the kept days is pruned soon.
    void PruneSoon();
    void SetKeepDays(int days);
    // Emits Signal_SumsIdle once no upkeep and no pruning is left.
    void ReportIdle();
    // Until every hour is verified again, the sums are not to be trusted.
    bool Verifying() const;
    // The hours verified so far while a pass goes on; null once all are.
    const VerifiedHours* VerifiedSoFar(StoreTable table) const;
    // A find needed the unverified hours from..through: they are verified next.
    void Focus(StoreTable table, const QByteArray& from, const QByteArray& through);
    // A find was answered: no step begins before its follow-ups had their time.
    void FindAnswered();
    void Stop();

signals:
    void Signal_SumsIdle();

private:
    void Schedule(int delayMs = 0);
    // Whether the commits since the last look were other stores' alone:
    // nothing logged of another program, no schema changed.
    bool OnlyStoresWrote();
    void RunUpkeep();
    // Starts a pruning pass when the oldest hour to keep has moved.
    void ArmPruning();
    // One pruning step, once the sums are true to the rows; false when none ran.
    bool RunPruning();
    void ReportPruned();

    StoreConnection& connection;
    Clock now;
    HourlySumsUpkeep upkeep;
    RowPruning pruning;
    std::shared_ptr<std::atomic<int>> pendingFinds;
    QTimer timer;
    QElapsedTimer sinceFind;
    std::optional<qint64> schemaVersion;
    bool idleWanted = false;
};

} // namespace kestro
