/*
 * Answers history queries over a time range by joining two sources: hourly sums for whole hours
 * inside the range, and stored rows for the rest. MakePlan decides whether the sums can be used
 * and which hours need rows; ReadRows feeds the rows to a sink; Models and Items then add the sums
 * to the same totals. The two parts must neither overlap nor leave a gap, so that a row is counted
 * once. Results are handed over only when every step succeeded; after a false return ErrorText
 * tells why.
 */
#include "HistoryQuery.h"

#include "HistorySums.h"
#include "HourlySums.h"
#include "KeySpan.h"
#include "StopToken.h"
#include "StoreKeys.h"
#include "StoreSql.h"
#include "StoredRowReader.h"
#include "StoredTexts.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// How often a long read looks whether the store is closing.
constexpr int StopCheckRows = 1024;

// Totals of one model while rows and hourly sums are still being added; Record turns them into
// plain 64-bit counts only at the end.
struct ModelSums {
    KeySpan span;
    WideSum total;
    WideSum ng;
    WideSum ok;
    CamSums cams;
};

// The placeholder must be the last one in the statement, since WithModel appends its value at the
// end of the bindings. Both leave the model out when prj is empty, and have to agree on that.
QString ModelFilter(const QString& prj)
{
    return prj.isEmpty() ? QString() : QStringLiteral(" AND prjName=?");
}

QVariantList WithModel(QVariantList values, const QString& prj)
{
    if (!prj.isEmpty())
        values.append(prj);
    return values;
}

std::shared_ptr<HistoryProDatas> Record(
    const QString& name, const ModelSums& sums, const QString& start, const QString& end)
{
    auto record = std::make_shared<HistoryProDatas>();
    record->prjName = name;
    record->tmStart = start;
    record->tmEnd = end;
    record->tmFirst = sums.span.first;
    record->tmLast = sums.span.last;
    record->pageTotalCount = sums.total.Saturated();
    record->pageNGCount = sums.ng.Saturated();
    record->pageOKCount = sums.ok.Saturated();
    for (auto cam = sums.cams.cbegin(); cam != sums.cams.cend(); ++cam)
        record->camTotals.insert(
            cam.key(), { cam->total.Saturated(), cam->ng.Saturated(), cam->ok.Saturated() });
    return record;
}

} // namespace

HistoryQuery::HistoryQuery(QSqlDatabase& db, Source source, const StopToken* stop)
    : db(db)
    , source(source)
    , stop(stop)
{
}

QString HistoryQuery::ErrorText() const
{
    return stopped ? QStringLiteral("查询因关闭而中止。") : error.text();
}

bool HistoryQuery::Fail(const QSqlError& failure)
{
    error = failure;
    return false;
}

// False means only that a statement failed. True with plan.sums unset is the normal way to say
// that everything has to be read from rows, for instance when there are no hourly tables, no
// watermark yet, or a start hour whose end cannot be worked out.
bool HistoryQuery::MakePlan(StoreTable table, const QString& start, const QString& end, Plan* plan)
{
    *plan = Plan();
    if (source == Source::RowsOnly || !HourlySums::TablesPresent(db))
        return true;
    const std::optional<qint64> watermark = HourlySums::Watermark(db, table);
    if (!watermark || *watermark <= 0)
        return true;
    QSqlQuery query(db);
    // SQLite counts the hour's characters, as it does for the stored keys.
    if (!StoreSql::Exec(
            query, QStringLiteral("SELECT substr(?,1,13),substr(?,1,13)"), { start, end })
        || !query.next())
        return Fail(query.lastError());
    plan->startHour = query.value(0).toString();
    plan->endHour = query.value(1).toString();
    plan->startHourEnd = StoreKeys::HourEnd(plan->startHour);
    if (plan->startHourEnd.isNull())
        return true;
    if (!StoreSql::Exec(query,
            QStringLiteral("SELECT hour FROM %1 WHERE tbl=? AND hour>? AND hour<?")
                .arg(HourlySums::RawHours),
            { TableName(table), plan->startHour, plan->endHour }))
        return Fail(query.lastError());
    // These hours lie strictly inside the range and are read from rows, so the hourly tables must
    // hold no sums for them; otherwise they would count twice.
    while (query.next())
        plan->rawHours.append(query.value(0).toString());
    plan->watermark = *watermark;
    plan->sums = true;
    return true;
}

bool HistoryQuery::ReadRowsWhere(StoreTable table, QString condition, QVariantList values,
    const QString& prj, const RowSink& sink)
{
    StoredRowReader reader(db, table);
    if (!reader.Select(condition + ModelFilter(prj), WithModel(std::move(values), prj)))
        return Fail(reader.Query().lastError());
    StoredRow row;
    for (int count = 1; reader.Next(row); ++count) {
        sink(row);
        // The row has already reached the sink, which then holds partial sums; the callers drop
        // them by returning early.
        if (count % StopCheckRows == 0 && stop && stop->Expired()) {
            stopped = true;
            return false;
        }
    }
    // Next() ends the loop on the last row and on a failure alike; the query's error tells them
    // apart.
    return !reader.Query().lastError().isValid() || Fail(reader.Query().lastError());
}

// Reads the rows the hourly sums do not cover. For 08:30 to 12:15, that is the rest of hour 08 and
// hour 12 up to 12:15, while the sums give hours 09, 10 and 11; if 10 is a raw hour, it is read
// here as well. Rows beyond the watermark are read last, whatever their hour.
bool HistoryQuery::ReadRows(StoreTable table, const Plan& plan, const QString& start,
    const QString& end, const QString& prj, const RowSink& sink)
{
    if (!plan.sums)
        return ReadRowsWhere(
            table, QStringLiteral("time>=? AND time<=?"), { start, end }, prj, sink);

    const qint64 w = plan.watermark;
    // Both upper limits are needed: a range of 08:10 to 08:20 ends before its start hour does.
    if (!ReadRowsWhere(table, QStringLiteral("time>=? AND time<=? AND time<? AND rowid<=?"),
            { start, end, plan.startHourEnd, w }, prj, sink))
        return false;
    // Within a single hour the first read has covered the range, and a second would count its rows
    // twice.
    if (StoreKeys::Less(plan.startHour, plan.endHour)
        && !ReadRowsWhere(table, QStringLiteral("time>=? AND time<=? AND rowid<=?"),
            { plan.endHour, end, w }, prj, sink))
        return false;
    for (const QString& hour : plan.rawHours) {
        const QString hourEnd = StoreKeys::HourEnd(hour);
        // Without a computable end, the hour is matched by the first 13 characters of the time.
        const bool ok = hourEnd.isNull()
            ? ReadRowsWhere(table, QStringLiteral("time>=? AND substr(time,1,13)=? AND rowid<=?"),
                { hour, hour, w }, prj, sink)
            : ReadRowsWhere(table, QStringLiteral("time>=? AND time<? AND rowid<=?"),
                { hour, hourEnd, w }, prj, sink);
        if (!ok)
            return false;
    }
    const auto tail = [this, &sink](const StoredRow& row) {
        backlog = true;
        sink(row);
    };
    return ReadRowsWhere(
        table, QStringLiteral("rowid>? AND time>=? AND time<=?"), { w, start, end }, prj, tail);
}

bool HistoryQuery::Models(
    const QString& start, const QString& end, const QString& prj, ModelMap* models)
{
    Plan plan;
    if (!MakePlan(StoreTable::Stats, start, end, &plan))
        return false;
    QMap<QString, ModelSums> sums;
    const auto addRow = [&sums](const StoredRow& row) {
        ModelSums& model = sums[row.prjName.toString()];
        model.span.Add(row.time);
        // A count that cannot be read adds 0, but the row's time still widens the span.
        model.total.Add(StoredTexts::Count(row.total).value_or(0));
        model.ng.Add(StoredTexts::Count(row.ng).value_or(0));
        model.ok.Add(StoredTexts::Count(row.ok).value_or(0));
        StoredTexts::AddCamData(row.text, model.cams);
    };
    if (!ReadRows(StoreTable::Stats, plan, start, end, prj, addRow))
        return false;

    if (plan.sums) {
        const QVariantList hours = WithModel({ plan.startHour, plan.endHour }, prj);
        QSqlQuery query(db);
        if (!StoreSql::Exec(query,
                QStringLiteral("SELECT prjName,rows,firstTime,lastTime,total,ng,ok FROM %1 WHERE "
                               "hour>? AND hour<?%2")
                    .arg(HourlySums::Stats, ModelFilter(prj)),
                hours))
            return Fail(query.lastError());
        while (query.next()) {
            ModelSums& model = sums[query.value(0).toString()];
            model.span.Add(KeySpan { query.value(1).toLongLong(), query.value(2).toString(),
                query.value(3).toString() });
            model.total.Add(query.value(4).toLongLong());
            model.ng.Add(query.value(5).toLongLong());
            model.ok.Add(query.value(6).toLongLong());
        }
        if (!StoreSql::Exec(query,
                QStringLiteral("SELECT prjName,camID,total,ng,ok FROM %1 WHERE hour>? AND hour<?%2")
                    .arg(HourlySums::Cams, ModelFilter(prj)),
                hours))
            return Fail(query.lastError());
        while (query.next()) {
            CamWideSums& cam = sums[query.value(0).toString()].cams[query.value(1).toLongLong()];
            cam.total.Add(query.value(2).toLongLong());
            cam.ng.Add(query.value(3).toLongLong());
            cam.ok.Add(query.value(4).toLongLong());
        }
    }

    models->clear();
    for (auto model = sums.cbegin(); model != sums.cend(); ++model)
        models->insert(model.key(), Record(model.key(), model.value(), start, end));
    return true;
}

bool HistoryQuery::Items(const QString& start, const QString& end, const QString& prj,
    std::shared_ptr<HistoryProItems>* items)
{
    // prj has to name one model, as the hourly queries below match it exactly.
    Plan plan;
    if (!MakePlan(StoreTable::Items, start, end, &plan))
        return false;
    ItemSums sums;
    bool anyObject = false;
    const auto addRow = [&sums, &anyObject](const StoredRow& row) {
        // The call stands left of || so that it runs for each row; the other way round, items
        // would stop being added after the first object.
        anyObject = StoredTexts::AddDetectItems(row.text, sums) || anyObject;
    };
    if (!ReadRows(StoreTable::Items, plan, start, end, prj, addRow))
        return false;

    if (plan.sums) {
        const QVariantList hours { plan.startHour, plan.endHour, prj };
        QSqlQuery query(db);
        if (!StoreSql::Exec(query,
                QStringLiteral("SELECT station,name,value FROM %1 WHERE hour>? AND hour<? AND "
                               "prjName=?")
                    .arg(HourlySums::Items),
                hours))
            return Fail(query.lastError());
        while (query.next())
            sums[query.value(0).toInt()][query.value(1).toString()].Add(
                query.value(2).toLongLong());
        // One hit is enough: this asks whether a summed hour held an object at all, which the item
        // sums alone cannot show when the object had no items.
        if (!StoreSql::Exec(query,
                QStringLiteral("SELECT 1 FROM %1 WHERE hour>? AND hour<? AND prjName=? AND "
                               "objectRows>0 LIMIT 1")
                    .arg(HourlySums::ItemRows),
                hours))
            return Fail(query.lastError());
        anyObject = query.next() || anyObject;
    }

    auto record = std::make_shared<HistoryProItems>();
    record->prjName = prj;
    record->anyObject = anyObject;
    for (auto station = sums.cbegin(); station != sums.cend(); ++station) {
        QMap<QString, qint64>& tally = record->tallies[station.key()];
        for (auto item = station->cbegin(); item != station->cend(); ++item)
            tally.insert(item.key(), item->Saturated());
    }
    *items = std::move(record);
    return true;
}
