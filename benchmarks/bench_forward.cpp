// Shipping to the plant server, as the store thread pays for it: the worker
// on this thread with its forwarder on a thread of its own and a real
// PostgreSQL server (SimPlant). PerBatch writes a batch of each table and
// waits until the server has committed them, counting this thread's CPU
// time, beside the same writes without a server; CatchUp ships a day of
// rows (21,600 a table) that waited in the file.
#include "BenchApplication.h"
#include "BenchRunner.h"
#include "HistoryFileGenerator.h"
#include "KestroDatasWork.h"
#include "PlantServerProcess.h"
#include "SyntheticLine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

using kestro::HistoryFileGenerator;
using kestro::SyntheticLine;

namespace {

constexpr quint64 Seed = 3;
// The rows a tiny run catches up on, of the day's 21,600 a table.
constexpr int TinyRows = 900;

// Built on first use and shared by all cases; its destructor stops the server at program exit.
PlantServerProcess& Server()
{
    static PlantServerProcess server;
    return server;
}

bool& Tiny()
{
    static bool tiny = false;
    return tiny;
}

// Counts the calling thread alone, so work of the forwarder's thread and of the server stays out
// of the figure. For example, 2 s and 5 ns give 2000000005.
qint64 ThreadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

using Batch = SyntheticLine::Batch;

// Turns the event loop until the forwarder has reported every chunk.
bool WaitIdle(KestroDatasWork& worker, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    // The worker lives on this thread, so the forwarder's reports reach it only while events are
    // processed here.
    while (!worker.PlantIdle() && waited.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // Asked once more, so work that finished just at the deadline still counts as done.
    return worker.PlantIdle();
}

// Carries the result of PerBatch/NoServer over to PerBatch/Shipped, which subtracts it. It stays 0
// if the first case didn't run, and extra_us then equals store_us.
double& BaselineUs()
{
    static double us = 0;
    return us;
}

void BM_PerBatch(benchmark::State& state, bool ship)
{
    QTemporaryDir dir;
    auto next = std::make_shared<QDateTime>(QDateTime(QDate(2026, 12, 1), QTime(8, 0)));
    KestroDatasWork worker(dir.path());
    // Each reading moves the time on by one window, so successive writes get later times without
    // real waiting. The shared pointer keeps the date alive and common to all copies of the
    // function.
    worker.SetClock([next] { return *next = next->addMSecs(SyntheticLine::WindowMs); });
    worker.Start();
    // The current time in the name keeps this run's rows apart from those of earlier calls, as the
    // server is shared and the benchmark library may call a case repeatedly.
    if (ship)
        worker.SetPlantServer(Server().Uri(),
            QStringLiteral("bench-%1").arg(qint64(QDateTime::currentMSecsSinceEpoch())));
    const std::vector<Batch> batches = SyntheticLine(Seed).NextBatches(64);
    // The first batches create the forward tables and open the connections.
    for (int warm = 0; warm < 4; ++warm) {
        worker.Slot_AddProduct(batches[0].model, 1, 0, 1, batches[0].camData);
        worker.Slot_AddDetectItem(batches[0].model, batches[0].detectItem);
        // Waiting after each warm-up pair keeps the one-time setup out of the timed loop, and
        // shows early if the server can't be reached.
        if (ship && !WaitIdle(worker, 30000)) {
            state.SkipWithError("the server did not commit the first batches");
            return;
        }
    }
    qint64 cpuNs = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        // The 64 prepared batches are reused in a circle, so making them costs nothing inside the
        // loop.
        const Batch& batch = batches[i++ % batches.size()];
        const qint64 start = ThreadCpuNs();
        worker.Slot_AddProduct(batch.model, batch.total, batch.ng, batch.ok, batch.camData);
        worker.Slot_AddDetectItem(batch.model, batch.detectItem);
        // Inside the measured span on purpose: handling the forwarder's reports is part of what
        // shipping costs this thread.
        if (ship && !WaitIdle(worker, 10000)) {
            state.SkipWithError("the server did not commit the batches");
            break;
        }
        cpuNs += ThreadCpuNs() - start;
    }
    // Each iteration writes two batches, one per table. With 100 iterations and 40,000,000 ns of
    // CPU time, that is 40,000 us over 200 batches, or 200 us.
    const double us = double(cpuNs) / 1e3 / double(2 * state.iterations());
    state.counters["store_us"] = us;
    if (!ship)
        BaselineUs() = us;
    else
        state.counters["extra_us"] = us - BaselineUs();
    worker.Shutdown();
}

// Counts the rows the server holds for this line in both tables together, over a separate
// connection, so the check doesn't depend on what the worker reports.
qint64 ServerRows(const QString& line)
{
    // Stays -1 when the connection or query fails, which no expected count equals, so the caller
    // treats it as missing rows.
    qint64 rows = -1;
    {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("count"));
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(Server().Port());
        db.setDatabaseName(PlantServerProcess::Database);
        // No password is set: libpq finds it in the file main() names through
        // SetPasswordFileEnv().
        db.setUserName(PlantServerProcess::Admin);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(
                QStringLiteral("SELECT (SELECT count(*) FROM kestro.stats_rows WHERE "
                               "line=?)+(SELECT count(*) FROM kestro.item_rows WHERE line=?)"));
            query.addBindValue(line);
            query.addBindValue(line);
            if (query.exec() && query.next())
                rows = query.value(0).toLongLong();
        }
    }
    // Runs once db and query are out of scope, as Qt expects; the fixed name can then be used
    // again.
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return rows;
}

void BM_CatchUp(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const HistoryFileGenerator generator(1, Seed);
        const QString error = generator.Write(dir.path());
        qint64 rows = 2 * 21600;
        if (Tiny()) {
            QSqlDatabase db
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cut"));
            db.setDatabaseName(dir.path() + QStringLiteral("/KestroData.db"));
            db.open();
            QSqlQuery query(db);
            for (const QString& table :
                { QStringLiteral("TBL_STATS"), QStringLiteral("TBL_ITEM") }) {
                // Rowids up to 900 stay in each table, so a tiny run expects 2 * 900 = 1800 rows
                // in place of 43,200.
                query.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid>?").arg(table));
                query.addBindValue(TinyRows);
                query.exec();
            }
            query.finish();
            db.close();
            // Lets go of the last handle to the connection, which removeDatabase() needs, before
            // the worker opens the same file.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("cut"));
            rows = 2 * TinyRows;
        }
        KestroDatasWork worker(dir.path());
        // Started before the clock, so opening the store isn't part of the catch-up time; shipping
        // begins with SetPlantServer() below.
        worker.Start();
        const QString line
            = QStringLiteral("catchup-%1").arg(qint64(QDateTime::currentMSecsSinceEpoch()));
        if (!error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
        state.ResumeTiming();
        const qint64 cpuStart = ThreadCpuNs();
        QElapsedTimer clock;
        clock.start();
        worker.SetPlantServer(Server().Uri(), line);
        const bool idle = WaitIdle(worker, 600000);
        // The case uses manual time, so this value is what real_time reports; it runs from naming
        // the server to the last report.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        const qint64 cpuNs = ThreadCpuNs() - cpuStart;
        state.PauseTiming();
        // An idle forwarder alone isn't proof, so the rows are also counted on the server.
        if (!idle || ServerRows(line) != rows) {
            state.SkipWithError("the server does not hold every row");
            break;
        }
        state.counters["rows"] = double(rows);
        state.counters["store_cpu_ms"] = double(cpuNs) / 1e6;
        // Averages over the rows of both tables: 4320 ms of CPU time over 43,200 rows would be 100
        // us.
        state.counters["store_us_per_batch"] = double(cpuNs) / 1e3 / double(rows);
        worker.Shutdown();
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char** argv)
{
    const BenchApplication bench(argc, argv, BenchApplication::Console);
    const BenchOptions& options = bench.Options();
    Tiny() = options.tiny;
    if (!PlantServerProcess::Available() || !Server().Start()) {
        QTextStream(stderr) << "cannot start the PostgreSQL server: " << Server().ErrorText()
                            << '\n';
        return 1;
    }
    // Needed before a worker connects, since Uri() carries no password and libpq looks the file up
    // through the environment.
    Server().SetPasswordFileEnv();
    // Registered ahead of PerBatch/Shipped, because that case reads the baseline this one leaves.
    benchmark::RegisterBenchmark("PerBatch/NoServer", BM_PerBatch, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PerBatch/Shipped", BM_PerBatch, true)
        ->Unit(benchmark::kMicrosecond);
    // One iteration is enough, as each ships a whole backlog into the shared server.
    benchmark::RegisterBenchmark("CatchUp/Day", BM_CatchUp)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    // Goals refer to cases and counters by text, so a name changed here must also change where it
    // is registered or set.
    const std::vector<Goal> goals {
        { "Plant: store-thread time per batch, no server", "PerBatch/NoServer", "store_us", "us" },
        { "Plant: store-thread time per batch, shipped", "PerBatch/Shipped", "store_us", "us" },
        { "Plant: shipping's extra store-thread time per batch", "PerBatch/Shipped", "extra_us",
            "us", 5000 },
        { "Plant: catch-up of a day's backlog (21,600 batches a table)", "CatchUp/Day", "real_time",
            "ms", 60000 },
        { "Plant: catch-up, store-thread time per batch", "CatchUp/Day", "store_us_per_batch", "us",
            5000 },
    };
    return BenchRunner::Run(argc, argv, goals, options.summaryFile);
}
