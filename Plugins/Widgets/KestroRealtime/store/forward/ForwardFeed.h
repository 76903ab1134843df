#pragma once

#include "ForwardChunk.h"
#include "ForwardState.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>

class QSqlDatabase;
class QThread;

namespace kestro {

class StoreConnection;

class PlantForwarder;

// The store thread's side of the store-and-forward: reads the rows not yet
// on the plant server from the local file in bounded chunks, in rowid order
// per table, computes their share of the hourly sums and hands them to the
// forwarder on its own thread; records in the file what the forwarder
// reports committed. A slow or absent server never holds up a local write:
// at most MaxInFlight chunks are out, and nothing is read while they wait.
class ForwardFeed : public QObject {
    Q_OBJECT

public:
    static constexpr int ChunkRows = 256;
    static constexpr int MaxInFlight = 2;
    // How long closing waits for a forwarder in the middle of a call; one
    // still connecting then ends on its own within libpq's connect timeout.
    static constexpr int CloseWaitMs = 300;
    static constexpr int BacklogRefreshMs = 1000;
    // How soon a pump that a lock cut short (the position not recorded, the
    // rows not read) runs again.
    static constexpr int PumpRetryMs = 1000;

    ForwardFeed(StoreConnection& connection, QObject* parent);
    ~ForwardFeed() override;

    // An empty address turns forwarding off; what is not shipped stays in
    // the file. Turned on, the file gets the forward tables.
    void Configure(const QString& address, const QString& line);
    void SetRetryInterval(int ms);
    // Hands over what the forwarder has room for; cheap while it has none.
    void Pump();
    // Inside a clear's transaction, after its deletes: the clear is shipped
    // in order too. Does nothing on a file that never forwarded.
    bool NoteClear(QSqlDatabase& db, const QString& prj);
    // Another file lies at the path: its own positions hold.
    void Reload();
    void Shutdown();
    // No chunk is out: everything read has been reported committed.
    bool Idle() const { return inFlight.empty(); }
    // Rows of the table above this rowid are not on the server yet and must
    // stay in the file; while shipping is off none are held.
    qint64 HeldAbove(StoreTable table) const;

    // Forwarder threads still running, a closed store's included.
    static int RunningThreads();

signals:
    // Rows not yet on the server, the key of the oldest and the server's
    // last error (empty while it takes the rows).
    void Signal_BacklogChanged(int batches, QString oldestKey, QString lastError);
    void ShipChunk(kestro::ForwardChunk chunk);

private:
    struct InFlight {
        qint64 id = 0;
        ForwardState::Positions to;
        qint64 clearSeq = 0;
        QVector<ForwardRejected> local;
    };

    void Committed(kestro::ForwardReport report);
    void StateChanged(QString error);
    bool Load();
    bool ClampToLastRows();
    bool ReadChunk(ForwardChunk* chunk, InFlight* flight);
    bool ReadTable(StoreTable table, qint64 upTo, ForwardChunk* chunk, InFlight* flight);
    bool RecordPending();
    void LowerTo(const ForwardState::Positions& limit);
    void ReportBacklogSoon();
    void ReportBacklog();
    void StartThread();
    void StopThread();

    StoreConnection& connection;
    QString address;
    QString line;
    int retryMs = 0;
    bool loaded = false;
    ForwardState::Positions committed;
    ForwardState::Positions sent;
    qint64 sentClearSeq = 0;
    qint64 nextChunk = 1;
    std::deque<InFlight> inFlight;
    // Committed on the server, not yet in the file (the file refused).
    QVector<ForwardRejected> unrecordedRejected;
    QVector<qint64> unrecordedClears;
    bool unrecorded = false;
    QThread* thread = nullptr;
    PlantForwarder* forwarder = nullptr;
    QString lastError;
    QTimer backlogTimer;
    QTimer pumpTimer;
    bool readFailed = false;
    QElapsedTimer sinceBacklog;
    int reportedBatches = 0;
    QString reportedOldest;
    QString reportedError;
};

} // namespace kestro
