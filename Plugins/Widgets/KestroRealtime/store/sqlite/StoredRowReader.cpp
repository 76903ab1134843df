#include "StoredRowReader.h"

#include "StoreKeys.h"
#include "StoreSql.h"

#include <QSqlError>

namespace kestro {

namespace {

// The key and its hour as text and as the bytes SQLite compares.
const QString KeyColumns = QStringLiteral("rowid,typeof(time),time,%1,CAST(time AS BLOB),%2,")
                               .arg(StoreKeys::HourOf(QStringLiteral("time")),
                                   StoreKeys::HourBytesOf(QStringLiteral("time")));
const QString StatsColumns
    = KeyColumns + QStringLiteral("prjName,pageTotalCount,pageNGCount,pageOKCount,camData");
const QString ItemColumns = KeyColumns + QStringLiteral("prjName,detectItem");

} // namespace

StoredRowReader::StoredRowReader(QSqlDatabase& db, StoreTable table)
    : query(db)
    , table(table)
{
}

bool StoredRowReader::Select(const QString& condition, const QVariantList& values)
{
    const QString statement = QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                  .arg(table == StoreTable::Stats ? StatsColumns : ItemColumns,
                                      TableName(table), condition);
    // Select replaces the prepared statement, so a later Read must prepare its own again; Read
    // sets the flag only once its Select has succeeded.
    byRowid = false;
    return StoreSql::Exec(query, statement, values);
}

bool StoredRowReader::Read(qint64 rowid, StoredRow& row, bool* found)
{
    if (!byRowid) {
        byRowid = Select(QStringLiteral("rowid=?"), { rowid });
        if (!byRowid)
            return false;
    } else if (!StoreSql::Rerun(query, { rowid })) {
        return false;
    }
    *found = Next(row);
    // Next returns false both for a missing rowid and for a failed step; only the query's error
    // tells them apart.
    return !query.lastError().isValid();
}

bool StoredRowReader::Next(StoredRow& row)
{
    if (!query.next())
        return false;
    row.rowid = query.value(0).toLongLong();
    row.textKey = query.value(1).toString() == QLatin1String("text");
    row.time = query.value(2).toString();
    row.hour = query.value(3).toString();
    row.key = query.value(4).toByteArray();
    row.hourKey = query.value(5).toByteArray();
    row.prjName = query.value(6);
    // Columns 0 to 6 are common to both tables. From 7 on they differ: 7 is pageTotalCount for
    // Stats but detectItem for Items.
    if (table == StoreTable::Stats) {
        row.total = query.value(7);
        row.ng = query.value(8);
        row.ok = query.value(9);
        row.text = query.value(10).toString();
    } else {
        row.text = query.value(7).toString();
    }
    return true;
}

bool StoredRowReader::ReadEach(
    const QVector<qint64>& rowids, const std::function<void(const StoredRow&)>& sink)
{
    StoredRow row;
    for (const qint64 rowid : rowids) {
        bool found = false;
        if (!Read(rowid, row, &found))
            return false;
        // A rowid without a row is skipped and is no failure. When a later read fails, sink has
        // already received the rows before it.
        if (found)
            sink(row);
    }
    return true;
}

} // namespace kestro
