#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;

namespace kestro {

// Tells whether a connection other than the store's own may have committed
// to the file since the store last looked. While the connection is open,
// SQLite's data_version says so (the store's own commits leave it alone);
// across a close, the file and its WAL file must lie exactly as the store's
// close left them: any writer changes one of them (a commit goes to the WAL
// file, a checkpoint to the file itself), and a file put in its place has
// another inode.
class OutsideCommits {
public:
    // The connection was opened on the file at path.
    void Opened(sqlite3* connection, const QString& path);
    // Before the connection closes; after it closed.
    void Closing(sqlite3* connection);
    void Closed(const QString& path);
    // Whether another connection may have committed since the last call; the
    // first call after the store started says yes.
    bool Take(sqlite3* connection);
    // The state of the file and its WAL file a close left, empty while open
    // or when the close found a change not yet taken.
    QByteArray ClosedState() const { return pending ? QByteArray() : closedState; }

    // Another close left the file in this state (a verified record made
    // by the last store on it): the first open compares the file with it.
    void Seed(const QByteArray& state);

    // Device, inode, size, modification and change time of the file and of
    // its WAL file, with the WAL header (its salts change when it starts
    // anew); a WAL file without a frame counts as none. The change time is
    // there because no edit can set it back.
    static QByteArray FileState(const QString& path);

private:
    static qint64 DataVersion(sqlite3* connection);
    void Look(sqlite3* connection);

    bool pending = true;
    qint64 dataVersion = -1;
    QByteArray closedState;
};

} // namespace kestro
