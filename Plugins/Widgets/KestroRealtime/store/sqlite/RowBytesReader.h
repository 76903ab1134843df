#pragma once

#include "RowBytes.h"
#include "StoredRow.h"

#include <QSqlError>
#include <QString>
#include <QVariantList>

class QSqlDatabase;
struct sqlite3;
struct sqlite3_stmt;

namespace kestro {

// Steps through the stored rows of one table that match a condition with the
// sqlite3 C API on the connection's own handle, so inside its transaction:
// a year of rows reaches the caller at a fraction of QSqlQuery's cost.
class RowBytesReader {
public:
    RowBytesReader(QSqlDatabase& db, StoreTable table);
    ~RowBytesReader();
    RowBytesReader(const RowBytesReader&) = delete;
    RowBytesReader& operator=(const RowBytesReader&) = delete;

    // condition is SQL over the table's columns and rowid, with ? for
    // values (texts, bytes and integers).
    bool Select(const QString& condition, const QVariantList& values);
    // False at the end and on failure; Error() tells them apart.
    bool Next(RowBytes& row);
    const QSqlError& Error() const { return error; }

private:
    bool Bind(const QVariantList& values);
    void Fail(int code, const QString& what);

    sqlite3* handle = nullptr;
    sqlite3_stmt* statement = nullptr;
    StoreTable table;
    QSqlError error;
};

} // namespace kestro
