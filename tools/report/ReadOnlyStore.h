#pragma once

#include "ReportFailure.h"

#include <QString>

#include <functional>

class QSqlDatabase;

namespace kestro {

// Reads a store database without writing to it, nor creating anything beside
// it, so a user who may only read the file can report on it. A WAL file with
// a "-wal" beside it is open in a store (or one that stopped abruptly): it is
// read through SQLite's shared index like any reader, which needs the "-shm"
// or the right to create it. A WAL file without its "-wal" holds every
// committed row itself, and SQLite would create the "-wal" and "-shm" to
// share it: it is read as immutable, without locks, and read again if a
// store changed it meanwhile. A file in rollback-journal mode is read with
// SQLite's file locks.
class ReadOnlyStore {
public:
    // Runs on an open read-only connection; false with the failure set.
    using Reader = std::function<bool(QSqlDatabase& db, ReportFailure* failure)>;

    // Reads of a file that keeps changing under them before giving up.
    static constexpr int Attempts = 3;
    // How long a read waits for a store's lock.
    static constexpr int BusyTimeoutMs = 5000;

    explicit ReadOnlyStore(QString path);

    // Checks that the file is a store database, then runs read on it.
    bool Read(const Reader& read, ReportFailure* failure) const;

private:
    enum class Outcome { Done, Failed, Changed };

    bool CheckFile(ReportFailure* failure) const;
    QString RealPath() const;
    Outcome ReadOnce(const Reader& read, ReportFailure* failure) const;
    bool CheckTables(QSqlDatabase& db, ReportFailure* failure) const;
    bool NotAStore(const QString& reason, ReportFailure* failure) const;
    bool Unreadable(const QString& error, ReportFailure* failure) const;

    QString path;
};

} // namespace kestro
