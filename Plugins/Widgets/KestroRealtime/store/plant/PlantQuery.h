#pragma once

#include "FindRange.h"
#include "HistoryPlantLines.h"
#include "HistoryProDatas.h"
#include "HistoryProItems.h"
#include "HistoryProTrend.h"
#include "RowSums.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

class QSqlDatabase;
class QSqlQuery;

namespace kestro {

// Answers the history finds over the plant server's schema "kestro", with
// the records a line's own finds answer with. Whole hours inside the range
// come from the server's hourly sums. At the two edge hours, a line whose
// summed keys of that hour all lie inside the range comes from its sums too;
// any other line's rows of that hour are read and summed by the line's own
// reading rules (RowSums, StoredTexts). So a plant answer equals the sum of
// the lines' own answers, and one line's equals that line's. Keys compare
// as bytes (COLLATE "C"), as SQLite compares them. Every value is bound.
class PlantQuery {
public:
    using ModelMap = QMap<QString, std::shared_ptr<HistoryProDatas>>;

    // Bounds written "yyyy-MM-dd hh:mm:ss"; an empty model or line is every one.
    struct Filter {
        FindRange range;
        QString line;
    };

    explicit PlantQuery(QSqlDatabase& db);

    // Per-model sums, and each line's production, worst OK rate first.
    bool Models(const Filter& filter, ModelMap* models, std::shared_ptr<HistoryPlantLines>* lines);
    // Item tallies of one model (filter.range.model must name it).
    bool Items(const Filter& filter, std::shared_ptr<HistoryProItems>* items);
    // One point per hour with rows, all lines of the filter together.
    bool Trend(const Filter& filter, std::shared_ptr<HistoryProTrend>* trend);
    // Every line the server holds sums of, in name order.
    bool Lines(QStringList* lines);

    QString ErrorText() const { return error; }

private:
    // Line -> model -> sums.
    using StatsByLine = QMap<QString, QMap<QString, RowSums::Stats>>;
    // An edge hour and the lines whose summed keys of it all lie in the range.
    struct EdgeHour {
        QString hour;
        QMap<QString, bool> wholeLines;
    };
    using RowHandler = std::function<void(const QSqlQuery&)>;

    bool InSnapshot(const std::function<bool()>& read);
    bool CheckBounds(const Filter& filter, bool* empty);
    // Reads in one snapshot once the filter's bounds are sound; empty for an
    // inverted range, which finds nothing.
    bool Find(const Filter& filter, const std::function<bool(bool empty)>& read);
    bool Select(const QString& sql, const QVariantList& values, const RowHandler& each);
    // The range's first and last hour as "yyyy-MM-dd hh:00:00".
    static QString HourOf(const QString& bound);
    static QString Filtered(const Filter& filter, QVariantList* values, const QString& alias = {});
    QString InnerHours(const Filter& filter, QVariantList* values) const;
    QVector<QString> EdgeHours(const Filter& filter) const;
    // The sums of one edge hour that the filter takes.
    QString EdgeWhere(const Filter& filter, const QString& hour, QVariantList* values) const;
    bool StatsEdge(const Filter& filter, const QString& hour, EdgeHour* edge);
    bool ItemsEdge(const Filter& filter, const QString& hour, EdgeHour* edge);
    // The rows of a partly covered line-hour that lie in the range.
    bool EdgeRows(const QString& table, const QString& columns, const Filter& filter,
        const QString& line, const QString& hour, const RowHandler& each);

    bool ReadStats(const Filter& filter, StatsByLine* stats);
    bool ReadStatsSums(
        const QString& where, const QVariantList& values, const EdgeHour* edge, StatsByLine* stats);
    bool ReadItems(const Filter& filter, ItemSums* items, bool* anyObject);
    bool ReadItemSums(const QString& where, const QVariantList& values, const EdgeHour* edge,
        ItemSums* items, bool* anyObject);
    bool ReadTrend(const Filter& filter, QMap<QString, CountSums>* hours);

    bool Fail(const QString& text);

    QSqlDatabase& db;
    QString error;
};

} // namespace kestro
