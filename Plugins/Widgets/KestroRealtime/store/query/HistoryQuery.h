#pragma once

#include "FindRange.h"
#include "HistoryProDatas.h"
#include "HistoryProItems.h"
#include "HistoryProTrend.h"
#include "HistorySums.h"
#include "RowSums.h"
#include "StoredRow.h"
#include "VerifiedHours.h"

#include <QMap>
#include <QSqlError>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class QSqlDatabase;

namespace kestro {

class StopToken;

// Answers the history queries over one open connection. Whole hours inside
// the range come from the hourly sums; the partial hours at its edges, hours
// marked to be read from their rows, and rows above the sums' watermark come
// from the stored rows (straight from SQLite's bytes when they are in the
// store's own forms). All go through the same reading rules, so the answer
// equals the one read from every row (the RowsOnly source, which reads each
// through QSqlQuery and the general rules), on any file. Bounds and keys are
// compared as text by SQLite. While a table's hours are being verified, only
// the sums of the hours verified so far are used: the others are read from
// their rows.
class HistoryQuery {
public:
    enum class Source { RowsAndSums, RowsOnly };

    HistoryQuery(QSqlDatabase& db, Source source, const StopToken* stop);

    // The hours of a table verified so far, while its pass goes on; none
    // (the default) when every hour is.
    void SetVerifiedHours(StoreTable table, const VerifiedHours* hours);
    // The hours a query read from their rows for want of verification.
    struct UnverifiedRead {
        StoreTable table;
        QByteArray from;
        QByteArray through;
    };
    const QVector<UnverifiedRead>& UnverifiedReads() const { return unverifiedReads; }

    using ModelMap = QMap<QString, std::shared_ptr<HistoryProDatas>>;
    // Per-model sums of the range's TBL_STATS rows.
    bool Models(const FindRange& range, ModelMap* models);
    // Item tallies of one model's TBL_ITEM rows in the range.
    bool Items(const FindRange& range, std::shared_ptr<HistoryProItems>* items);

    // Per-hour sums of the range's TBL_STATS rows, one point per hour with rows.
    bool Trend(const FindRange& range, std::shared_ptr<HistoryProTrend>* trend);

    // Why the last query failed: a statement's error, or the store closing.
    QString ErrorText() const;
    // The last query read rows the sums do not cover yet.
    bool SawBacklog() const { return backlog; }

private:
    struct Plan {
        bool sums = false;
        // The file holds the kept sums of pruned hours.
        bool kept = false;
        qint64 watermark = 0;
        QString startHour;
        QString startHourEnd;
        QString endHour;
        // An edge hour all of whose summed keys lie in the range comes from
        // its sums too: ranges on whole hours read no rows at all.
        bool startHourSummed = false;
        bool endHourSummed = false;
        QVector<QByteArray> rawHours;
        // Hours between the edges not verified yet, read from their rows.
        QVector<VerifiedHours::Gap> gaps;
    };
    using RowSink = std::function<void(const StoredRow&)>;
    using SumsSink = std::function<void(const QVariantList&)>;
    // What a reader adds in each phase of Read: the rows, the sums of the
    // summed hours, the kept sums of pruned hours.
    struct Phases {
        StoreTable table;
        RowSums rows;
        // Rows the fast path declines, as StoredRows.
        RowSink addRow;
        // The rows' sums, once every row is read.
        std::function<void(RowSums&)> addRows;
        std::function<bool(const Plan&)> addSums;
        std::function<bool()> addKept;
    };

    bool InSnapshot(const std::function<bool()>& read);
    // Plans the range, then runs the phases in order.
    bool Read(const FindRange& range, Phases& phases);
    bool ReadModels(const FindRange& range, ModelMap* models);
    bool ReadItems(const FindRange& range, std::shared_ptr<HistoryProItems>* items);
    bool ReadTrend(const FindRange& range, std::shared_ptr<HistoryProTrend>* trend);
    bool MakePlan(StoreTable table, const FindRange& range, Plan* plan);
    // Leaves out of the sums the hours not verified yet.
    void PlanUnverified(StoreTable table, Plan* plan);
    bool EdgeHourSummed(
        StoreTable table, const QString& hour, const FindRange& range, bool* summed);
    // The condition that picks the summed hours of the plan, with its values.
    static QString SummedHours(const Plan& plan, QVariantList* values);
    // Rows in the store's own forms are added to sums; the others, which it
    // declines, go to sink as StoredRows.
    bool ReadRows(StoreTable table, const Plan& plan, const FindRange& range, RowSums& sums,
        const RowSink& sink);
    // The rows of one hour under the watermark.
    bool ReadHourRows(StoreTable table, const QByteArray& hour, qint64 watermark,
        const QString& prj, RowSums& sums, const RowSink& sink);
    // Whether the gap holds most of the table's hours.
    bool GapHoldsTable(StoreTable table, const VerifiedHours::Gap& gap, bool* holds);
    // The rows of the hours of a gap under the watermark.
    bool ReadGapRows(StoreTable table, const VerifiedHours::Gap& gap, qint64 watermark,
        const QString& prj, RowSums& sums, const RowSink& sink);
    bool ReadRowsWhere(StoreTable table, QString condition, QVariantList values, const QString& prj,
        RowSums& sums, const RowSink& sink, bool* any = nullptr);
    // Every row through QSqlQuery and the general rules: the RowsOnly
    // source, the yardstick the fast readers are compared with.
    bool ReadRowsGenerally(StoreTable table, const QString& condition, const QVariantList& values,
        const QString& prj, const RowSink& sink);
    // The hourly sums of the plan's summed hours of the range's model:
    // grouped and ungrouped as for ReadSums, "%1" their WHERE clause.
    bool ReadSummed(const Plan& plan, const QString& prj, const QString& grouped,
        const QString& ungrouped, const SumsSink& add);
    // The item tallies of the plan's summed hours; an hour whose packed
    // tallies are garbled is read from its rows, through addRow.
    bool ReadItemSums(const Plan& plan, const QString& prj, ItemSums& sums, bool& anyObject,
        const RowSink& addRow);
    // Runs grouped, which sums in SQL; past 64 bits runs ungrouped instead
    // (a null text: no fallback). Hands each row to add.
    bool ReadSums(const QString& grouped, const QString& ungrouped, const QVariantList& values,
        const SumsSink& add);
    bool Fail(const QSqlError& error);
    // Runs a select of the hourly sums kept of pruned hours (KeptSums) that
    // overlap the range, "%1" its condition on them ("s"), and hands each row
    // to add.
    bool ReadKept(const FindRange& range, const QString& statement, const SumsSink& add);
    // The kept sums as ReadSums runs them, "%1" the condition on "s".
    bool ReadKeptSums(const FindRange& range, const QString& grouped, const QString& ungrouped,
        const SumsSink& add);

    QSqlDatabase& db;
    Source source;
    const StopToken* stop;
    QSqlError error;
    bool stopped = false;
    bool backlog = false;
    const VerifiedHours* verified[2] = { nullptr, nullptr };
    QVector<UnverifiedRead> unverifiedReads;
};

} // namespace kestro
