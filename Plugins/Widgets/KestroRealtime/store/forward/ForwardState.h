#pragma once

#include "ForwardChunk.h"

#include <QString>

#include <optional>

class QSqlDatabase;

namespace kestro {

// The forward position of each table, kept in the local file in tables of
// the store's own and written on the store's connection: every row up to a
// position is on the server or set aside with its reason. The tables exist
// only in a file whose store was once given a server.
namespace ForwardState {
struct Positions {
    qint64 stats = 0;
    qint64 items = 0;
};
// A clear waiting to be sent, after the rows up to its positions.
struct Clear {
    ForwardClear clear;
    Positions after;
};

bool Present(QSqlDatabase& db);
bool Create(QSqlDatabase& db);
bool Read(QSqlDatabase& db, Positions* positions);
// The first clear after seq, if any.
bool NextClear(QSqlDatabase& db, qint64 afterSeq, std::optional<Clear>* clear);
// Inside the clear's transaction, after its deletes: remembers the clear
// and lowers each position to the table's last rowid, which a new row
// would otherwise reuse below it. The positions it leaves are *after.
bool NoteClear(QSqlDatabase& db, const QString& prj, Positions* after);
// One transaction: the positions, the rows set aside and the clear sent.
bool Record(QSqlDatabase& db, const Positions& positions, const QVector<ForwardRejected>& rejected,
    const QVector<qint64>& clearsSent);
// The highest rowid of each table, 0 for an empty one.
bool LastRowids(QSqlDatabase& db, Positions* last);

extern const QString PositionTable;
extern const QString ClearTable;
extern const QString AsideTable;
} // namespace ForwardState

} // namespace kestro
