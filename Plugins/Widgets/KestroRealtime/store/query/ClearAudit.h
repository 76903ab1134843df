#pragma once

#include "ClearAuditEntry.h"

#include <QString>

class QSqlQuery;

namespace kestro {

// The record of every clear of a model's history, in a table of the store's
// own. Audit rows are never deleted: not by a clear, not by a rebuild of the
// hourly sums (which drops only the KESTRO_SUM_ tables), nor by any pruning
// of old rows. Every function runs on the query's connection and leaves a
// failing statement's error in the query.
namespace ClearAudit {
// Sets the pieces of the model's TBL_STATS rows, and of its kept sums
// where keptSums says the file has them, in entry; run inside the
// clear's transaction, before those rows are deleted.
bool CountPieces(QSqlQuery& query, const QString& prj, bool keptSums, ClearAuditEntry* entry);
// Adds the entry, creating the table at the first clear of a file; run
// inside the clear's transaction, so a failing clear leaves neither.
bool Append(QSqlQuery& query, const ClearAuditEntry& entry);
// At most limit entries (every one for a negative limit), newest first;
// none on a file that was never cleared by a store that keeps the audit.
bool Recent(QSqlQuery& query, int limit, ClearAuditEntries* entries);
} // namespace ClearAudit

} // namespace kestro
