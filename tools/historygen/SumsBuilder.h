#pragma once

#include <QString>

namespace kestro {

// Builds a store file's hourly sums by running the store on it until its
// upkeep has folded every row in and checked every hour, so the first find
// on the file reads sums instead of rows.
namespace SumsBuilder {
// Empty on success; else the store's first critical line, which ends the
// wait at once rather than letting the store retry for ever.
QString Build(const QString& dataDir);
} // namespace SumsBuilder

} // namespace kestro
