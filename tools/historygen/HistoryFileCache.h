#pragma once

#include "HistoryFileGenerator.h"

#include <QString>
#include <QtGlobal>

namespace kestro {

// Keeps generated history files between runs, one folder per days, seed and
// generator version. A folder's file is used in place, so whatever a store
// adds to it stays for the next run; a new generator version rebuilds it.
class HistoryFileCache {
public:
    // KESTRO_BENCH_CACHE, else the user's cache folder + "/kestro-bench".
    static QString DefaultRoot();
    static QString EntryName(int days, quint64 seed, int version);

    explicit HistoryFileCache(
        QString root = DefaultRoot(), int version = HistoryFileGenerator::Version);

    // The folder holding the file, generated when missing, or empty with the
    // reason in *error. Entries of other versions for these days and seed go.
    QString Ensure(int days, quint64 seed, QString* error) const;

private:
    void RemoveOtherVersions(int days, quint64 seed) const;

    QString root;
    int version;
};

} // namespace kestro
