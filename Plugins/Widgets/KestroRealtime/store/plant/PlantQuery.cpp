#include "PlantQuery.h"

#include "CountColumns.h"
#include "FindRecord.h"
#include "KeySpan.h"
#include "RateRule.h"
#include "StoreKeys.h"
#include "StoreSql.h"
#include "StoredRow.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

namespace kestro {

namespace {

// A bound must survive parsing and formatting with this unchanged, because later steps cut it at a
// fixed position and compare it with keys as text.
const QString BoundFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
// Keys compare as their bytes, as SQLite compares them; a locale's rules
// would not.
const QString KeyInRange = QStringLiteral("key COLLATE \"C\">=? AND key COLLATE \"C\"<=?");

// The server sums bigint into numeric; a sum past 64 bits reads as the
// nearest 64-bit value, as the line's own sums saturate.
qint64 Number(const QVariant& value)
{
    // Select has the driver deliver numerics as text, so the parse is exact and a failure means
    // the value is out of range: "9223372036854775808", one past the 64-bit maximum, reads as that
    // maximum. Empty text would read so too, but the summed columns are NOT NULL and a group holds
    // at least one row.
    bool ok = false;
    const QString text = value.toString();
    const qint64 number = text.toLongLong(&ok);
    if (ok)
        return number;
    return text.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                             : std::numeric_limits<qint64>::max();
}

// Total, NG and OK in three columns from first, as Number reads them.
Counts NumbersAt(const QSqlQuery& row, int first)
{
    return { Number(row.value(first)), Number(row.value(first + 1)), Number(row.value(first + 2)) };
}

// Gives a server row the shape RowSums adds up. The counts are left alone here: ReadStats fills
// them in afterwards, and the item reader has none to fill.
StoredRow RowOf(const QString& key, const QString& prj, const QString& text)
{
    StoredRow row;
    row.textKey = true;
    row.time = key;
    // The hour is a prefix of the key: one starting "2024-03-05 08:17:42" belongs to "2024-03-05
    // 08".
    row.hour = key.left(StoreKeys::HourLength);
    row.key = key.toUtf8();
    row.hourKey = row.hour.toUtf8();
    row.prjName = prj;
    row.text = text;
    return row;
}

std::shared_ptr<HistoryPlantLines> LinesRecord(
    const PlantQuery::Filter& filter, const QMap<QString, QMap<QString, RowSums::Stats>>& stats)
{
    auto record = std::make_shared<HistoryPlantLines>();
    record->tmStart = filter.range.start;
    record->tmEnd = filter.range.end;
    record->prjName = filter.range.model;
    record->line = filter.line;
    for (auto line = stats.cbegin(); line != stats.cend(); ++line) {
        CountSums all;
        for (const RowSums::Stats& model : *line)
            all.Add(model.counts);
        const Counts counts = all.Saturated();
        record->lines.append({ line.key(), counts.total, counts.ng, counts.ok });
    }
    // Worst OK rate first; a line that counted nothing has none and leads.
    std::stable_sort(record->lines.begin(), record->lines.end(),
        [](const PlantLineTotals& a, const PlantLineTotals& b) {
            return RateRule::StoreRate(a.ok, a.total) < RateRule::StoreRate(b.ok, b.total);
        });
    return record;
}

} // namespace

// Holds a reference, so the connection must outlive this object.
PlantQuery::PlantQuery(QSqlDatabase& db)
    : db(db)
{
}

// Returns false so that a caller can record the reason and leave in one expression.
bool PlantQuery::Fail(const QString& text)
{
    error = text;
    return false;
}

// Sums and rows are read in one snapshot, so a batch a line commits meanwhile
// is counted in both or in neither.
bool PlantQuery::InSnapshot(const std::function<bool()>& read)
{
    error.clear();
    QSqlQuery begin(db);
    // PostgreSQL's default isolation takes a new snapshot per statement, and a find issues
    // several: a line-hour judged whole could gain a row outside the range before its sums were
    // read.
    if (!begin.exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")))
        return Fail(begin.lastError().text());
    const bool ok = read();
    // The transaction must end on both paths. Left open, it would keep its old snapshot, and the
    // next BEGIN would not start a new one.
    StoreSql::Run(db, ok ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
    return ok;
}

bool PlantQuery::Find(const Filter& filter, const std::function<bool(bool empty)>& read)
{
    // The bounds are checked inside the transaction, so a bad one leaves by ROLLBACK like a failed
    // read. An inverted range still reaches the reader, which then answers with a record without
    // data instead of an error.
    return InSnapshot([&] {
        bool empty = false;
        return CheckBounds(filter, &empty) && read(empty);
    });
}

bool PlantQuery::CheckBounds(const Filter& filter, bool* empty)
{
    for (const QString& bound : { filter.range.start, filter.range.end }) {
        const QDateTime time = QDateTime::fromString(bound, BoundFormat);
        if (!time.isValid() || time.toString(BoundFormat) != bound)
            return Fail(
                QStringLiteral("时间格式错误：%1（应写作 yyyy-MM-dd hh:mm:ss）").arg(bound));
    }
    *empty = StoreKeys::Less(filter.range.end, filter.range.start);
    return true;
}

bool PlantQuery::Select(const QString& sql, const QVariantList& values, const RowHandler& each)
{
    QSqlQuery query(db);
    // Must be set before the statement runs. By default the driver would turn numeric sums into
    // doubles, which cannot hold every integer above 2^53, such as 9007199254740993.
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!StoreSql::Exec(query, sql, values))
        return Fail(query.lastError().text());
    while (query.next())
        each(query);
    // next() returns false both at the end and on an error, and the last error tells them apart.
    // Rows handed over before a failure are already added, so callers must drop their sums on
    // false.
    return !query.lastError().isValid() || Fail(query.lastError().text());
}

// "2024-03-05 08:17:42" becomes "2024-03-05 08:00:00". Cutting the text is enough once CheckBounds
// has settled its form.
QString PlantQuery::HourOf(const QString& bound)
{
    return bound.left(StoreKeys::HourLength) + QStringLiteral(":00:00");
}

QString PlantQuery::Filtered(const Filter& filter, QVariantList* values, const QString& alias)
{
    QString where;
    if (!filter.line.isEmpty()) {
        where += QStringLiteral(" AND %1line=?").arg(alias);
        values->append(filter.line);
    }
    if (!filter.range.model.isEmpty()) {
        where += QStringLiteral(" AND %1prj_name=?").arg(alias);
        values->append(filter.range.model);
    }
    return where;
}

QString PlantQuery::InnerHours(const Filter& filter, QVariantList* values) const
{
    *values = { HourOf(filter.range.start), HourOf(filter.range.end) };
    return QStringLiteral("hour>CAST(? AS timestamp) AND hour<CAST(? AS timestamp)")
        + Filtered(filter, values);
}

// Assigning the list drops what an earlier statement left in it, so the readers can reuse one list
// for inner and edge hours.
QString PlantQuery::EdgeWhere(const Filter& filter, const QString& hour, QVariantList* values) const
{
    *values = { hour };
    return QStringLiteral("hour=CAST(? AS timestamp)") + Filtered(filter, values);
}

QVector<QString> PlantQuery::EdgeHours(const Filter& filter) const
{
    const QString first = HourOf(filter.range.start);
    const QString last = HourOf(filter.range.end);
    return first == last ? QVector<QString> { first } : QVector<QString> { first, last };
}

bool PlantQuery::StatsEdge(const Filter& filter, const QString& hour, EdgeHour* edge)
{
    *edge = { hour, {} };
    QVariantList values { filter.range.start, filter.range.end, hour };
    const QString sql = QStringLiteral(
        "SELECT line,bool_and(first_key COLLATE \"C\">=? AND last_key COLLATE \"C\"<=?) "
        "FROM kestro.hour_stats WHERE hour=CAST(? AS timestamp)%1 GROUP BY line")
                            .arg(Filtered(filter, &values));
    return Select(sql, values, [edge](const QSqlQuery& row) {
        edge->wholeLines.insert(row.value(0).toString(), row.value(1).toBool());
    });
}

// The item sums keep no keys: a line-hour is whole when none of its rows
// lies outside the range, which the primary key answers line by line.
bool PlantQuery::ItemsEdge(const Filter& filter, const QString& hour, EdgeHour* edge)
{
    *edge = { hour, {} };
    QVariantList values { hour, hour };
    QString sql = QStringLiteral(
        "SELECT l.line,NOT EXISTS(SELECT 1 FROM kestro.item_rows r WHERE r.line=l.line "
        "AND r.at>=CAST(? AS timestamp) AND r.at<CAST(? AS timestamp)+interval '1 hour'");
    if (!filter.range.model.isEmpty()) {
        sql += QStringLiteral(" AND r.prj_name=?");
        values.append(filter.range.model);
    }
    sql += QStringLiteral(" AND NOT (r.key COLLATE \"C\">=? AND r.key COLLATE \"C\"<=?)) "
                          "FROM (SELECT DISTINCT line FROM kestro.hour_item_rows "
                          "WHERE hour=CAST(? AS timestamp)");
    values << filter.range.start << filter.range.end << hour;
    sql += Filtered(filter, &values) + QStringLiteral(") l");
    return Select(sql, values, [edge](const QSqlQuery& row) {
        edge->wholeLines.insert(row.value(0).toString(), row.value(1).toBool());
    });
}

bool PlantQuery::EdgeRows(const QString& table, const QString& columns, const Filter& filter,
    const QString& line, const QString& hour, const RowHandler& each)
{
    // The times only narrow the primary key's range; the keys decide.
    QVariantList values { line, hour, filter.range.start, hour, filter.range.end,
        filter.range.start, filter.range.end };
    QString sql = QStringLiteral(
        "SELECT %1 FROM kestro.%2 WHERE line=? "
        "AND at>=GREATEST(CAST(? AS timestamp),CAST(? AS timestamp)) "
        "AND at<LEAST(CAST(? AS timestamp)+interval '1 hour',CAST(? AS timestamp)+interval '1 "
        "second') AND %3")
                      .arg(columns, table, KeyInRange);
    if (!filter.range.model.isEmpty()) {
        sql += QStringLiteral(" AND prj_name=?");
        values.append(filter.range.model);
    }
    return Select(sql, values, each);
}

bool PlantQuery::ReadStatsSums(
    const QString& where, const QVariantList& values, const EdgeHour* edge, StatsByLine* stats)
{
    const auto taken
        = [edge](const QString& line) { return !edge || edge->wholeLines.value(line); };
    const QString grouped = edge ? QString() : QStringLiteral(" GROUP BY line,prj_name");
    const QString sum = edge ? QStringLiteral("%1") : QStringLiteral("sum(%1)");
    const QString stat
        = QStringLiteral("SELECT line,prj_name,%1,%2,%3,%4,%5,%6 FROM "
                         "kestro.hour_stats WHERE %7%8")
              .arg(sum.arg(QLatin1String("rows")),
                  edge ? QStringLiteral("first_key")
                       : QStringLiteral("min(first_key COLLATE \"C\")"),
                  edge ? QStringLiteral("last_key") : QStringLiteral("max(last_key COLLATE \"C\")"),
                  sum.arg(QLatin1String("total")), sum.arg(QLatin1String("ng")),
                  sum.arg(QLatin1String("ok")), where, grouped);
    const bool read = Select(stat, values, [&](const QSqlQuery& row) {
        const QString line = row.value(0).toString();
        if (!taken(line))
            return;
        RowSums::Stats& model = (*stats)[line][row.value(1).toString()];
        model.span.Add(
            KeySpan { Number(row.value(2)), row.value(3).toString(), row.value(4).toString() });
        model.counts.Add(NumbersAt(row, 5));
    });
    const QString cams = QStringLiteral("SELECT line,prj_name,cam,%1,%2,%3 FROM kestro.hour_cams "
                                        "WHERE %4%5")
                             .arg(sum.arg(QLatin1String("total")), sum.arg(QLatin1String("ng")),
                                 sum.arg(QLatin1String("ok")), where,
                                 edge ? QString() : QStringLiteral(" GROUP BY line,prj_name,cam"));
    return read && Select(cams, values, [&](const QSqlQuery& row) {
        const QString line = row.value(0).toString();
        if (!taken(line))
            return;
        (*stats)[line][row.value(1).toString()].cams[row.value(2).toLongLong()].Add(
            NumbersAt(row, 3));
    });
}

bool PlantQuery::ReadStats(const Filter& filter, StatsByLine* stats)
{
    QVariantList values;
    const QString inner = InnerHours(filter, &values);
    if (HourOf(filter.range.start) != HourOf(filter.range.end)
        && !ReadStatsSums(inner, values, nullptr, stats))
        return false;
    for (const QString& hour : EdgeHours(filter)) {
        EdgeHour edge;
        if (!StatsEdge(filter, hour, &edge))
            return false;
        const QString where = EdgeWhere(filter, hour, &values);
        if (!ReadStatsSums(where, values, &edge, stats))
            return false;
        for (auto line = edge.wholeLines.cbegin(); line != edge.wholeLines.cend(); ++line) {
            if (line.value())
                continue;
            const QString name = line.key();
            const bool read = EdgeRows(QStringLiteral("stats_rows"),
                QStringLiteral("key,prj_name,total,ng,ok,cam_data"), filter, name, hour,
                [&](const QSqlQuery& row) {
                    StoredRow stored = RowOf(
                        row.value(0).toString(), row.value(1).toString(), row.value(5).toString());
                    stored.total = row.value(2).toLongLong();
                    stored.ng = row.value(3).toLongLong();
                    stored.ok = row.value(4).toLongLong();
                    (*stats)[name][row.value(1).toString()].Add(stored);
                });
            if (!read)
                return false;
        }
    }
    return true;
}

bool PlantQuery::Models(
    const Filter& filter, ModelMap* models, std::shared_ptr<HistoryPlantLines>* lines)
{
    return Find(filter, [&](bool empty) {
        StatsByLine stats;
        if (!empty && !ReadStats(filter, &stats))
            return false;
        QMap<QString, RowSums::Stats> byModel;
        for (const auto& line : qAsConst(stats)) {
            for (auto model = line.cbegin(); model != line.cend(); ++model)
                byModel[model.key()].Add(model.value());
        }
        models->clear();
        for (auto model = byModel.cbegin(); model != byModel.cend(); ++model)
            models->insert(model.key(), FindRecord::Model(model.key(), *model, filter.range));
        *lines = LinesRecord(filter, stats);
        return true;
    });
}

// Tallies merge over lines into station and item, while lines are still selected as in
// ReadStatsSums.
bool PlantQuery::ReadItemSums(const QString& where, const QVariantList& values,
    const EdgeHour* edge, ItemSums* items, bool* anyObject)
{
    const auto taken
        = [edge](const QString& line) { return !edge || edge->wholeLines.value(line); };
    const QString grouped = edge ? QString() : QStringLiteral(" GROUP BY line");
    const bool read
        = Select(QStringLiteral("SELECT line,%1 FROM kestro.hour_item_rows WHERE %2%3")
                     .arg(edge ? QStringLiteral("object_rows") : QStringLiteral("sum(object_rows)"),
                         where, grouped),
            values, [&](const QSqlQuery& row) {
                // The flag is only ever raised: a later line or hour without object rows must not
                // clear it.
                if (taken(row.value(0).toString()))
                    *anyObject = Number(row.value(1)) > 0 || *anyObject;
            });
    const QString tallies = edge
        ? QStringLiteral("SELECT line,station,item,count FROM kestro.hour_items WHERE %1")
              .arg(where)
        : QStringLiteral("SELECT line,station,item,sum(count) FROM kestro.hour_items WHERE %1 "
                         "GROUP BY line,station,item")
              .arg(where);
    return read && Select(tallies, values, [&](const QSqlQuery& row) {
        if (taken(row.value(0).toString()))
            (*items)[row.value(1).toInt()][row.value(2).toString()].Add(Number(row.value(3)));
    });
}

bool PlantQuery::ReadItems(const Filter& filter, ItemSums* items, bool* anyObject)
{
    QVariantList values;
    const QString inner = InnerHours(filter, &values);
    if (HourOf(filter.range.start) != HourOf(filter.range.end)
        && !ReadItemSums(inner, values, nullptr, items, anyObject))
        return false;
    RowSums::Items rows;
    for (const QString& hour : EdgeHours(filter)) {
        EdgeHour edge;
        if (!ItemsEdge(filter, hour, &edge))
            return false;
        const QString where = EdgeWhere(filter, hour, &values);
        if (!ReadItemSums(where, values, &edge, items, anyObject))
            return false;
        for (auto line = edge.wholeLines.cbegin(); line != edge.wholeLines.cend(); ++line) {
            if (!line.value()
                && !EdgeRows(QStringLiteral("item_rows"),
                    QStringLiteral("key,prj_name,detect_item"), filter, line.key(), hour,
                    [&rows](const QSqlQuery& row) {
                        rows.Add(RowOf(row.value(0).toString(), row.value(1).toString(),
                            row.value(2).toString()));
                    }))
                return false;
        }
    }
    *anyObject = rows.objectRows.Saturated() > 0 || *anyObject;
    FindRecord::AddItems(rows.items, *items);
    return true;
}

bool PlantQuery::Items(const Filter& filter, std::shared_ptr<HistoryProItems>* items)
{
    return Find(filter, [&](bool empty) {
        if (filter.range.model.isEmpty())
            return Fail(QStringLiteral("查找检测项数据需要提供工程名。"));
        ItemSums sums;
        bool anyObject = false;
        if (!empty && !ReadItems(filter, &sums, &anyObject))
            return false;
        *items = FindRecord::Items(filter.range.model, anyObject, sums);
        return true;
    });
}

bool PlantQuery::ReadTrend(const Filter& filter, QMap<QString, CountSums>* hours)
{
    const QString hourText = QStringLiteral("to_char(hour,'YYYY-MM-DD HH24')");
    const auto addSums = [hours](const QSqlQuery& row) {
        (*hours)[row.value(1).toString()].Add(NumbersAt(row, 2));
    };
    QVariantList values;
    const QString inner = InnerHours(filter, &values);
    if (HourOf(filter.range.start) != HourOf(filter.range.end)
        && !Select(QStringLiteral("SELECT '',%1,sum(total),sum(ng),sum(ok) FROM kestro.hour_stats "
                                  "WHERE %2 GROUP BY hour")
                       .arg(hourText, inner),
            values, addSums))
        return false;
    for (const QString& hour : EdgeHours(filter)) {
        EdgeHour edge;
        if (!StatsEdge(filter, hour, &edge))
            return false;
        const QString where = EdgeWhere(filter, hour, &values);
        const bool read = Select(QStringLiteral("SELECT line,%1,total,ng,ok FROM kestro.hour_stats "
                                                "WHERE %2")
                                     .arg(hourText, where),
            values, [&](const QSqlQuery& row) {
                if (edge.wholeLines.value(row.value(0).toString()))
                    addSums(row);
            });
        if (!read)
            return false;
        for (auto line = edge.wholeLines.cbegin(); line != edge.wholeLines.cend(); ++line) {
            if (!line.value()
                && !EdgeRows(QStringLiteral("stats_rows"), QStringLiteral("key,total,ng,ok"),
                    filter, line.key(), hour, [hours](const QSqlQuery& row) {
                        (*hours)[row.value(0).toString().left(StoreKeys::HourLength)].Add(
                            CountColumns::At(row, 1));
                    }))
                return false;
        }
    }
    return true;
}

bool PlantQuery::Trend(const Filter& filter, std::shared_ptr<HistoryProTrend>* trend)
{
    return Find(filter, [&](bool empty) {
        QMap<QString, CountSums> hours;
        if (!empty && !ReadTrend(filter, &hours))
            return false;
        auto record = std::make_shared<HistoryProTrend>();
        record->prjName = filter.range.model;
        record->tmStart = filter.range.start;
        record->tmEnd = filter.range.end;
        for (auto hour = hours.cbegin(); hour != hours.cend(); ++hour) {
            const Counts counts = hour->Saturated();
            record->points.append({ hour.key(), counts.total, counts.ng, counts.ok });
        }
        *trend = std::move(record);
        return true;
    });
}

// A walk down the primary key, one step per line: the sums of a year of
// 200 lines hold millions of rows but only 200 names.
bool PlantQuery::Lines(QStringList* lines)
{
    // One statement sees one snapshot by itself, so no transaction is opened. For lines A and B
    // the walk yields A, B and then a null, which stops the recursion and is filtered out; an
    // empty table yields just the null.
    lines->clear();
    const bool read = Select(
        QStringLiteral("WITH RECURSIVE l(line) AS (SELECT min(line) FROM kestro.hour_stats "
                       "UNION ALL SELECT (SELECT min(line) FROM kestro.hour_stats WHERE "
                       "line>l.line) FROM l WHERE l.line IS NOT NULL) "
                       "SELECT line FROM l WHERE line IS NOT NULL"),
        {}, [lines](const QSqlQuery& row) { lines->append(row.value(0).toString()); });
    // The server compares names by its own collation, so they are put into QString order here.
    std::sort(lines->begin(), lines->end());
    return read;
}

} // namespace kestro
