#pragma once

#include "PendingBatch.h"

#include <QString>

class QFile;
#include <QVector>

// The side file beside the database ("KestroData.pending") that keeps the
// batches a closing store could not write: one JSON line per batch with its
// table, key and payload, synced to disk. The next store on the folder writes
// them back in order, then removes the file.
class PendingFile {
public:
    explicit PendingFile(QString path);

    const QString& Path() const { return path; }
    bool Exists() const;
    // Lines that do not hold a batch are logged at critical level and skipped.
    // A file that cannot be read is logged and false returned: it stays for a
    // later start.
    bool Read(QVector<PendingBatch>* batches) const;
    // Replaces the file's content by these batches, atomically and synced.
    bool Replace(const QVector<PendingBatch>& batches) const;
    // Adds these batches after what the file holds, synced: for a file the
    // store could not read, whose lines must stay.
    bool Append(const QVector<PendingBatch>& batches) const;
    bool Remove() const;

private:
    static bool WriteSynced(QFile& file, const QVector<PendingBatch>& batches);

    QString path;
};
