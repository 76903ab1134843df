#include "HourPrints.h"

#include "HourlySums.h"
#include "RowPrint.h"
#include "StoreKeys.h"
#include "StoreSql.h"

#include <QMap>
#include <QPair>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace kestro {

namespace HourPrints {

// Steps of its functions, kept to this file.
static bool PrintSums(QSqlDatabase& db, StoreTable table, const QByteArray& hour);
static bool SumsPrint(QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64* print);
static bool AddToRows(
    QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64 rows, qint64 print);
// Adds the (hour, rows, print) groups of a select to the prints.
static bool AddGroups(QSqlDatabase& db, StoreTable table, const QString& where,
    const QVariantList& values, bool subtract, QSet<QByteArray>* hours);
// The number and print of the hour's rows under the watermark.
static bool RowsOfHour(QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64 watermark,
    qint64* rows, qint64* print);

} // namespace HourPrints

namespace {

QString RowsPrint(StoreTable table, const char* function = RowPrint::Function)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(function),
        table == StoreTable::Stats ? QStringLiteral(
            "time,pageTotalCount,pageNGCount,pageOKCount,prjName,camData,detectItem")
                                   : QStringLiteral("time,prjName,detectItem"));
}

const QString HourOfKey = StoreKeys::HourBytesOf(QStringLiteral("time"));

// Each statement prints the sums of one table for one hour, its values the hour's.
QStringList SumsStatements(StoreTable table)
{
    // The first statement takes the table name and the hour, the others the hour alone; SumsPrint
    // binds by that position, so RawHours must stay first.
    const QString print = QLatin1String(RowPrint::Function);
    QStringList statements { QStringLiteral("SELECT %1(tbl,hour) FROM %2 WHERE tbl=? AND "
                                            "hour=CAST(? AS TEXT)")
                                 .arg(print, HourlySums::RawHours) };
    if (table == StoreTable::Stats) {
        statements << QStringLiteral("SELECT %1(hour,prjName,rows,firstTime,lastTime,total,ng,ok) "
                                     "FROM %2 WHERE hour=CAST(? AS TEXT)")
                          .arg(print, HourlySums::Stats)
                   << QStringLiteral("SELECT %1(hour,prjName,camID,total,ng,ok) FROM %2 WHERE "
                                     "hour=CAST(? AS TEXT)")
                          .arg(print, HourlySums::Cams);
    } else {
        statements << QStringLiteral("SELECT %1(hour,prjName,rows,objectRows,firstTime,lastTime,"
                                     "items) FROM %2 WHERE hour=CAST(? AS TEXT)")
                          .arg(print, HourlySums::ItemRows);
    }
    return statements;
}

} // namespace

const QString HourPrints::Table = QStringLiteral("KESTRO_SUM_PRINT");

// The name must stay equal to Table, which the other statements use. The ON CONFLICT(tbl,hour)
// clauses depend on this primary key.
QString HourPrints::CreateStatement()
{
    // Spelled out, not made from Table: the sums' schema list is built while
    // statics are initialised, in an order between files that C++ leaves open.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS KESTRO_SUM_PRINT(tbl TEXT NOT NULL,"
                          "hour TEXT NOT NULL,rows INTEGER NOT NULL,rowsPrint INTEGER NOT NULL,"
                          "sumsPrint INTEGER NOT NULL,PRIMARY KEY(tbl,hour)) WITHOUT ROWID");
}

bool HourPrints::AddGroups(QSqlDatabase& db, StoreTable table, const QString& where,
    const QVariantList& values, bool subtract, QSet<QByteArray>* hours)
{
    // Each row's print, summed here by hour: the rows come in rowid order,
    // mostly hour by hour, and SQLite's GROUP BY would sort them all first.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!StoreSql::Exec(query,
            QStringLiteral("SELECT %1,%2 FROM %3 WHERE %4 AND typeof(time)='text'")
                .arg(HourOfKey, RowsPrint(table, RowPrint::RowFunction), TableName(table), where),
            values))
        return false;
    QMap<QByteArray, QPair<qint64, qint64>> found;
    QByteArray lastHour;
    QPair<qint64, qint64>* last = nullptr;
    while (query.next()) {
        const QByteArray hour = query.value(0).toByteArray();
        if (!last || hour != lastHour) {
            lastHour = hour;
            last = &found[hour];
        }
        ++last->first;
        last->second = RowPrint::Add(last->second, query.value(1).toLongLong());
    }
    if (query.lastError().isValid())
        return false;
    query.finish();
    for (auto group = found.cbegin(); group != found.cend(); ++group) {
        const qint64 number = group->first;
        const qint64 print = group->second;
        if (!AddToRows(db, table, group.key(), subtract ? -number : number,
                subtract ? RowPrint::Subtract(0, print) : print))
            return false;
        hours->insert(group.key());
    }
    return true;
}

bool HourPrints::AddRange(QSqlDatabase& db, StoreTable table, qint64 after, qint64 through)
{
    QSet<QByteArray> hours;
    // An empty range skips AddGroups and returns true, while a failed AddGroups returns false
    // through the same expression. With after=10 and through=12, rows 11 and 12 are added; with
    // both at 10, nothing is.
    if (through <= after
        || !AddGroups(
            db, table, QStringLiteral("rowid>? AND rowid<=?"), { after, through }, false, &hours))
        return through <= after;
    // Reads the sums as they stand now, so the range must already be folded into them.
    for (const QByteArray& hour : qAsConst(hours)) {
        if (!PrintSums(db, table, hour))
            return false;
    }
    return true;
}

bool HourPrints::RowsOfHour(QSqlDatabase& db, StoreTable table, const QByteArray& hour,
    qint64 watermark, qint64* rows, qint64* print)
{
    QVariantList values;
    const QString condition = HourlySums::CoveredRows(hour, watermark, &values);
    QSqlQuery query(db);
    // An aggregate without GROUP BY gives one row even when nothing matches, so a missing row
    // means an error. An hour without rows gets print 0, whatever the function returns for no
    // input.
    if (!StoreSql::Exec(query,
            QStringLiteral("SELECT count(*),%1 FROM %2 WHERE %3")
                .arg(RowsPrint(table), TableName(table), condition),
            values)
        || !query.next())
        return false;
    *rows = query.value(0).toLongLong();
    *print = *rows > 0 ? query.value(1).toLongLong() : 0;
    return true;
}

bool HourPrints::PrintHour(
    QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64 watermark)
{
    qint64 rows = 0;
    qint64 print = 0;
    // Forget has to come first because AddToRows adds to what is stored: an hour of 4 rows printed
    // again would otherwise count 8. Without rows, PrintSums still creates an entry with rows and
    // rowsPrint at 0.
    return Forget(db, table, hour) && RowsOfHour(db, table, hour, watermark, &rows, &print)
        && (rows == 0 || AddToRows(db, table, hour, rows, print)) && PrintSums(db, table, hour);
}

bool HourPrints::AddToRows(
    QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64 rows, qint64 print)
{
    QSqlQuery query(db);
    if (!StoreSql::Exec(query,
            QStringLiteral("SELECT rows,rowsPrint FROM %1 WHERE tbl=? AND hour=CAST(? AS TEXT)")
                .arg(Table),
            { TableName(table), StoreKeys::Bytes(hour) }))
        return false;
    // The old values are combined here and the upsert then overwrites them, so no other write to
    // the entry may come between the read and the insert.
    if (query.next()) {
        rows += query.value(0).toLongLong();
        print = RowPrint::Add(print, query.value(1).toLongLong());
    }
    query.finish();
    // A new entry starts with sumsPrint 0 and an existing one keeps its old value, so PrintSums
    // must follow once the sums are up to date.
    return StoreSql::Exec(query,
        QStringLiteral("INSERT INTO %1(tbl,hour,rows,rowsPrint,sumsPrint) "
                       "VALUES(?,CAST(? AS TEXT),?,?,0) ON CONFLICT(tbl,hour) DO UPDATE SET "
                       "rows=excluded.rows,rowsPrint=excluded.rowsPrint")
            .arg(Table),
        { TableName(table), StoreKeys::Bytes(hour), rows, print });
}

bool HourPrints::SumsPrint(
    QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64* print)
{
    *print = 0;
    QSqlQuery query(db);
    const QStringList statements = SumsStatements(table);
    for (int i = 0; i < statements.size(); ++i) {
        const QVariantList values = i == 0
            ? QVariantList { TableName(table), StoreKeys::Bytes(hour) }
            : QVariantList { StoreKeys::Bytes(hour) };
        // Each statement is an aggregate over one hour and yields one row even when the hour has
        // no sums, so no row is a failure.
        if (!StoreSql::Exec(query, statements.at(i), values) || !query.next())
            return false;
        *print = RowPrint::Add(*print, query.value(0).toLongLong());
    }
    return true;
}

bool HourPrints::PrintSums(QSqlDatabase& db, StoreTable table, const QByteArray& hour)
{
    qint64 print = 0;
    QSqlQuery query(db);
    // The zeros for rows and rowsPrint apply only to a new entry; on conflict just sumsPrint
    // changes.
    return SumsPrint(db, table, hour, &print)
        && StoreSql::Exec(query,
            QStringLiteral("INSERT INTO %1(tbl,hour,rows,rowsPrint,sumsPrint) "
                           "VALUES(?,CAST(? AS TEXT),0,0,?) ON CONFLICT(tbl,hour) DO UPDATE SET "
                           "sumsPrint=excluded.sumsPrint")
                .arg(Table),
            { TableName(table), StoreKeys::Bytes(hour), print });
}

bool HourPrints::PrintSums(QSqlDatabase& db, const QSet<QByteArray>& hours)
{
    for (const QByteArray& hour : hours) {
        // The set does not say which table an hour came from, so both are printed. A table without
        // rows in that hour may gain an entry of 0 rows, which agrees with what RowsOfHour
        // reports.
        for (StoreTable table : { StoreTable::Stats, StoreTable::Items }) {
            if (!PrintSums(db, table, hour))
                return false;
        }
    }
    return true;
}

bool HourPrints::Forget(QSqlDatabase& db, StoreTable table, const QByteArray& hour)
{
    QSqlQuery query(db);
    return StoreSql::Exec(query,
        QStringLiteral("DELETE FROM %1 WHERE tbl=? AND hour=CAST(? AS TEXT)").arg(Table),
        { TableName(table), StoreKeys::Bytes(hour) });
}

bool HourPrints::TakeOutModel(QSqlDatabase& db, const QString& prj, QSet<QByteArray>* hours)
{
    for (StoreTable table : { StoreTable::Stats, StoreTable::Items }) {
        // Rows above the watermark were not added to the prints, so they must not be taken out: at
        // watermark 100, the model's row 98 is subtracted and row 103 is left alone. A missing
        // watermark counts as failure.
        const std::optional<qint64> watermark = HourlySums::Watermark(db, table);
        // The prints come from the rows themselves, so the rows must still exist. sumsPrint is
        // left as it was; the collected hours are what PrintSums needs after the sums have
        // changed.
        if (!watermark
            || !AddGroups(db, table, QStringLiteral("prjName=? AND rowid<=?"), { prj, *watermark },
                true, hours))
            return false;
    }
    return true;
}

// The return value only says whether the reads worked; the verdict is in *matches, which is left
// unset on failure.
bool HourPrints::Matches(
    QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64 watermark, bool* matches)
{
    qint64 rows = 0;
    qint64 rowsPrint = 0;
    qint64 sumsPrint = 0;
    QSqlQuery query(db);
    if (!RowsOfHour(db, table, hour, watermark, &rows, &rowsPrint)
        || !SumsPrint(db, table, hour, &sumsPrint)
        || !StoreSql::Exec(query,
            QStringLiteral("SELECT rows,rowsPrint,sumsPrint FROM %1 WHERE tbl=? AND "
                           "hour=CAST(? AS TEXT)")
                .arg(Table),
            { TableName(table), StoreKeys::Bytes(hour) }))
        return false;
    // All three values must agree: an entry of 5 rows fails when 4 are found, and equal counts
    // still fail if a print differs. Without an entry, the hour matches only if it has no covered
    // rows and its sums print as 0.
    if (query.next())
        *matches = query.value(0).toLongLong() == rows && query.value(1).toLongLong() == rowsPrint
            && query.value(2).toLongLong() == sumsPrint;
    else
        *matches = rows == 0 && sumsPrint == 0;
    return true;
}

} // namespace kestro
