#include "StoreSql.h"

#include "SqliteHandle.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace kestro {

void StoreSql::Bind(QSqlQuery& query, const QVariantList& values, int first)
{
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(first + i, values.at(i));
}

bool StoreSql::Exec(QSqlQuery& query, const QString& statement, const QVariantList& values)
{
    // Set before the query runs, as Qt requires; results can then only be stepped forwards.
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        return false;
    Bind(query, values);
    return query.exec();
}

bool StoreSql::Rerun(QSqlQuery& query, const QVariantList& values)
{
    Bind(query, values);
    return query.exec();
}

bool StoreSql::Run(QSqlDatabase& db, const QString& statement)
{
    QSqlQuery query(db);
    return query.exec(statement);
}

bool StoreSql::InTransaction(const QSqlDatabase& db)
{
    sqlite3* handle = SqliteHandle(db);
    return handle && !sqlite3_get_autocommit(handle);
}

} // namespace kestro
