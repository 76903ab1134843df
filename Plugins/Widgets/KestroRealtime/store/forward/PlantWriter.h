#pragma once

#include "ForwardChunk.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <memory>

class QSqlDatabase;

namespace kestro {

// Writes chunks into the plant server's schema over one open connection:
// each row with ON CONFLICT DO NOTHING and its share of the hourly sums only
// when the row was new, in the same statement, so a chunk sent twice counts
// once. A chunk is one server transaction; rows the server refuses as data
// are left out of it and reported.
class PlantWriter {
public:
    enum class Outcome { Committed, Wait };

    PlantWriter(QSqlDatabase& db, QString line);
    ~PlantWriter();

    // Prepares the statements; false with the error.
    bool Prepare(QSqlError* error);
    // Committed: *rejected lists the rows refused as data. Wait: *error is
    // why nothing was committed (the connection, a privilege, a lock).
    Outcome Write(const ForwardChunk& chunk, QVector<ForwardRejected>* rejected, QSqlError* error);

    // SQLSTATE classes 22 (data), 23 (constraints) and 54 (limits, such as
    // a key too long for an index) are the row's own fault; every other
    // failure is the server's state, which is waited out.
    static bool IsRejection(const QSqlError& error);
    // The server's message on one line with its SQLSTATE, "unique
    // violation ... (23505)", or empty when the server gave none.
    static QString Reason(const QSqlError& error);

private:
    enum class Attempt { Done, Rejected, Failed };
    Attempt Try(const ForwardChunk& chunk, const QVector<ForwardRejected>& skip,
        ForwardRejected* refused, QSqlError* error);
    bool WriteRow(const ForwardBatch& row, QSqlError* error);
    bool WriteClear(const ForwardClear& clear, QSqlError* error);
    void Rollback();

    QSqlDatabase& db;
    QString line;
    std::unique_ptr<QSqlQuery> stats;
    std::unique_ptr<QSqlQuery> items;
    std::unique_ptr<QSqlQuery> clears;
};

} // namespace kestro
