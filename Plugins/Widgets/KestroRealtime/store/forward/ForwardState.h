#pragma once

#include "ForwardChunk.h"

#include <QString>

#include <optional>

class QSqlDatabase;

// The forward position of each table, kept in the local file in tables of
// the store's own and written on the store's connection: every row up to a
// position is on the server or set aside with its reason. The tables exist
// only in a file whose store was once given a server.
class ForwardState {
public:
    struct Positions {
        qint64 stats = 0;
        qint64 items = 0;
    };
    // A clear waiting to be sent, after the rows up to its positions.
    struct Clear {
        ForwardClear clear;
        Positions after;
    };

    static bool Present(QSqlDatabase& db);
    static bool Create(QSqlDatabase& db);
    static bool Read(QSqlDatabase& db, Positions* positions);
    // The first clear after seq, if any.
    static bool NextClear(QSqlDatabase& db, qint64 afterSeq, std::optional<Clear>* clear);
    // Inside the clear's transaction, after its deletes: remembers the clear
    // and lowers each position to the table's last rowid, which a new row
    // would otherwise reuse below it. The positions it leaves are *after.
    static bool NoteClear(QSqlDatabase& db, const QString& prj, Positions* after);
    // One transaction: the positions, the rows set aside and the clear sent.
    static bool Record(QSqlDatabase& db, const Positions& positions,
        const QVector<ForwardRejected>& rejected, const QVector<qint64>& clearsSent);
    // The highest rowid of each table, 0 for an empty one.
    static bool LastRowids(QSqlDatabase& db, Positions* last);

    static const QString PositionTable;
    static const QString ClearTable;
    static const QString AsideTable;
};
