#pragma once

#include "FileCalls.h"
#include "PendingBatch.h"
#include "SpareFolder.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <map>
#include <memory>

namespace kestro {

class PendingFile;
class WriteQueue;

// The side files of one store. A batch the database did not take goes, at
// its first failed attempt, to a side file of this store's own
// ("KestroData.pending-<process>-<random>"), appended and synced, so neither
// a close nor a kill loses it. At start the store takes over the side files
// of stores that have ended (and "KestroData.pending" of older versions);
// a file is removed only once each of its batches is in the database, and
// never while another store holds it. Lines that hold no batch are kept in
// "KestroData.pending.unreadable-<yyyyMMddhhmmss>". Where the database's
// folder cannot take a side file (unwritable, full), the file moves to the
// database's SpareFolder, which the next start reads too.
class SideJournal {
public:
    static const QString LegacyName;
    // An older version's temporary of LegacyName.
    static const QString LegacyTemporary;

    SideJournal(QString dataDir, std::shared_ptr<FileCalls> calls);
    ~SideJournal();
    SideJournal(const SideJournal&) = delete;
    SideJournal& operator=(const SideJournal&) = delete;

    // A seam for tests; before TakeOver.
    void SetFileCalls(std::shared_ptr<FileCalls> calls);
    // The batches of every side file no living store holds, oldest key
    // first, each marked with its file.
    QVector<PendingBatch> TakeOver();
    // Appends every batch of the queue that is in no side file yet to this
    // store's own, synced; logged when the file cannot take them.
    void Keep(WriteQueue& queue);
    // The batch is in the database: its side file goes once none of its
    // batches waits any more.
    void Committed(const PendingBatch& batch);
    // This store's own side file, or the name it last tried for it.
    QString OwnPath() const;
    // The side files holding these batches.
    QStringList PathsOf(const QVector<PendingBatch>& batches) const;
    // Lets go of every file, which stays for the next store.
    void Release();

private:
    struct Held {
        std::unique_ptr<PendingFile> file;
        int waiting = 0;
        // Lines that could not be set aside keep the whole file.
        bool keep = false;
    };

    QStringList SideFiles() const;
    void TakeOverFile(const QString& path, QVector<PendingBatch>* batches);
    void RemoveLegacyTemporary();
    bool SetAside(const QString& path, const QVector<QByteArray>& lines);
    bool WriteFresh(const QVector<PendingBatch>& fresh, WriteQueue& queue);
    bool AppendOwn(const QVector<PendingBatch>& fresh, QString* error, int* failure);
    bool MoveToSpare(const QVector<PendingBatch>& fresh, WriteQueue& queue, QString* error);
    bool CarryOver(
        int from, int to, const QVector<PendingBatch>& fresh, WriteQueue& queue, QString* error);
    void ReportKeepFailure(const QString& path, const QString& error, const QString& spareError);
    bool CreateOwn(const QString& folder, QString* error, int* failure);
    QString NewOwnPath(const QString& folder) const;
    int Add(std::unique_ptr<PendingFile> file);
    void RemoveIfDone(int id);

    QString dataDir;
    SpareFolder spare;
    std::shared_ptr<FileCalls> calls;
    std::map<int, Held> files;
    int nextId = 1;
    int ownId = 0;
    bool ownInSpare = false;
    QString ownPath;
    bool keepFailed = false;
};

} // namespace kestro
