#pragma once

#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// One statement over a time range of the stored rows on its own read-only
// sqlite3 connection, for the raw floors.
class RawStatement {
public:
    // Opens the file and prepares sql with the bounds as ?1 and ?2 and, when
    // it is not empty, the model as ?3. False with error() set on failure.
    bool Prepare(const std::string& path, const char* sql, const std::string& start,
        const std::string& end, const std::string& model);
    // The next row; false at the end and on failure, which sets error().
    bool Step();
    sqlite3_stmt* get() const { return statement.get(); }
    const std::string& error() const { return failure; }

private:
    struct DbCloser {
        void operator()(sqlite3* db) const;
    };
    struct StatementFinalizer {
        void operator()(sqlite3_stmt* statement) const;
    };

    std::unique_ptr<sqlite3, DbCloser> db;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement;
    std::string failure;
};
