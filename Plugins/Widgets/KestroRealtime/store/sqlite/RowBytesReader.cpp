#include "RowBytesReader.h"

#include "SqliteHandle.h"

#include <QSqlDatabase>

#include <sqlite3.h>

namespace kestro {

namespace {

// The order is a contract with Next, which reads by index: rowid is 0, time 1, up to camData at 6.
const char* const StatsColumns
    = "rowid,time,prjName,pageTotalCount,pageNGCount,pageOKCount,camData";
const char* const ItemColumns = "rowid,time,prjName,detectItem";
const QString ExecuteFailure = QStringLiteral("Unable to execute statement");

RowBytes::Type TypeOf(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return RowBytes::Type::Integer;
    case SQLITE_FLOAT:
        return RowBytes::Type::Float;
    case SQLITE_TEXT:
        return RowBytes::Type::Text;
    case SQLITE_BLOB:
        return RowBytes::Type::Blob;
    default:
        return RowBytes::Type::Null;
    }
}

// Reads what the fast readers use: integers as they are, texts as their
// UTF-8 bytes; other values only by their type.
void ReadColumn(sqlite3_stmt* statement, int index, RowBytes::Column* column)
{
    // The type is set for each value, but integer, bytes and size only for their own types. A row
    // used again keeps the older contents there, so look at type first.
    column->type = TypeOf(sqlite3_column_type(statement, index));
    if (column->type == RowBytes::Type::Integer) {
        column->integer = sqlite3_column_int64(statement, index);
    } else if (column->type == RowBytes::Type::Text) {
        // The text is asked for before its size: this call may convert the value to UTF-8, and the
        // size must be that of the converted bytes.
        column->bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
        column->size = sqlite3_column_bytes(statement, index);
    }
}

} // namespace

RowBytesReader::RowBytesReader(QSqlDatabase& db, StoreTable table)
    : handle(SqliteHandle(db))
    , table(table)
{
}

RowBytesReader::~RowBytesReader()
{
    sqlite3_finalize(statement);
}

bool RowBytesReader::Select(const QString& condition, const QVariantList& values)
{
    // Finalizing null does nothing, so the first Select and one after a finished run need no
    // check.
    sqlite3_finalize(statement);
    statement = nullptr;
    error = QSqlError();
    if (!handle) {
        error = QSqlError(
            QString(), QStringLiteral("no SQLite connection"), QSqlError::ConnectionError);
        return false;
    }
    const QByteArray sql
        = QStringLiteral("SELECT %1 FROM %2 WHERE %3")
              .arg(QLatin1String(table == StoreTable::Stats ? StatsColumns : ItemColumns),
                  TableName(table), condition)
              .toUtf8();
    const int prepared
        = sqlite3_prepare_v2(handle, sql.constData(), sql.size(), &statement, nullptr);
    if (prepared != SQLITE_OK) {
        Fail(prepared, ExecuteFailure);
        return false;
    }
    return Bind(values);
}

bool RowBytesReader::Bind(const QVariantList& values)
{
    // SQLite counts parameters from 1, so values.at(0) goes to the first question mark.
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& value = values.at(i);
        int bound = SQLITE_OK;
        // As Qt's driver binds them: a null text is NULL.
        if (value.isNull()) {
            bound = sqlite3_bind_null(statement, i + 1);
        } else if (value.userType() == QMetaType::QString) {
            const QByteArray text = value.toString().toUtf8();
            // The UTF-8 copy dies at the end of this branch, so SQLite is told to make its own.
            bound = sqlite3_bind_text(
                statement, i + 1, text.constData(), text.size(), SQLITE_TRANSIENT);
        } else if (value.userType() == QMetaType::QByteArray) {
            // A key's bytes, for CAST(? AS TEXT).
            const QByteArray bytes = value.toByteArray();
            bound = sqlite3_bind_blob(
                statement, i + 1, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
        } else {
            bound = sqlite3_bind_int64(statement, i + 1, value.toLongLong());
        }
        if (bound != SQLITE_OK) {
            Fail(bound, ExecuteFailure);
            return false;
        }
    }
    return true;
}

bool RowBytesReader::Next(RowBytes& row)
{
    if (!statement)
        return false;
    const int stepped = sqlite3_step(statement);
    if (stepped != SQLITE_ROW) {
        if (stepped != SQLITE_DONE)
            Fail(stepped, QStringLiteral("Unable to fetch row"));
        // Ends the statement's read as soon as the rows run out, not when the reader dies. The
        // null pointer makes further calls return false instead of starting the query over.
        sqlite3_finalize(statement);
        statement = nullptr;
        return false;
    }
    row.rowid = sqlite3_column_int64(statement, 0);
    ReadColumn(statement, 1, &row.time);
    ReadColumn(statement, 2, &row.prjName);
    if (table == StoreTable::Stats) {
        ReadColumn(statement, 3, &row.total);
        ReadColumn(statement, 4, &row.ng);
        ReadColumn(statement, 5, &row.ok);
        ReadColumn(statement, 6, &row.text);
    } else {
        // Index 3 is detectItem here, while for TBL_STATS it is pageTotalCount.
        ReadColumn(statement, 3, &row.text);
    }
    return true;
}

// Worded as Qt's driver words its errors, so the log reads the same.
void RowBytesReader::Fail(int code, const QString& what)
{
    error = QSqlError(what, QString::fromUtf8(sqlite3_errmsg(handle)), QSqlError::StatementError,
        QString::number(code));
}

} // namespace kestro
