#pragma once

#include "HistoryProDatas.h"
#include "HistoryProItems.h"
#include "HistoryProTrend.h"
#include "StoredRow.h"

#include <QMap>
#include <QSqlError>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class QSqlDatabase;
class QSqlQuery;

namespace kestro {

class StopToken;

class RowSums;

// Answers the history queries over one open connection. Whole hours inside
// the range come from the hourly sums; the partial hours at its edges, hours
// marked to be read from their rows, and rows above the sums' watermark come
// from the stored rows (straight from SQLite's bytes when they are in the
// store's own forms). All go through the same reading rules, so the answer
// equals the one read from every row (the RowsOnly source, which reads each
// through QSqlQuery and the general rules), on any file. Bounds and keys are
// compared as text by SQLite.
class HistoryQuery {
public:
    enum class Source { RowsAndSums, RowsOnly };

    HistoryQuery(QSqlDatabase& db, Source source, const StopToken* stop);

    using ModelMap = QMap<QString, std::shared_ptr<HistoryProDatas>>;
    // Per-model sums of TBL_STATS rows with start <= time <= end, of one
    // model or, for an empty prj, of all.
    bool Models(const QString& start, const QString& end, const QString& prj, ModelMap* models);
    // Item tallies of one model's TBL_ITEM rows in the range.
    bool Items(const QString& start, const QString& end, const QString& prj,
        std::shared_ptr<HistoryProItems>* items);

    // Per-hour sums of one model's TBL_STATS rows in the range (all models'
    // for an empty prj), one point per hour with rows.
    bool Trend(const QString& start, const QString& end, const QString& prj,
        std::shared_ptr<HistoryProTrend>* trend);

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
    };
    using RowSink = std::function<void(const StoredRow&)>;

    bool InSnapshot(const std::function<bool()>& read);
    bool ReadModels(const QString& start, const QString& end, const QString& prj, ModelMap* models);
    bool ReadItems(const QString& start, const QString& end, const QString& prj,
        std::shared_ptr<HistoryProItems>* items);
    bool ReadTrend(const QString& start, const QString& end, const QString& prj,
        std::shared_ptr<HistoryProTrend>* trend);
    bool MakePlan(
        StoreTable table, const QString& start, const QString& end, const QString& prj, Plan* plan);
    bool EdgeHourSummed(StoreTable table, const QString& hour, const QString& start,
        const QString& end, const QString& prj, bool* summed);
    // The condition that picks the summed hours of the plan, with its values.
    static QString SummedHours(const Plan& plan, QVariantList* values);
    // Rows in the store's own forms are added to sums; the others, which it
    // declines, go to sink as StoredRows.
    bool ReadRows(StoreTable table, const Plan& plan, const QString& start, const QString& end,
        const QString& prj, RowSums& sums, const RowSink& sink);
    // The rows of one hour under the watermark.
    bool ReadHourRows(StoreTable table, const QByteArray& hour, qint64 watermark,
        const QString& prj, RowSums& sums, const RowSink& sink);
    bool ReadRowsWhere(StoreTable table, QString condition, QVariantList values, const QString& prj,
        RowSums& sums, const RowSink& sink, bool* any = nullptr);
    // Every row through QSqlQuery and the general rules: the RowsOnly
    // source, the yardstick the fast readers are compared with.
    bool ReadRowsGenerally(StoreTable table, const QString& condition, const QVariantList& values,
        const QString& prj, const RowSink& sink);
    // Runs grouped, which sums in SQL; past 64 bits runs ungrouped instead
    // (a null text: no fallback). Hands each row to add.
    bool ReadSums(const QString& grouped, const QString& ungrouped, const QVariantList& values,
        const std::function<void(const QVariantList&)>& add);
    bool Fail(const QSqlError& error);
    // Runs a select of the hourly sums kept of pruned hours (KeptSums) and
    // hands each row to add; nothing when the file has none.
    bool ReadKept(const QString& statement, const QVariantList& values,
        const std::function<void(const QSqlQuery&)>& add);

    QSqlDatabase& db;
    Source source;
    const StopToken* stop;
    QSqlError error;
    bool stopped = false;
    bool backlog = false;
};

} // namespace kestro
