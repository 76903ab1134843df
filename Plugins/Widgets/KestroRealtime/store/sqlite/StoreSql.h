#pragma once

#include <QString>
#include <QVariantList>

class QSqlDatabase;
class QSqlQuery;

namespace kestro {

// Statements with every outside value bound, never written into the text.
namespace StoreSql {
// Binds values to the positional placeholders from the first on.
void Bind(QSqlQuery& query, const QVariantList& values, int first = 0);
// Prepares, binds and executes; the error of the failing step stays in the query.
bool Exec(QSqlQuery& query, const QString& statement, const QVariantList& values = {});
// Executes a prepared query again with new values.
bool Rerun(QSqlQuery& query, const QVariantList& values);
// Runs a statement that takes no values, e.g. "BEGIN IMMEDIATE".
bool Run(QSqlDatabase& db, const QString& statement);
// Whether a transaction is open; some failures (a full disk, a trigger's
// RAISE(ROLLBACK)) end it along with the statement.
bool InTransaction(const QSqlDatabase& db);
} // namespace StoreSql

} // namespace kestro
