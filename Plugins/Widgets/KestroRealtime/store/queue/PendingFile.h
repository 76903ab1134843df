#pragma once

#include "FileCalls.h"
#include "PendingBatch.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>

namespace kestro {

// One side file beside the database: one JSON line per batch with its table,
// key, model and payload, 64-bit counts. The store that holds a side file
// keeps an exclusive lock on it as long as it lives, so no other store reads,
// writes or removes it meanwhile; a store that ended, however it ended, left
// the lock behind and the next store takes the file over.
class PendingFile {
public:
    enum class Taken { Yes, HeldByAnother, Gone, Failed };

    PendingFile(QString path, std::shared_ptr<FileCalls> calls);
    // Lets go of the file and its lock; the file stays.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const QString& Path() const { return path; }
    // The errno of the last call that failed.
    int LastErrno() const { return lastErrno; }
    // Creates the file, which must not exist yet, holds it and makes its
    // folder entry durable.
    bool Create(QString* error);
    // Holds an existing file unless a living store holds it.
    Taken TakeOver(QString* error);
    // Every batch of the file in line order, marked as replayed, and the
    // lines that hold none (another version's, one cut short by a crash).
    bool Read(QVector<PendingBatch>* batches, QVector<QByteArray>* unreadable, QString* error);
    // Every line of the file that is not blank, as it stands.
    bool ReadLines(QVector<QByteArray>* lines, QString* error);
    // What this store's appends wrote and synced, without what a failed
    // append left; false when that could not be cut off.
    bool ReadWritten(QByteArray* bytes, QString* error);
    // Writes the batches after what the file holds and syncs the file.
    bool Append(const QVector<PendingBatch>& batches, QString* error);
    bool AppendBytes(const QByteArray& lines, QString* error);
    // Replaces what this store wrote by these lines, synced.
    bool Rewrite(const QByteArray& lines, QString* error);
    // Cuts off what a failed append left.
    void CutTorn();
    // Removes the file and makes the removal durable; the file stays held
    // when it could not be removed.
    bool Remove();
    bool Held() const { return fd >= 0; }

    static QByteArray Lines(const QVector<PendingBatch>& batches);
    static QByteArray Line(const PendingBatch& batch);
    static bool Parse(const QByteArray& line, PendingBatch* batch);

private:
    // The whole file as it stands.
    bool ReadAll(QByteArray* bytes, QString* error);
    void Release();
    QString Error();

    QString path;
    std::shared_ptr<FileCalls> calls;
    int fd = -1;
    // A failed append may have left lines, or half a line, after what was
    // written: cut off before the next, or else it starts a new line.
    bool torn = false;
    // The bytes this store's appends wrote and synced.
    qint64 written = 0;
    // False once a failed append left bytes that could not be cut off.
    bool exact = true;
    int lastErrno = 0;
};

} // namespace kestro
