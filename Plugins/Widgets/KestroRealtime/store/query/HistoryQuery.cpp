#include "HistoryQuery.h"

#include "CountColumns.h"
#include "FindRecord.h"
#include "HistorySums.h"
#include "HourlySums.h"
#include "ItemTallyBlob.h"
#include "KeptSums.h"
#include "KeySpan.h"
#include "RowBytesReader.h"
#include "StopToken.h"
#include "StoreKeys.h"
#include "StoreSql.h"
#include "StoredRowReader.h"
#include "StoredTexts.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>

namespace kestro {

namespace {

// How often a long read looks whether the store is closing.
constexpr int StopCheckRows = 1024;

// Starts with AND, so it must follow a condition, and its placeholder comes last. An empty prj
// means every model and adds nothing.
QString ModelFilter(const QString& prj)
{
    return prj.isEmpty() ? QString() : QStringLiteral(" AND prjName=?");
}

// Binds what ModelFilter adds. Both test prj for emptiness in the same way; if they differed,
// placeholders and values would no longer match in number.
QVariantList WithModel(QVariantList values, const QString& prj)
{
    if (!prj.isEmpty())
        values.append(prj);
    return values;
}

// The pruned hours a model's answer took from the kept sums.
struct PrunedHours {
    QString first;
    QString last;
    // Hours that reach outside the range but were counted whole, so the record can name where its
    // totals include pieces from beyond the range.
    QStringList wholeEdges;

    // Null first and last mean that no hour was added yet; the first hour sets both, and later
    // ones can only widen them.
    void Add(const QString& hour, bool edge)
    {
        first = first.isNull() ? hour : StoreKeys::Min(first, hour);
        last = last.isNull() ? hour : StoreKeys::Max(last, hour);
        if (edge && !wholeEdges.contains(hour))
            wholeEdges.append(hour);
    }
    void ApplyTo(HistoryProDatas& record) const
    {
        // For a model without pruned hours this writes null hours and an empty list, so the caller
        // need not tell the cases apart.
        record.prunedFirstHour = first;
        record.prunedLastHour = last;
        record.wholeEdgeHours = wholeEdges;
        std::sort(record.wholeEdgeHours.begin(), record.wholeEdgeHours.end(), StoreKeys::Less);
    }
};

// The kept (hour, model) sums of the range, "s" in the statement: an inverted
// range finds nothing, as it does in the rows.
QString KeptWhere(const FindRange& range, QVariantList* values)
{
    QString where = KeptSums::Overlapping(range.start, range.end, values);
    if (StoreKeys::Less(range.end, range.start))
        where += QStringLiteral(" AND 0");
    if (!range.model.isEmpty()) {
        where += QStringLiteral(" AND s.prjName=?");
        values->append(range.model);
    }
    return where;
}

// A kept hour whose keys reach outside the range is counted whole.
bool PartlyInside(const QString& first, const QString& last, const FindRange& range)
{
    return StoreKeys::Less(first, range.start) || StoreKeys::Less(range.end, last);
}

QVariantList RowValues(const QSqlQuery& query, int columns)
{
    QVariantList row;
    for (int column = 0; column < columns; ++column)
        row.append(query.value(column));
    return row;
}

// A model's sums of one hour: (prjName, rows, firstTime, lastTime, total,
// ng, ok), as the hourly and the kept sums hold them.
void AddModelSums(const QVariantList& row, QMap<QString, RowSums::Stats>& sums)
{
    RowSums::Stats& model = sums[row.at(0).toString()];
    model.span.Add(KeySpan { row.at(1).toLongLong(), row.at(2).toString(), row.at(3).toString() });
    model.counts.Add(CountColumns::At(row, 4));
}

// A camera's sums of a model: (prjName, camID, total, ng, ok).
void AddCamSums(const QVariantList& row, QMap<QString, RowSums::Stats>& sums)
{
    sums[row.at(0).toString()].cams[row.at(1).toLongLong()].Add(CountColumns::At(row, 2));
}

} // namespace

// stop may be null: each use tests it first, and without it the row loops run to their end.
HistoryQuery::HistoryQuery(QSqlDatabase& db, Source source, const StopToken* stop)
    : db(db)
    , source(source)
    , stop(stop)
{
}

void HistoryQuery::SetVerifiedHours(StoreTable table, const VerifiedHours* hours)
{
    verified[table == StoreTable::Stats ? 0 : 1] = hours;
}

// The flag is looked at before the error, because a stop noticed between two rows leaves no SQL
// error to show.
QString HistoryQuery::ErrorText() const
{
    return stopped ? QStringLiteral("查询因关闭而中止。") : error.text();
}

// The sums, their watermark and the rows are read in one transaction, so
// another store's write committed in between cannot be counted twice or not
// at all: in WAL mode the whole query sees one snapshot of the file.
bool HistoryQuery::InSnapshot(const std::function<bool()>& read)
{
    QSqlQuery begin(db);
    // A plain BEGIN takes no snapshot yet; the first read after it does. SQLite refuses a BEGIN
    // inside a transaction, so these calls must not be nested or run while the connection has one
    // open.
    if (!begin.exec(QStringLiteral("BEGIN")))
        return Fail(begin.lastError());
    const bool ok = read();
    // Runs after a failing read too: nothing was written, so there is nothing to roll back, but a
    // transaction left open would make the next BEGIN fail.
    StoreSql::Run(db, QStringLiteral("COMMIT"));
    return ok;
}

// Returns false in every case, so callers can write "return Fail(...)" or "ok || Fail(...)".
bool HistoryQuery::Fail(const QSqlError& failure)
{
    error = failure;
    // The connection interrupts a statement still running at the deadline.
    constexpr int SqliteInterrupt = 9;
    // SQLite's extended codes hold the primary code in the low byte, hence the mask. An interrupt
    // counts as a stop only if the token has expired too; otherwise it stays an ordinary error.
    if (stop && stop->Expired() && (failure.nativeErrorCode().toInt() & 0xff) == SqliteInterrupt)
        stopped = true;
    return false;
}

bool HistoryQuery::MakePlan(StoreTable table, const FindRange& range, Plan* plan)
{
    *plan = Plan();
    const QStringList tables = db.tables();
    plan->kept = KeptSums::Present(tables);
    if (source == Source::RowsOnly || !HourlySums::TablesPresent(tables))
        return true;
    const std::optional<qint64> watermark = HourlySums::Watermark(db, table);
    if (!watermark || *watermark <= 0)
        return true;
    QSqlQuery query(db);
    // SQLite counts the hour's characters, as it does for the stored keys.
    if (!StoreSql::Exec(query,
            QStringLiteral("SELECT %1,%1").arg(StoreKeys::HourOf(QStringLiteral("?"))),
            { range.start, range.end })
        || !query.next())
        return Fail(query.lastError());
    plan->startHour = query.value(0).toString();
    plan->endHour = query.value(1).toString();
    plan->startHourEnd = StoreKeys::HourEnd(plan->startHour);
    if (plan->startHourEnd.isNull())
        return true;
    if (!StoreSql::Exec(query,
            QStringLiteral("SELECT CAST(hour AS BLOB) FROM %1 WHERE tbl=? AND hour>? AND hour<?")
                .arg(HourlySums::RawHours),
            { TableName(table), plan->startHour, plan->endHour }))
        return Fail(query.lastError());
    while (query.next())
        plan->rawHours.append(query.value(0).toByteArray());
    plan->watermark = *watermark;
    plan->sums = true;
    if (!EdgeHourSummed(table, plan->startHour, range, &plan->startHourSummed)
        || (plan->startHour != plan->endHour
            && !EdgeHourSummed(table, plan->endHour, range, &plan->endHourSummed)))
        return false;
    PlanUnverified(table, plan);
    return true;
}

void HistoryQuery::PlanUnverified(StoreTable table, Plan* plan)
{
    const VerifiedHours* hours = verified[table == StoreTable::Stats ? 0 : 1];
    if (!hours)
        return;
    // Unverified edge hours are read from their rows like partial ones.
    const QByteArray start = plan->startHour.toUtf8();
    const QByteArray end = plan->endHour.toUtf8();
    plan->startHourSummed = plan->startHourSummed && hours->Contains(start);
    plan->endHourSummed = plan->endHourSummed && hours->Contains(end);
    plan->gaps = hours->Gaps(start, end);
    // A marked hour inside a gap is read with the gap.
    const auto inGap = [plan](const QByteArray& hour) {
        return std::any_of(
            plan->gaps.cbegin(), plan->gaps.cend(), [&hour](const VerifiedHours::Gap& gap) {
                return gap.after < hour && hour < gap.before;
            });
    };
    plan->rawHours.erase(
        std::remove_if(plan->rawHours.begin(), plan->rawHours.end(), inGap), plan->rawHours.end());
    const bool edgesUnverified = !hours->Contains(start) || !hours->Contains(end);
    if (!plan->gaps.isEmpty() || edgesUnverified)
        unverifiedReads.append({ table, start, end });
}

bool HistoryQuery::EdgeHourSummed(
    StoreTable table, const QString& hour, const FindRange& range, bool* summed)
{
    const QString& prj = range.model;
    QSqlQuery query(db);
    if (!StoreSql::Exec(query,
            QStringLiteral("SELECT MIN(firstTime),MAX(lastTime) FROM %1 WHERE hour=?%2")
                .arg(HourlySums::SpanTable(table), ModelFilter(prj)),
            WithModel({ hour }, prj))
        || !query.next())
        return Fail(query.lastError());
    // No sums (nothing summed, or an hour read from its rows): not summed.
    *summed = !query.value(0).isNull() && !StoreKeys::Less(query.value(0).toString(), range.start)
        && !StoreKeys::Less(range.end, query.value(1).toString());
    return true;
}

QString HistoryQuery::SummedHours(const Plan& plan, QVariantList* values)
{
    *values = { plan.startHour, plan.endHour };
    QString condition
        = QStringLiteral("hour%1? AND hour%2?")
              .arg(QLatin1String(plan.startHourSummed ? ">=" : ">"),
                  QLatin1String(
                      plan.endHourSummed || (plan.startHour == plan.endHour && plan.startHourSummed)
                          ? "<="
                          : "<"));
    for (const VerifiedHours::Gap& gap : plan.gaps) {
        condition += QStringLiteral(" AND NOT(hour>CAST(? AS TEXT) AND hour<CAST(? AS TEXT))");
        *values << StoreKeys::Bytes(gap.after) << StoreKeys::Bytes(gap.before);
    }
    return condition;
}

// Adds the matching rows to sums, or hands them to sink where the fast reader cannot take them; a
// caller has to merge both to get the full result. With RowsOnly all rows go to sink and sums
// stays empty.
bool HistoryQuery::ReadRowsWhere(StoreTable table, QString condition, QVariantList values,
    const QString& prj, RowSums& sums, const RowSink& sink, bool* any)
{
    if (source == Source::RowsOnly)
        return ReadRowsGenerally(table, condition, values, prj, sink);
    RowBytesReader reader(db, table);
    if (!reader.Select(condition + ModelFilter(prj), WithModel(std::move(values), prj)))
        return Fail(reader.Error());
    QVector<qint64> declined;
    RowBytes row;
    for (int count = 1; reader.Next(row); ++count) {
        // A declined row is only noted here and read by its rowid after the loop; the snapshot
        // guarantees that it is still there unchanged.
        if (!sums.Add(table, row))
            declined.append(row.rowid);
        if (any)
            *any = true;
        if (count % StopCheckRows == 0 && stop && stop->Expired()) {
            stopped = true;
            return false;
        }
    }
    // Next returns false at the end of the rows and on an error alike, so only the reader's error
    // tells a complete read from a broken one.
    if (reader.Error().isValid())
        return Fail(reader.Error());
    // Rows not in the store's own forms never come from the store, so they
    // are few: each is read the general way on its own.
    StoredRowReader generally(db, table);
    return generally.ReadEach(declined, sink) || Fail(generally.Query().lastError());
}

bool HistoryQuery::ReadRowsGenerally(StoreTable table, const QString& condition,
    const QVariantList& values, const QString& prj, const RowSink& sink)
{
    StoredRowReader reader(db, table);
    if (!reader.Select(condition + ModelFilter(prj), WithModel(values, prj)))
        return Fail(reader.Query().lastError());
    StoredRow row;
    for (int count = 1; reader.Next(row); ++count) {
        sink(row);
        if (count % StopCheckRows == 0 && stop && stop->Expired()) {
            stopped = true;
            return false;
        }
    }
    return !reader.Query().lastError().isValid() || Fail(reader.Query().lastError());
}

// Reads an hour's rows up to the watermark, the same ones its sums stand for, with no test against
// the range. Callers must pass only hours lying wholly in the range: raw hours between the edges,
// or hours SummedHours selected.
bool HistoryQuery::ReadHourRows(StoreTable table, const QByteArray& hour, qint64 watermark,
    const QString& prj, RowSums& sums, const RowSink& sink)
{
    QVariantList values;
    const QString condition = HourlySums::CoveredRows(hour, watermark, &values);
    return ReadRowsWhere(table, condition, std::move(values), prj, sums, sink);
}

bool HistoryQuery::GapHoldsTable(StoreTable table, const VerifiedHours::Gap& gap, bool* holds)
{
    // The least and the greatest text key, each one step of the index.
    QSqlQuery query(db);
    const QString edge = QStringLiteral("SELECT CAST(%1 AS BLOB) FROM %2 WHERE typeof(time)='text' "
                                        "ORDER BY time %3 LIMIT 1");
    const QString hour = StoreKeys::HourOf(QStringLiteral("time"));
    QByteArray first;
    QByteArray last;
    for (const bool ascending : { true, false }) {
        if (!StoreSql::Exec(query,
                edge.arg(hour, TableName(table), QLatin1String(ascending ? "ASC" : "DESC")), {}))
            return Fail(query.lastError());
        if (!query.next()) {
            *holds = false;
            return true;
        }
        (ascending ? first : last) = query.value(0).toByteArray();
    }
    // Most of the table's hours: walking it once beats looking up each row
    // (the hours at the gap's ends and those verified are stepped over).
    // As UTC, so no clock change makes an hour invalid.
    const auto at = [](const QByteArray& hour) {
        const QDate day = QDate::fromString(QString::fromLatin1(hour.left(10)), Qt::ISODate);
        bool whole = false;
        const int h = hour.mid(11).toInt(&whole);
        return whole && hour.size() == StoreKeys::HourLength ? QDateTime(day, QTime(h, 0), Qt::UTC)
                                                             : QDateTime();
    };
    const QDateTime from = at(std::max(gap.after, first));
    const QDateTime to = at(std::min(gap.before, last));
    const QDateTime begin = at(first);
    const QDateTime end = at(last);
    if (!from.isValid() || !to.isValid() || !begin.isValid() || !end.isValid()) {
        *holds = gap.after <= first && last <= gap.before;
        return true;
    }
    *holds = 2 * from.secsTo(to) >= begin.secsTo(end) + 3600;
    return true;
}

bool HistoryQuery::ReadGapRows(StoreTable table, const VerifiedHours::Gap& gap, qint64 watermark,
    const QString& prj, RowSums& sums, const RowSink& sink)
{
    // Between whole hours of plain text the keys' bounds are the hours'. A
    // gap that holds every hour of the table but those at its ends is read
    // in rowid order, which walks the table once instead of looking up each
    // row the index names.
    const QByteArray above = StoreKeys::HourEnd(gap.after);
    if (StoreKeys::WholeHour(gap.after) && StoreKeys::WholeHour(gap.before) && !above.isNull()) {
        bool whole = false;
        if (!GapHoldsTable(table, gap, &whole))
            return false;
        return ReadRowsWhere(table,
            whole ? QStringLiteral("rowid<=? AND +time>=CAST(? AS TEXT) AND +time<CAST(? AS TEXT)")
                  : QStringLiteral("time>=CAST(? AS TEXT) AND time<CAST(? AS TEXT) AND rowid<=?"),
            whole
                ? QVariantList { watermark, StoreKeys::Bytes(above), StoreKeys::Bytes(gap.before) }
                : QVariantList { StoreKeys::Bytes(above), StoreKeys::Bytes(gap.before), watermark },
            prj, sums, sink);
    }
    // A key lies at or above its hour, and below every hour value above its
    // own: the bounds on time pick the index range, those on the hour are exact.
    const QString hour = StoreKeys::HourOf(QStringLiteral("time"));
    const QVariant after = StoreKeys::Bytes(gap.after);
    const QVariant before = StoreKeys::Bytes(gap.before);
    return ReadRowsWhere(table,
        QStringLiteral("time>CAST(? AS TEXT) AND time<CAST(? AS TEXT) AND %1>CAST(? AS TEXT) AND "
                       "%1<CAST(? AS TEXT) AND rowid<=?")
            .arg(hour),
        { after, before, after, before, watermark }, prj, sums, sink);
}

bool HistoryQuery::ReadRows(
    StoreTable table, const Plan& plan, const FindRange& range, RowSums& sums, const RowSink& sink)
{
    const QString& start = range.start;
    const QString& end = range.end;
    const QString& prj = range.model;
    if (!plan.sums)
        return ReadRowsWhere(
            table, QStringLiteral("time>=? AND time<=?"), { start, end }, prj, sums, sink);

    const qint64 w = plan.watermark;
    // SQLite bounds an index range by one upper bound only: give it the tighter.
    const bool endInFirstHour = StoreKeys::Less(end, plan.startHourEnd);
    if (!plan.startHourSummed
        && !ReadRowsWhere(table,
            endInFirstHour ? QStringLiteral("time>=? AND time<=? AND rowid<=?")
                           : QStringLiteral("time>=? AND time<? AND rowid<=?"),
            { start, endInFirstHour ? end : plan.startHourEnd, w }, prj, sums, sink))
        return false;
    if (StoreKeys::Less(plan.startHour, plan.endHour) && !plan.endHourSummed
        && !ReadRowsWhere(table, QStringLiteral("time>=? AND time<=? AND rowid<=?"),
            { plan.endHour, end, w }, prj, sums, sink))
        return false;
    for (const QByteArray& hour : plan.rawHours) {
        if (!ReadHourRows(table, hour, w, prj, sums, sink))
            return false;
    }
    for (const VerifiedHours::Gap& gap : plan.gaps) {
        if (!ReadGapRows(table, gap, w, prj, sums, sink))
            return false;
    }
    bool any = false;
    const bool read = ReadRowsWhere(table, QStringLiteral("rowid>? AND +time>=? AND +time<=?"),
        { w, start, end }, prj, sums, sink, &any);
    backlog = backlog || any;
    return read;
}

bool HistoryQuery::ReadSums(const QString& grouped, const QString& ungrouped,
    const QVariantList& values, const SumsSink& add)
{
    // SQLite sums in C far faster than rows reach Qt, but gives up past 64
    // bits with "integer overflow"; then the rows are summed here, in 128.
    QVector<QVariantList> rows;
    const auto read = [this, &values, &rows](const QString& statement) {
        rows.clear();
        QSqlQuery query(db);
        bool ok = StoreSql::Exec(query, statement, values);
        const int columns = query.record().count();
        while (ok && query.next())
            rows.append(RowValues(query, columns));
        error = query.lastError();
        return ok && !error.isValid();
    };
    const bool ok = read(grouped)
        || (!ungrouped.isNull() && error.text().contains(QLatin1String("overflow"))
            && read(ungrouped));
    if (!ok)
        return false;
    for (const QVariantList& row : qAsConst(rows))
        add(row);
    return true;
}

bool HistoryQuery::ReadSummed(const Plan& plan, const QString& prj, const QString& grouped,
    const QString& ungrouped, const SumsSink& add)
{
    QVariantList values;
    const QString where = QStringLiteral(" WHERE ") + SummedHours(plan, &values) + ModelFilter(prj);
    return ReadSums(grouped.arg(where), ungrouped.arg(where), WithModel(values, prj), add);
}

bool HistoryQuery::ReadKept(const FindRange& range, const QString& statement, const SumsSink& add)
{
    QVariantList values;
    const QString where = KeptWhere(range, &values);
    QSqlQuery query(db);
    if (!StoreSql::Exec(query, statement.arg(where), values))
        return Fail(query.lastError());
    const int columns = query.record().count();
    while (query.next())
        add(RowValues(query, columns));
    return !query.lastError().isValid() || Fail(query.lastError());
}

bool HistoryQuery::ReadKeptSums(
    const FindRange& range, const QString& grouped, const QString& ungrouped, const SumsSink& add)
{
    QVariantList values;
    const QString where = KeptWhere(range, &values);
    return ReadSums(grouped.arg(where), ungrouped.arg(where), values, add);
}

bool HistoryQuery::Read(const FindRange& range, Phases& phases)
{
    Plan plan;
    if (!MakePlan(phases.table, range, &plan)
        || !ReadRows(phases.table, plan, range, phases.rows, phases.addRow))
        return false;
    phases.addRows(phases.rows);
    return (!plan.sums || phases.addSums(plan)) && (!plan.kept || phases.addKept());
}

bool HistoryQuery::Models(const FindRange& range, ModelMap* models)
{
    return InSnapshot([&] { return ReadModels(range, models); });
}

bool HistoryQuery::ReadModels(const FindRange& range, ModelMap* models)
{
    QMap<QString, RowSums::Stats> sums;
    QMap<QString, PrunedHours> pruned;
    const auto addCam = [&sums](const QVariantList& row) { AddCamSums(row, sums); };
    Phases phases { StoreTable::Stats, RowSums(RowSums::Grouping::Model),
        [&sums](const StoredRow& row) { sums[row.prjName.toString()].Add(row); },
        [&sums](RowSums& rows) {
            for (const auto& byModel : rows.AllStats()) {
                for (auto read = byModel.cbegin(); read != byModel.cend(); ++read)
                    sums[read.key()].Add(*read);
            }
        },
        [&](const Plan& plan) {
            return ReadSummed(plan, range.model,
                       QStringLiteral("SELECT prjName,SUM(rows),MIN(firstTime),MAX(lastTime),"
                                      "SUM(total),SUM(ng),SUM(ok) FROM %1%2 GROUP BY prjName")
                           .arg(HourlySums::Stats, QStringLiteral("%1")),
                       QStringLiteral(
                           "SELECT prjName,rows,firstTime,lastTime,total,ng,ok FROM %1%2")
                           .arg(HourlySums::Stats, QStringLiteral("%1")),
                       [&sums](const QVariantList& row) { AddModelSums(row, sums); })
                && ReadSummed(plan, range.model,
                    QStringLiteral(
                        "SELECT prjName,camID,SUM(total),SUM(ng),SUM(ok) FROM %1%2 GROUP BY "
                        "prjName,camID")
                        .arg(HourlySums::Cams, QStringLiteral("%1")),
                    QStringLiteral("SELECT prjName,camID,total,ng,ok FROM %1%2")
                        .arg(HourlySums::Cams, QStringLiteral("%1")),
                    addCam);
        },
        [&] {
            return ReadKept(range,
                       QStringLiteral("SELECT s.prjName,s.rows,s.firstTime,s.lastTime,s.total,"
                                      "s.ng,s.ok,s.hour FROM %1 s WHERE %2")
                           .arg(KeptSums::Stats, QStringLiteral("%1")),
                       [&](const QVariantList& row) {
                           AddModelSums(row, sums);
                           pruned[row.at(0).toString()].Add(row.at(7).toString(),
                               PartlyInside(row.at(2).toString(), row.at(3).toString(), range));
                       })
                && ReadKeptSums(range,
                    QStringLiteral("SELECT c.prjName,c.camID,SUM(c.total),SUM(c.ng),SUM(c.ok) "
                                   "FROM %1 s JOIN %2 c ON c.hour=s.hour AND "
                                   "c.prjName=s.prjName WHERE %3 GROUP BY c.prjName,c.camID")
                        .arg(KeptSums::Stats, KeptSums::Cams, QStringLiteral("%1")),
                    QStringLiteral("SELECT c.prjName,c.camID,c.total,c.ng,c.ok FROM %1 s JOIN %2 c "
                                   "ON c.hour=s.hour AND c.prjName=s.prjName WHERE %3")
                        .arg(KeptSums::Stats, KeptSums::Cams, QStringLiteral("%1")),
                    addCam);
        } };
    if (!Read(range, phases))
        return false;

    models->clear();
    for (auto model = sums.cbegin(); model != sums.cend(); ++model) {
        std::shared_ptr<HistoryProDatas> record
            = FindRecord::Model(model.key(), model.value(), range);
        pruned.value(model.key()).ApplyTo(*record);
        models->insert(model.key(), record);
    }
    return true;
}

bool HistoryQuery::Items(const FindRange& range, std::shared_ptr<HistoryProItems>* items)
{
    return InSnapshot([&] { return ReadItems(range, items); });
}

namespace {

void AddItemRows(RowSums& rows, ItemSums& sums, bool& anyObject)
{
    for (const auto& byModel : rows.AllItems()) {
        for (const RowSums::Items& read : byModel) {
            anyObject = read.objectRows.Saturated() > 0 || anyObject;
            FindRecord::AddItems(read.items, sums);
        }
    }
}

} // namespace

bool HistoryQuery::ReadItemSums(
    const Plan& plan, const QString& prj, ItemSums& sums, bool& anyObject, const RowSink& addRow)
{
    QVariantList hours;
    const QString where = SummedHours(plan, &hours);
    QSqlQuery query(db);
    if (!StoreSql::Exec(query,
            QStringLiteral(
                "SELECT CAST(hour AS BLOB),objectRows,items FROM %1 WHERE prjName=? AND %2")
                .arg(HourlySums::ItemRows, where),
            QVariantList { prj } + hours))
        return Fail(query.lastError());
    // An hour whose packed tallies are garbled is read from its rows.
    QVector<QByteArray> unreadable;
    while (query.next()) {
        if (!ItemTallyBlob::AddDecoded(query.value(2).toByteArray(), sums))
            unreadable.append(query.value(0).toByteArray());
        else
            anyObject = query.value(1).toLongLong() > 0 || anyObject;
    }
    if (query.lastError().isValid())
        return Fail(query.lastError());
    RowSums unreadableRows(RowSums::Grouping::Whole);
    for (const QByteArray& hour : qAsConst(unreadable)) {
        if (!ReadHourRows(StoreTable::Items, hour, plan.watermark, prj, unreadableRows, addRow))
            return false;
    }
    AddItemRows(unreadableRows, sums, anyObject);
    return true;
}

bool HistoryQuery::ReadItems(const FindRange& range, std::shared_ptr<HistoryProItems>* items)
{
    const QString& prj = range.model;
    ItemSums sums;
    bool anyObject = false;
    const RowSink addRow = [&sums, &anyObject](const StoredRow& row) {
        anyObject = StoredTexts::AddDetectItems(row.text, sums) || anyObject;
    };
    Phases phases { StoreTable::Items, RowSums(RowSums::Grouping::Whole), addRow,
        [&sums, &anyObject](RowSums& rows) { AddItemRows(rows, sums, anyObject); },
        [&](const Plan& plan) { return ReadItemSums(plan, prj, sums, anyObject, addRow); },
        [&] {
            QVector<QString> unreadable;
            const bool read = ReadKept(range,
                QStringLiteral("SELECT s.hour,s.objectRows,s.items FROM %1 s WHERE %2")
                    .arg(KeptSums::Items, QStringLiteral("%1")),
                [&](const QVariantList& row) {
                    if (!ItemTallyBlob::AddDecoded(row.at(2).toByteArray(), sums))
                        unreadable.append(row.at(0).toString());
                    else
                        anyObject = row.at(1).toLongLong() > 0 || anyObject;
                });
            // The rows of a pruned hour are gone: garbled kept tallies cannot
            // be read again from them.
            for (const QString& hour : qAsConst(unreadable))
                qWarning().noquote()
                    << QStringLiteral("型号%1在已清理小时%2的检测项汇总无法解码，未计入。")
                           .arg(prj, hour);
            return read;
        } };
    if (!Read(range, phases))
        return false;
    *items = FindRecord::Items(prj, anyObject, sums);
    return true;
}

bool HistoryQuery::Trend(const FindRange& range, std::shared_ptr<HistoryProTrend>* trend)
{
    return InSnapshot([&] { return ReadTrend(range, trend); });
}

bool HistoryQuery::ReadTrend(const FindRange& range, std::shared_ptr<HistoryProTrend>* trend)
{
    QMap<QString, CountSums> hours;
    // An hour's sums: (hour, total, ng, ok).
    const auto addHour = [&hours](const QVariantList& row) {
        hours[row.at(0).toString()].Add(CountColumns::At(row, 1));
    };
    Phases phases { StoreTable::Stats, RowSums(RowSums::Grouping::Hour, false),
        [&hours](const StoredRow& row) {
            hours[row.hour].Add({ StoredTexts::Count(row.total).value_or(0),
                StoredTexts::Count(row.ng).value_or(0), StoredTexts::Count(row.ok).value_or(0) });
        },
        [&hours](RowSums& rows) {
            // The fast reader takes keys of plain characters only: an hour's
            // bytes are its text.
            for (auto byHour = rows.AllStats().cbegin(); byHour != rows.AllStats().cend();
                 ++byHour) {
                for (const RowSums::Stats& read : *byHour)
                    hours[QString::fromLatin1(byHour.key())].Add(read.counts);
            }
        },
        [&](const Plan& plan) {
            return ReadSummed(plan, range.model,
                QStringLiteral("SELECT hour,SUM(total),SUM(ng),SUM(ok) FROM %1%2 GROUP BY hour")
                    .arg(HourlySums::Stats, QStringLiteral("%1")),
                QStringLiteral("SELECT hour,total,ng,ok FROM %1%2")
                    .arg(HourlySums::Stats, QStringLiteral("%1")),
                addHour);
        },
        [&] {
            return ReadKept(range,
                QStringLiteral("SELECT s.hour,s.total,s.ng,s.ok FROM %1 s WHERE %2")
                    .arg(KeptSums::Stats, QStringLiteral("%1")),
                addHour);
        } };
    if (!Read(range, phases))
        return false;

    auto record = std::make_shared<HistoryProTrend>();
    record->prjName = range.model;
    record->tmStart = range.start;
    record->tmEnd = range.end;
    QStringList order = hours.keys();
    std::sort(order.begin(), order.end(), StoreKeys::Less);
    for (const QString& hour : qAsConst(order)) {
        const Counts counts = hours[hour].Saturated();
        record->points.append({ hour, counts.total, counts.ng, counts.ok });
    }
    *trend = std::move(record);
    return true;
}

} // namespace kestro
