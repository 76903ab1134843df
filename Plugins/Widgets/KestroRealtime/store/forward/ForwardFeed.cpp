#include "ForwardFeed.h"

#include "ForwardRows.h"
#include "PlantForwarder.h"
#include "ShortBusyWait.h"
#include "StoreConnection.h"
#include "StoreSql.h"
#include "StoredRowReader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <limits>

namespace kestro {

namespace {

// Atomic because the count goes up on the thread that starts a forwarder and down on the forwarder
// thread as it finishes.
std::atomic<int> runningThreads { 0 };

void RegisterTypes()
{
    qRegisterMetaType<ForwardChunk>("kestro::ForwardChunk");
    qRegisterMetaType<ForwardReport>("kestro::ForwardReport");
}

void LogSetAside(const ForwardRejected& row)
{
    qCritical().noquote() << QStringLiteral(
        "%1 %2（型号%3）未能上传到服务器：%4。已记入本机%5，不再上传。")
                                 .arg(TableName(row.table), row.key, row.prjName, row.reason,
                                     ForwardState::AsideTable);
}

} // namespace

ForwardFeed::ForwardFeed(StoreConnection& connection, QObject* parent)
    : QObject(parent)
    , connection(connection)
    , backlogTimer(this)
    , pumpTimer(this)
{
    RegisterTypes();
    backlogTimer.setSingleShot(true);
    connect(&backlogTimer, &QTimer::timeout, this, &ForwardFeed::ReportBacklog);
    pumpTimer.setSingleShot(true);
    pumpTimer.setInterval(PumpRetryMs);
    connect(&pumpTimer, &QTimer::timeout, this, &ForwardFeed::Pump);
}

ForwardFeed::~ForwardFeed()
{
    StopThread();
}

int ForwardFeed::RunningThreads()
{
    return runningThreads.load();
}

void ForwardFeed::Configure(const QString& newAddress, const QString& newLine)
{
    if (newAddress == address && newLine == line)
        return;
    address = newAddress;
    line = newLine;
    if (address.isEmpty()) {
        StopThread();
        lastError.clear();
        ReportBacklog();
        return;
    }
    // The new settings are queued to the forwarder before Pump emits a chunk, so chunks read from
    // here on meet the new address and line.
    StartThread();
    QMetaObject::invokeMethod(
        forwarder, [f = forwarder, newAddress, newLine] { f->Configure(newAddress, newLine); },
        Qt::QueuedConnection);
    Pump();
}

qint64 ForwardFeed::HeldAbove(StoreTable table) const
{
    if (address.isEmpty())
        return std::numeric_limits<qint64>::max();
    // Before the positions are read nothing is known to be shipped, so 0 holds every row in the
    // file.
    if (!loaded)
        return 0;
    return table == StoreTable::Stats ? committed.stats : committed.items;
}

void ForwardFeed::SetRetryInterval(int ms)
{
    // Kept for a forwarder made later by StartThread; one already running lives on another thread
    // and gets the value by a queued call.
    retryMs = ms;
    if (forwarder)
        QMetaObject::invokeMethod(
            forwarder, [f = forwarder, ms] { f->SetRetryInterval(ms); }, Qt::QueuedConnection);
}

void ForwardFeed::StartThread()
{
    if (thread)
        return;
    thread = new QThread;
    thread->setObjectName(QStringLiteral("KestroPlant"));
    forwarder = new PlantForwarder;
    forwarder->moveToThread(thread);
    // A direct call will do here, as the thread has not started and nothing else uses the
    // forwarder yet.
    if (retryMs > 0)
        forwarder->SetRetryInterval(retryMs);
    connect(thread, &QThread::finished, forwarder, &QObject::deleteLater);
    // Direct, so the count drops on the finishing thread itself; a queued call would not run while
    // StopThread blocks this thread in wait.
    connect(
        thread, &QThread::finished, thread, [] { --runningThreads; }, Qt::DirectConnection);
    connect(this, &ForwardFeed::ShipChunk, forwarder, &PlantForwarder::Ship);
    connect(forwarder, &PlantForwarder::Committed, this, &ForwardFeed::Committed);
    connect(forwarder, &PlantForwarder::StateChanged, this, &ForwardFeed::StateChanged);
    ++runningThreads;
    thread->start();
}

// Chunks still out are not waited for: the file keeps their rows, and the
// next start sends them again, which the server counts once.
void ForwardFeed::StopThread()
{
    if (!thread)
        return;
    // A report already queued may still arrive after this; Committed drops it because inFlight is
    // emptied below.
    disconnect(forwarder, nullptr, this, nullptr);
    disconnect(this, &ForwardFeed::ShipChunk, forwarder, nullptr);
    thread->quit();
    if (thread->wait(CloseWaitMs)) {
        delete thread;
    } else {
        // Deleted once its call returns, by the thread of the application.
        if (QCoreApplication* app = QCoreApplication::instance())
            thread->moveToThread(app->thread());
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    }
    thread = nullptr;
    forwarder = nullptr;
    inFlight.clear();
    // With committed.stats at 256 and sent.stats at 768, the next start reads again from rowid
    // 257. Clears not yet recorded are offered again too, as sentClearSeq returns to 0.
    sent = committed;
    sentClearSeq = 0;
}

void ForwardFeed::Shutdown()
{
    backlogTimer.stop();
    pumpTimer.stop();
    StopThread();
}

void ForwardFeed::Reload()
{
    // The positions stay stale until Load reads the new file. What was still to be recorded
    // belongs to the old file and is dropped. Chunk ids keep counting up, so a late report for an
    // old chunk matches no new one.
    loaded = false;
    inFlight.clear();
    unrecorded = false;
    unrecordedRejected.clear();
    unrecordedClears.clear();
}

bool ForwardFeed::Load()
{
    if (loaded)
        return true;
    // The forward tables are created on first use. Pump gets here only with an address set, so a
    // file that never forwards does not get them.
    QSqlDatabase& db = connection.Database();
    if ((!ForwardState::Present(db) && !ForwardState::Create(db))
        || !ForwardState::Read(db, &committed))
        return false;
    sent = committed;
    sentClearSeq = 0;
    loaded = true;
    return true;
}

void ForwardFeed::Pump()
{
    if (address.isEmpty())
        return;
    // What a lock kept out now is done at the next pump, due in a second at
    // the latest.
    const ShortBusyWait shortWait(connection);
    readFailed = false;
    if (!connection.OpenQuietly() || !Load()) {
        pumpTimer.start();
        return;
    }
    if (unrecorded)
        RecordPending();
    ClampToLastRows();
    bool read = false;
    while (inFlight.size() < size_t(MaxInFlight)) {
        ForwardChunk chunk;
        InFlight flight;
        if (!ReadChunk(&chunk, &flight))
            break;
        read = true;
        inFlight.push_back(flight);
        emit ShipChunk(chunk);
    }
    // A backlog that begins is shown at once, so "nothing waits" is never
    // a stale answer; its changes after that come at most once a second.
    if (read && reportedBatches == 0)
        ReportBacklog();
    else
        ReportBacklogSoon();
    if (unrecorded || readFailed)
        pumpTimer.start();
}

// Rows deleted at the top of a table (by another program) would let new
// rows reuse rowids below the positions.
bool ForwardFeed::ClampToLastRows()
{
    ForwardState::Positions last;
    if (!ForwardState::LastRowids(connection.Database(), &last))
        return false;
    // If committed.stats is 500 and the last rowid is now 480, new rows may take 481 to 500 and
    // would be skipped; lowering to 480 makes them readable.
    if (committed.stats <= last.stats && committed.items <= last.items && sent.stats <= last.stats
        && sent.items <= last.items)
        return true;
    LowerTo(last);
    unrecorded = true;
    return RecordPending();
}

void ForwardFeed::LowerTo(const ForwardState::Positions& limit)
{
    const auto lower = [&limit](ForwardState::Positions& positions) {
        positions.stats = std::min(positions.stats, limit.stats);
        positions.items = std::min(positions.items, limit.items);
    };
    lower(committed);
    lower(sent);
    // Chunks still out are lowered too, or their later commit would lift committed above the limit
    // again.
    for (InFlight& flight : inFlight)
        lower(flight.to);
}

bool ForwardFeed::ReadChunk(ForwardChunk* chunk, InFlight* flight)
{
    std::optional<ForwardState::Clear> clear;
    constexpr qint64 All = std::numeric_limits<qint64>::max();
    if (!ForwardState::NextClear(connection.Database(), sentClearSeq, &clear)
        || !ReadTable(StoreTable::Stats, clear ? clear->after.stats : All, chunk, flight)
        || !ReadTable(StoreTable::Items, clear ? clear->after.items : All, chunk, flight)) {
        readFailed = true;
        return false;
    }
    const bool rows = chunk->statsTo > sent.stats || chunk->itemsTo > sent.items;
    if (!rows && !clear)
        return false;
    if (!rows) {
        chunk->clear = clear->clear;
        sentClearSeq = clear->clear.seq;
    }
    sent = { std::max(sent.stats, chunk->statsTo), std::max(sent.items, chunk->itemsTo) };
    chunk->statsTo = sent.stats;
    chunk->itemsTo = sent.items;
    chunk->id = nextChunk++;
    flight->id = chunk->id;
    flight->to = sent;
    flight->clearSeq = chunk->clear.seq;
    return true;
}

bool ForwardFeed::ReadTable(StoreTable table, qint64 upTo, ForwardChunk* chunk, InFlight* flight)
{
    const qint64 after = table == StoreTable::Stats ? sent.stats : sent.items;
    qint64& to = table == StoreTable::Stats ? chunk->statsTo : chunk->itemsTo;
    to = after;
    if (upTo <= after)
        return true;
    StoredRowReader reader(connection.Database(), table);
    // The limit holds per table, so one chunk carries up to 512 rows.
    if (!reader.Select(QStringLiteral("rowid>? AND rowid<=? ORDER BY rowid LIMIT ?"),
            { after, upTo, ChunkRows }))
        return false;
    StoredRow row;
    while (reader.Next(row)) {
        // The position also passes a row that cannot be sent, so one bad row does not block those
        // behind it. Its refusal waits in flight->local until the chunk is committed.
        to = row.rowid;
        QString reason;
        if (std::optional<ForwardBatch> batch = ForwardRows::From(table, row, &reason))
            chunk->rows.append(*batch);
        else
            flight->local.append({ table, row.rowid, row.time, row.prjName.toString(), reason });
    }
    return true;
}

bool ForwardFeed::NoteClear(QSqlDatabase& db, const QString& prj)
{
    if (!ForwardState::Present(db))
        return true;
    ForwardState::Positions after;
    if (!ForwardState::NoteClear(db, prj, &after))
        return false;
    // Lowering only ever sends rows again, which the server counts once.
    LowerTo(after);
    return true;
}

void ForwardFeed::Committed(ForwardReport report)
{
    // Only the oldest chunk out can be confirmed, which keeps committed moving in reading order. A
    // report left over from before a stop or Reload is ignored.
    if (inFlight.empty() || inFlight.front().id != report.chunk)
        return;
    const InFlight flight = inFlight.front();
    inFlight.pop_front();
    committed = flight.to;
    for (const ForwardRejected& row : flight.local + report.rejected) {
        LogSetAside(row);
        unrecordedRejected.append(row);
    }
    if (flight.clearSeq != 0)
        unrecordedClears.append(flight.clearSeq);
    unrecorded = true;
    // Pump records it first; a forwarder is only connected while shipping is on.
    Pump();
}

bool ForwardFeed::RecordPending()
{
    // Positions, refusals and clears are handed over together, and the lists are emptied only on
    // success. After a failure later reports add to them, and one write then covers all.
    if (!ForwardState::Record(
            connection.Database(), committed, unrecordedRejected, unrecordedClears))
        return false;
    unrecorded = false;
    unrecordedRejected.clear();
    unrecordedClears.clear();
    return true;
}

void ForwardFeed::StateChanged(QString error)
{
    lastError = error;
    ReportBacklog();
}

void ForwardFeed::ReportBacklogSoon()
{
    // A running timer is not restarted, or steady pumping would put the report off again and
    // again.
    if (backlogTimer.isActive())
        return;
    const qint64 since = sinceBacklog.isValid() ? sinceBacklog.elapsed() : BacklogRefreshMs;
    // A report 300 ms ago gives a wait of 700 ms; one 1500 ms ago, or none yet, gives 0.
    backlogTimer.start(int(std::max<qint64>(0, BacklogRefreshMs - since)));
}

void ForwardFeed::ReportBacklog()
{
    backlogTimer.stop();
    sinceBacklog.start();
    int batches = 0;
    QString oldest;
    if (!address.isEmpty() && loaded && connection.OpenQuietly()) {
        QSqlQuery query(connection.Database());
        // Counted from committed, not sent, so rows in chunks still out are included.
        const bool read = StoreSql::Exec(query,
            QStringLiteral("SELECT (SELECT count(*) FROM TBL_STATS WHERE rowid>?)+"
                           "(SELECT count(*) FROM TBL_ITEM WHERE rowid>?),"
                           "(SELECT time FROM TBL_STATS WHERE rowid>? ORDER BY rowid LIMIT 1),"
                           "(SELECT time FROM TBL_ITEM WHERE rowid>? ORDER BY rowid LIMIT 1)"),
            { committed.stats, committed.items, committed.stats, committed.items });
        if (read && query.next()) {
            batches = query.value(0).toInt();
            const QString stats = query.value(1).toString();
            const QString items = query.value(2).toString();
            // The keys start with the year and have fixed widths, so comparing them as text orders
            // them by time. An empty key means that table has nothing waiting and must not win as
            // the smaller text.
            oldest = stats.isEmpty() || (!items.isEmpty() && items < stats) ? items : stats;
        }
    }
    if (batches == reportedBatches && oldest == reportedOldest && lastError == reportedError)
        return;
    reportedBatches = batches;
    reportedOldest = oldest;
    reportedError = lastError;
    emit Signal_BacklogChanged(batches, oldest, lastError);
}

} // namespace kestro
