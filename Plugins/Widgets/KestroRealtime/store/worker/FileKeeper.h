#pragma once

#include "StoreConnection.h"
#include "StoredRow.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QSqlError;

namespace kestro {

// The file's life on the store thread: the start check that sets an unusable
// file aside, the tables and WAL mode, the file's id that tells another file
// or new sums apart, and the verified record written at every close.
class FileKeeper : public QObject {
    Q_OBJECT

public:
    FileKeeper(StoreConnection& connection, QObject* parent);

    // Whether the sums are used; without them no close vouches for them.
    void SetHourlySums(bool use);
    // Whether every hour is still to be verified again, asked at every close.
    void SetVerifying(std::function<bool()> verifying);

    // Sets an unusable file aside, gives the file the tables it lacks and
    // notes its id.
    void Prepare();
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

private:
    enum class Tables { Present, Missing, Unknown };

    // Sets an unusable file aside; an interrupted check is run again next start.
    void CheckFile();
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
};

} // namespace kestro
