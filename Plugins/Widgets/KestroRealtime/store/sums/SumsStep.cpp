#include "SumsStep.h"

#include "HourPrints.h"
#include "HourlySums.h"
#include "StoreConnection.h"
#include "StoreKeys.h"
#include "StoreSql.h"

#include <QSqlQuery>

bool SumsStep::Run(StoreConnection& connection, const std::function<bool(StoreTable)>& hasWork,
    const std::function<bool(QSqlDatabase&, StoreTable)>& step)
{
    if (!connection.OpenQuietly())
        return false;
    QSqlDatabase& db = connection.Database();
    if (!HourlySums::TablesPresent(db) || !StoreSql::Run(db, QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    for (StoreTable table : { StoreTable::Stats, StoreTable::Items }) {
        if (!hasWork(table))
            continue;
        if (step(db, table))
            return true;
        StoreSql::Run(db, QStringLiteral("ROLLBACK"));
        return false;
    }
    // Nothing to step: the transaction ends empty.
    return StoreSql::Run(db, QStringLiteral("ROLLBACK"));
}

bool SumsStep::NextHour(QSqlDatabase& db, StoreTable table, const QByteArray& from,
    const QVariant& below, QByteArray* hour, bool* found)
{
    QVariantList values { StoreKeys::Bytes(from) };
    if (below.isValid())
        values.append(below);
    QSqlQuery query(db);
    if (!StoreSql::Exec(query,
            QStringLiteral("SELECT %1 FROM %2 WHERE time>=CAST(? AS TEXT)%3 AND "
                           "typeof(time)='text' ORDER BY time LIMIT 1")
                .arg(StoreKeys::HourBytesOf(QStringLiteral("time")), TableName(table),
                    below.isValid() ? QStringLiteral(" AND time<?") : QString()),
            values))
        return false;
    *found = query.next();
    *hour = *found ? query.value(0).toByteArray() : QByteArray();
    return true;
}

bool SumsStep::TrueToRows(
    QSqlDatabase& db, StoreTable table, const QByteArray& hour, qint64 watermark, bool* sound)
{
    bool matches = false;
    bool decodable = false;
    if (!HourPrints::Matches(db, table, hour, watermark, &matches)
        || !HourlySums::Decodable(db, table, hour, &decodable))
        return false;
    *sound = matches && decodable;
    return true;
}
