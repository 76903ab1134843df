#pragma once

#include <QString>
#include <QVariantList>

class QSqlDatabase;
class QSqlQuery;

// Statements with every outside value bound, never written into the text.
class StoreSql {
public:
    // Binds values to the positional placeholders from the first on.
    static void Bind(QSqlQuery& query, const QVariantList& values, int first = 0);
    // Prepares, binds and executes; the error of the failing step stays in the query.
    static bool Exec(QSqlQuery& query, const QString& statement, const QVariantList& values = {});
    // Executes a prepared query again with new values.
    static bool Rerun(QSqlQuery& query, const QVariantList& values);
    // Runs a statement that takes no values, e.g. "BEGIN IMMEDIATE".
    static bool Run(QSqlDatabase& db, const QString& statement);
    // Whether a transaction is open; some failures (a full disk, a trigger's
    // RAISE(ROLLBACK)) end it along with the statement.
    static bool InTransaction(const QSqlDatabase& db);
};
