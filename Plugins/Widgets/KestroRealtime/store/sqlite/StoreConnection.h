#pragma once

#include "FileStamp.h"
#include "OutsideCommits.h"
#include "StopToken.h"

#include <QSqlDatabase>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

struct sqlite3;

namespace kestro {

// The worker's SQLite connection. It is registered on the thread that first
// uses it, the store thread, because Qt allows a connection only there. Each
// operation opens it; it stays open between operations as long as the file
// at the path is the one it holds open (by its descriptor), since closing a
// WAL database checkpoints and syncs it every time. A file moved or copied
// over the path, or removed, is opened anew, without writing the old file's
// WAL into it; one still being copied is not opened until whole. Every commit
// is checkpointed at once, so the WAL stays small however busy the store is.
// A locked file is waited for at most DefaultBusyTimeoutMs (a step that writes
// WriteBusyTimeoutMs), or less once the
// stop token expires; a statement still running at that deadline is
// interrupted.
class StoreConnection {
public:
    static constexpr int DefaultBusyTimeoutMs = 5000;
    // What a write, its first attempt too, and every other step that takes
    // the write lock and is tried again later (upkeep, pruning, the plant
    // position, a clear, the start on an existing file) waits at most
    // (ShortBusyWait): the store thread never sits behind another program's
    // lock while batches flushed meanwhile wait in memory. Finds, which a WAL
    // file's writers never block, and the set-up of a new file keep the full
    // wait.
    static constexpr int WriteBusyTimeoutMs = 100;
    static constexpr int IdleCloseMs = 1000;

    // The idle timer is a child of owner and runs on its thread.
    StoreConnection(QString path, QObject* owner);
    ~StoreConnection();
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    void SetStopToken(std::shared_ptr<const StopToken> token);
    // How long an operation waits for another program's lock; a seam for tests.
    void SetBusyTimeout(int ms) { busyTimeoutMs = ms; }
    int BusyTimeout() const { return busyTimeoutMs; }
    // Called once a statement finds the file locked, before its first sleep:
    // what waits only in memory is put on disk before the wait begins.
    void SetBusyStartHandler(std::function<void()> handler) { busyStart = std::move(handler); }
    // How long an idle connection stays open; a seam for tests.
    void SetIdleClose(int ms) { idleTimer->setInterval(ms); }
    const StopToken* Stop() const { return stop.get(); }

    const QString& Path() const { return path; }
    // Registers the connection on the calling thread on first use.
    QSqlDatabase& Database();
    // Opens the file; on failure logs the text with "{0}" or "%1" replaced by
    // the driver's error.
    bool Open(QString failure);
    bool OpenQuietly();
    // Closes the file, e.g. before it is renamed.
    void Close();
    // Whether another connection may have committed to the file since the
    // last call (OutsideCommits); call with the connection open.
    bool TakeOutsideCommit();
    // Before the first open: the file was left in this state by a store's
    // close, so only a change since then counts as another's commit.
    void SeedClosedState(const QByteArray& state);
    // Called after every close with the state the close left the file in,
    // empty when another connection committed since the last look.
    void SetClosedHandler(std::function<void(const QByteArray& closedState)> handler);
    // Runs work on the open connection with its statements cut short as soon
    // as a stop is requested, not at the deadline: for the file check, which
    // a closing store has no use for and whose page walk SQLite's progress
    // handler never reaches. False when a stop was requested.
    bool RunUntilStopRequested(const std::function<void()>& work);
    // Another file now lies at the path than the one the connection holds
    // open, or this one was rewritten from outside SQLite (copied over) since
    // the connection last looked.
    bool Replaced() const;
    // Whether a file was moved or copied over the path since the last call.
    bool TakeReplaced();
    // Whether the file at the path may be opened: not a copy still in
    // progress. Logs once what shows the copy, until the file is whole again.
    bool Whole();
    // What the last look saw of a copy in progress; empty once whole.
    const QString& CopyInProgress() const { return partialProblem; }

private:
    static int OnBusy(void* connection, int attempts);
    static int StopExpired(void* connection);
    static int StopRequested(void* connection);
    void InstallHandlers();
    // Whether the path names another file than the one held open; file is
    // what lies at the path.
    bool MovedOver(const FileStamp& file) const;
    // The file held open, through its descriptor where the VFS gives it.
    FileStamp HeldFile() const;
    void NoteOpened();
    // Whether the open connection may go on: its file is at the path and whole.
    bool KeepOpen();
    // The file at the path is the one held open, smaller than last seen.
    bool Truncated() const;
    // Remembers the file, its WAL and index as they are now, after the
    // connection's own last change to them.
    void NoteFiles();
    // Closes without checkpointing: the WAL is the old file's, not the new one's.
    void CloseReplaced();
    void PrepareJournal();
    void InstallCommitHook();
    static int OnCommit(void* connection, sqlite3* handle, const char* name, int frames);
    void CheckpointAfterCommit(sqlite3* handle, const char* name);

    QString path;
    QString name;
    QSqlDatabase db;
    std::shared_ptr<const StopToken> stop;
    qint64 busySince = 0;
    int busyTimeoutMs = DefaultBusyTimeoutMs;
    FileStamp fileSeen;
    FileStamp walSeen;
    FileStamp shmSeen;
    QString journalProblem;
    QString partialProblem;
    // The file last opened, kept across closes: one moved over the path
    // meanwhile is another.
    FileStamp opened;
    bool replaced = false;
    // A commit or a look met a copy in progress: the WAL and index beside
    // the file are the old content's.
    bool copySeen = false;
    QTimer* idleTimer;
    OutsideCommits outside;
    std::function<void(const QByteArray&)> closedHandler;
    std::function<void()> busyStart;
};

} // namespace kestro
