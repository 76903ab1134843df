#pragma once

#include <QByteArray>
#include <QString>

namespace kestro {

// A record beside the file ("KestroData.verified" beside "KestroData.db") of
// the state in which a store's last close left the file, written only when
// every hour's sums had been verified against its rows and no other
// connection had committed since.
// While the file and its WAL file still lie exactly so, nothing has changed
// the rows nor the sums, and a reader may trust the sums; any write since
// (a store's or another program's) changes that state.
namespace VerifiedRecord {
QString PathFor(const QString& dbPath);
// Writes the record for the given closed state; an empty state removes it.
void Write(const QString& dbPath, const QByteArray& closedState);
// The file lies as the record says.
bool Vouches(const QString& dbPath);
// The state the record vouches for while the file still lies so; empty otherwise.
QByteArray VouchedState(const QString& dbPath);
} // namespace VerifiedRecord

} // namespace kestro
