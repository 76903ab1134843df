#pragma once

class QSqlError;

namespace kestro {

// What SQLite's primary result code in a failed statement says about the file.
namespace SqliteCodes {

// SQLite opens a file it may not write read-only and keeps it so, however
// its mode changes later.
bool ReadOnly(const QSqlError& error);
// Another connection holds the lock: worth trying again soon.
bool Locked(const QSqlError& error);
// A lock, or a statement cut short by a closing store: the file says nothing.
bool Passing(const QSqlError& error);

} // namespace SqliteCodes

} // namespace kestro
