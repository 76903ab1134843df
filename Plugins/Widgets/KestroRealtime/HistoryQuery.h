#pragma once

#include "HistoryProDatas.h"
#include "HistoryProItems.h"
#include "StoredRow.h"

#include <QMap>
#include <QSqlError>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class QSqlDatabase;
class StopToken;

// Answers the history queries over one open connection. Whole hours inside
// the range come from the hourly sums; the partial hours at its edges, hours
// marked to be read from their rows, and rows above the sums' watermark come
// from the stored rows. Both go through the same reading rules, so the
// answer equals the one read from every row (the RowsOnly source), on any
// file. Bounds and keys are compared as text by SQLite.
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

    // Why the last query failed: a statement's error, or the store closing.
    QString ErrorText() const;
    // The last query read rows the sums do not cover yet.
    bool SawBacklog() const { return backlog; }

private:
    struct Plan {
        bool sums = false;
        qint64 watermark = 0;
        QString startHour;
        QString startHourEnd;
        QString endHour;
        QVector<QString> rawHours;
    };
    using RowSink = std::function<void(const StoredRow&)>;

    bool MakePlan(StoreTable table, const QString& start, const QString& end, Plan* plan);
    bool ReadRows(StoreTable table, const Plan& plan, const QString& start, const QString& end,
        const QString& prj, const RowSink& sink);
    bool ReadRowsWhere(StoreTable table, QString condition, QVariantList values, const QString& prj,
        const RowSink& sink);
    bool Fail(const QSqlError& error);

    QSqlDatabase& db;
    Source source;
    const StopToken* stop;
    QSqlError error;
    bool stopped = false;
    bool backlog = false;
};
