#pragma once

#include "FileCalls.h"

#include <QString>

namespace kestro {

// The second place of a database's side files, for when its own folder
// cannot take them (unwritable, full): a folder of the user's writable data
// folder named from the database's path, hashed, so two databases never
// replay each other's batches. "database.txt" in it names the database.
class SpareFolder {
public:
    explicit SpareFolder(const QString& dataDir);

    // Empty when the user has no writable data folder.
    const QString& Path() const { return path; }
    // Its side files are this database's: it exists and names no other.
    bool HoldsOurs() const;
    // Creates the folder and its description, both durable.
    bool Prepare(FileCalls& calls, QString* error) const;

private:
    QString Described() const;
    bool Describe(FileCalls& calls) const;

    QString database;
    QString path;
};

} // namespace kestro
