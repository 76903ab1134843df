#include "CountEdit.h"

#include <sqlite3.h>

#include <utility>

CountEdit::CountEdit(std::string dbPath)
    : dbPath(std::move(dbPath))
{
}

QString CountEdit::Next()
{
    // A row in the middle of the file, so the change lands in an hour that
    // sums stand for, not in the edge hours a find reads anyway.
    const char* const statement = raised
        ? "UPDATE TBL_STATS SET pageTotalCount=pageTotalCount-1000 "
          "WHERE rowid=(SELECT max(rowid)/2 FROM TBL_STATS)"
        : "UPDATE TBL_STATS SET pageTotalCount=pageTotalCount+1000 "
          "WHERE rowid=(SELECT max(rowid)/2 FROM TBL_STATS)";
    sqlite3* db = nullptr;
    QString error;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
        || sqlite3_exec(db, statement, nullptr, nullptr, nullptr) != SQLITE_OK)
        error = QString::fromUtf8(sqlite3_errmsg(db));
    else if (sqlite3_changes(db) != 1)
        error = QStringLiteral("the count to change was not found");
    else
        raised = !raised;
    sqlite3_close(db);
    return error;
}
