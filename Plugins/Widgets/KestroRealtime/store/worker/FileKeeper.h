#pragma once

#include "StoreConnection.h"
#include "StoredRow.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSqlError;

namespace kestro {

class BackgroundQuickCheck;

// The file's life on the store thread: the start check that sets an unusable
// file aside, the tables and WAL mode, the file's id that tells another file
// or new sums apart, and the verified record written at every close. A big
// file's quick check runs off the store thread; batches wait for its verdict.
class FileKeeper : public QObject {
    Q_OBJECT

public:
    FileKeeper(StoreConnection& connection, QObject* parent);
    ~FileKeeper() override;

    // Whether the sums are used; without them no close vouches for them.
    void SetHourlySums(bool use);
    // Whether every hour is still to be verified again, asked at every close.
    void SetVerifying(std::function<bool()> verifying);

    // Sets an unusable file aside, gives the file the tables it lacks and
    // notes its id. A vouched file (as a store's clean close left it) gets
    // no quick check.
    void Prepare(bool vouched);
    // The quick check still runs off the store thread: no batch goes in yet.
    bool Checking() const;
    // A closing store interrupts the quick check still running; the next
    // start checks again.
    void StopCheck();
    void UseWal();
    // Before a write or a find: the tables a locked start could not look
    // for, and whether the file or its sums changed since.
    void NoteFile();
    // Sets a file that refuses the store's rows aside and prepares a fresh
    // one; false when it could not.
    bool SetAsideRefusing(StoreTable table, const QSqlError& error);
    // Says beside the file whether the sums were verified at this close.
    void NoteClosed(const QByteArray& closedState);

signals:
    // The file was kept aside under this path and a fresh one begun.
    void Signal_FileSetAside(QString asidePath);
    // Another file or new sums: what was known of the old ones is checked again.
    void Signal_FileChanged();
    // The quick check run off the store thread found the file whole, or set
    // it aside: the batches that waited for it go in.
    void Signal_FileChecked();

private:
    enum class Tables { Present, Missing, Unknown };

    // The log of other programs' changes, where one dropped it and left its
    // triggers, before the start check's trial row meets them.
    void RepairLog();
    // Sets an unusable file aside; an interrupted check is run again next start.
    void CheckFile(bool vouched);
    void StartQuickCheck();
    void QuickCheckDone(const QString& problem);
    // Sets the file aside and prepares a fresh one; false when it could not be renamed.
    bool Renew(const QString& reason);
    void LogInterrupted() const;
    // Gives the file the tables it lacks, or leaves that to a later operation.
    void PrepareTables();
    // Unknown while the file is locked or still being copied over.
    Tables TablesMissing();
    void InitTable();

    StoreConnection& connection;
    std::function<bool()> verifying;
    bool useSums = true;
    qint64 fileId = 0;
    bool tablesPending = false;
    std::unique_ptr<BackgroundQuickCheck> quickCheck;
    // No quick check has passed the file since it was found unvouched: no
    // close vouches for it, so the next start checks it.
    bool unchecked = false;
};

} // namespace kestro
