/*
 * Runs one parameterised query on a connection of its own: Prepare opens the file, compiles the
 * text and binds the values, then Step is called until it returns false.
 */
#include "RawStatement.h"

#include <sqlite3.h>

void RawStatement::DbCloser::operator()(sqlite3* db) const
{
    sqlite3_close(db);
}

void RawStatement::StatementFinalizer::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

bool RawStatement::Prepare(const std::string& path, const char* sql, const std::string& start,
    const std::string& end, const std::string& model)
{
    failure.clear();
    // The old statement goes before its connection, since sqlite3_close refuses to close one that
    // still has statements.
    statement.reset();
    sqlite3* rawDb = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &rawDb, SQLITE_OPEN_READONLY, nullptr);
    // SQLite usually hands out a handle even when opening fails, so it is owned before the check
    // and can still supply the message.
    db.reset(rawDb);
    if (opened != SQLITE_OK) {
        failure = sqlite3_errmsg(rawDb);
        return false;
    }
    // A store on the same file may be writing; a plain reader waits like one.
    sqlite3_busy_timeout(db.get(), 5000);
    sqlite3_stmt* rawStatement = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql, -1, &rawStatement, nullptr) != SQLITE_OK) {
        failure = sqlite3_errmsg(db.get());
        return false;
    }
    statement.reset(rawStatement);
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's strings need not outlive this
    // call.
    sqlite3_bind_text(rawStatement, 1, start.data(), int(start.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(rawStatement, 2, end.data(), int(end.size()), SQLITE_TRANSIENT);
    if (!model.empty())
        sqlite3_bind_text(rawStatement, 3, model.data(), int(model.size()), SQLITE_TRANSIENT);
    return true;
}

bool RawStatement::Step()
{
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        failure = sqlite3_errmsg(db.get());
    return rc == SQLITE_ROW;
}
