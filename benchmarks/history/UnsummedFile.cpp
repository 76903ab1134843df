#include "UnsummedFile.h"

#include "HistoryFileGenerator.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

using kestro::HistoryFileGenerator;

namespace {

const QString FileName = QStringLiteral("KestroData.db");

} // namespace

UnsummedFile::~UnsummedFile()
{
    // QDir takes an empty path as the current directory, so an object that was never used must not
    // get as far as the removal.
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

QString UnsummedFile::DbPath() const
{
    return QDir(folder).filePath(FileName);
}

QString UnsummedFile::CopyOf(const QString& sourceFolder, const QString& scratch)
{
    folder = scratch;
    // Everything already in the scratch folder is deleted, so it must hold nothing worth keeping.
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create %1").arg(folder);
    // SQLite's online backup: a consistent copy even while a store has the
    // source open and checkpoints its WAL file into it.
    const QByteArray from = QFile::encodeName(QDir(sourceFolder).filePath(FileName));
    const QByteArray to = QFile::encodeName(DbPath());
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    QString error;
    if (sqlite3_open_v2(from.constData(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        error = QString::fromUtf8(sqlite3_errmsg(source));
    else if (sqlite3_open(to.constData(), &target) != SQLITE_OK)
        error = QString::fromUtf8(sqlite3_errmsg(target));
    else if (sqlite3_exec(target, "PRAGMA journal_mode=OFF;PRAGMA synchronous=OFF", nullptr,
                 nullptr, nullptr)
        != SQLITE_OK)
        error = QString::fromUtf8(sqlite3_errmsg(target));
    if (error.isEmpty()) {
        // A step of -1 copies all pages in one call, and SQLITE_DONE alone means that the copy is
        // complete.
        sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
        const int copied = backup ? sqlite3_backup_step(backup, -1) : SQLITE_ERROR;
        // The backup must be finished before either connection closes. It also leaves a copy error
        // on the target, where the message is read.
        sqlite3_backup_finish(backup);
        if (copied != SQLITE_DONE)
            error = QString::fromUtf8(sqlite3_errmsg(target));
    }
    // Reached on every path from the opens on; closing a handle that is still null does nothing.
    sqlite3_close(target);
    sqlite3_close(source);
    return error.isEmpty() ? DropSums() : error;
}

QString UnsummedFile::Generated(int days, quint64 seed, const QString& scratch)
{
    folder = scratch;
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create %1").arg(folder);
    return HistoryFileGenerator(days, seed).Write(folder);
}

QString UnsummedFile::DropSums() const
{
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(DbPath());
    const int opened = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // The sums' tables, found by name, dropped in one transaction.
    const char* const drop = "SELECT 'DROP TABLE ' || name || ';' FROM sqlite_master "
                             "WHERE type='table' AND name LIKE 'KESTRO\\_SUM\\_%' ESCAPE '\\'";
    QString error;
    // The drops are collected first and run after the select is finalized, because SQLite will not
    // drop tables while a statement is reading. A table KESTRO_SUM_A gives "BEGIN;DROP TABLE
    // KESTRO_SUM_A;COMMIT;", and no match leaves an empty transaction, which succeeds.
    QByteArray statements = "BEGIN;";
    sqlite3_stmt* select = nullptr;
    if (opened != SQLITE_OK || sqlite3_prepare_v2(db, drop, -1, &select, nullptr) != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        while (sqlite3_step(select) == SQLITE_ROW)
            statements += reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
        sqlite3_finalize(select);
        statements += "COMMIT;";
        char* message = nullptr;
        if (sqlite3_exec(db, statements.constData(), nullptr, nullptr, &message) != SQLITE_OK)
            error = QString::fromUtf8(message);
        sqlite3_free(message);
    }
    // If a drop failed, the transaction is still open and closing rolls it back, so the sums go
    // together or not at all.
    sqlite3_close(db);
    return error;
}
