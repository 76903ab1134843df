// The write path on the store thread's side: what one batch costs the
// worker's Slot_AddProduct and Slot_AddDetectItem on a month-old file, with
// the rows alone and with the hourly sums kept in the same transaction, and
// while another connection holds the write lock (each batch appended to the
// side file, synced); then the steps of retention pruning a week's worth of
// old rows out of it.
// Each variant prepares the worker its own way; a new variant is one more
// RegisterVariant call.
#include "BenchApplication.h"
#include "BenchRunner.h"
#include "HistoryFileGenerator.h"
#include "KestroDatasWork.h"
#include "RowPruning.h"
#include "StoreConnection.h"
#include "SyntheticLine.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

using kestro::HistoryFileGenerator;
using kestro::RowPruning;
using kestro::StoreConnection;
using kestro::StoreTable;
using kestro::SyntheticLine;

namespace {

constexpr quint64 Seed = 1;
constexpr int MonthDays = 30;
constexpr int Batches = 64;
constexpr int LockedBatches = 1000;

using Batch = SyntheticLine::Batch;

struct Variant {
    std::string name;
    // Readies a worker on the file before its writes are timed.
    std::function<void(KestroDatasWork&)> prepare;
    // Undoes what prepare left beside the worker, once the writes are timed.
    std::function<void()> finish;
    // Batches timed; 0 lets the library choose.
    benchmark::IterationCount iterations = 0;
};

class WriteBench {
public:
    QString Prepare(const BenchOptions& options)
    {
        const HistoryFileGenerator generator(options.tiny ? 1 : MonthDays, Seed);
        next = generator.End();
        days = generator.Days();
        batches = SyntheticLine(Seed + 1).NextBatches(Batches);
        return generator.Write(dir.path());
    }

    // Every write of the run gets a key of its own, a window after the last.
    QDateTime NextKey()
    {
        next = next.addMSecs(SyntheticLine::WindowMs);
        return next;
    }

    std::unique_ptr<KestroDatasWork> Worker(const Variant& variant)
    {
        auto worker = std::make_unique<KestroDatasWork>(dir.path());
        worker->SetClock([this] { return NextKey(); });
        if (variant.prepare)
            variant.prepare(*worker);
        return worker;
    }

    const Batch& At(benchmark::IterationCount i) const { return batches[std::size_t(i % Batches)]; }
    QString Path() const { return dir.path() + QStringLiteral("/KestroData.db"); }
    // The clock of the last key written.
    QDateTime Last() const { return next; }
    int Days() const { return days; }

private:
    QTemporaryDir dir;
    QDateTime next;
    int days = 0;
    std::vector<Batch> batches;
};

WriteBench& Bench()
{
    static WriteBench bench;
    return bench;
}

// Microseconds per batch of each slot with the rows alone, so a variant that
// also keeps the hourly sums reports its extra work from the same run.
std::map<std::string, double>& RowsOnlyUs()
{
    static std::map<std::string, double> us;
    return us;
}

// Rows above the sums' watermark are left to the upkeep, which has not run:
// every write skips the sums.
void RowsOnly(KestroDatasWork& worker)
{
    worker.Start();
}

// The upkeep has summed the whole file: every write also folds its row into
// the sums, in the same transaction.
void WithSums(KestroDatasWork& worker)
{
    worker.Start();
    QEventLoop loop;
    QObject::connect(&worker, &KestroDatasWork::Signal_SumsIdle, &loop, &QEventLoop::quit);
    worker.ReportSumsIdle();
    loop.exec();
}

// Another program's write lock on the month file, as a database browser
// with a write pending holds it.
class ForeignLock {
public:
    void Take(const QString& path)
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        db.setDatabaseName(path);
        if (db.open())
            QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    void Release()
    {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(Name);
    }

private:
    static constexpr const char* Name = "bench-foreign-lock";
    QSqlDatabase db;
};

ForeignLock& Lock()
{
    static ForeignLock lock;
    return lock;
}

// Milliseconds of the first batch that met the lock: its side file line and
// its short wait for the lock.
double& FirstLockedMs()
{
    static double ms = 0;
    return ms;
}

// The file is locked by another connection: the first batch waits briefly
// and fails, so every timed batch is queued behind it and appended to the
// side file, synced, without a try of its own (the retry's timer never fires
// here).
void Locked(KestroDatasWork& worker)
{
    worker.Start();
    Lock().Take(Bench().Path());
    const Batch& batch = Bench().At(0);
    QElapsedTimer clock;
    clock.start();
    worker.Slot_AddProduct(batch.model, batch.total, batch.ng, batch.ok, batch.camData);
    FirstLockedMs() = double(clock.nsecsElapsed()) / 1e6;
}

// The next store on the folder writes the batches back from the side file.
void Unlock()
{
    Lock().Release();
}

void Report(benchmark::State& state, const std::string& slot, const Variant& variant, qint64 ns)
{
    const double us = double(ns) / 1e3 / double(state.iterations());
    if (variant.name == "RowsOnly")
        RowsOnlyUs()[slot] = us;
    else if (variant.name == "WithSums" && RowsOnlyUs().count(slot))
        state.counters["extra_us"] = us - RowsOnlyUs()[slot];
    else if (variant.name == "Locked")
        state.counters["first_ms"] = FirstLockedMs();
    if (variant.finish)
        variant.finish();
}

void BM_AddProduct(benchmark::State& state, const Variant& variant)
{
    const auto worker = Bench().Worker(variant);
    benchmark::IterationCount i = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        const Batch& batch = Bench().At(i++);
        worker->Slot_AddProduct(batch.model, batch.total, batch.ng, batch.ok, batch.camData);
    }
    Report(state, "AddProduct", variant, clock.nsecsElapsed());
}

void BM_AddDetectItem(benchmark::State& state, const Variant& variant)
{
    const auto worker = Bench().Worker(variant);
    benchmark::IterationCount i = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        const Batch& batch = Bench().At(i++);
        worker->Slot_AddDetectItem(batch.model, batch.detectItem);
    }
    Report(state, "AddDetectItem", variant, clock.nsecsElapsed());
}

qint64 RowsOf(StoreConnection& connection)
{
    QSqlQuery query(connection.Database());
    return query.exec(QStringLiteral("SELECT count(*) FROM TBL_STATS")) && query.next()
        ? query.value(0).toLongLong()
        : 0;
}

// Retention on the month file, its sums built by the cases before: every
// pruning step of one pass keeping a week, each timed on its own (the step is
// one transaction and its checkpoint, all on the store thread).
void BM_PruneStep(benchmark::State& state)
{
    constexpr int KeepDays = 7;
    Bench().Worker({ "WithSums", &WithSums, {}, 0 }).reset();
    QObject owner;
    StoreConnection connection(Bench().Path(), &owner);
    if (!connection.OpenQuietly()) {
        state.SkipWithError("cannot open the month file");
        return;
    }
    const qint64 rowsBefore = RowsOf(connection);
    RowPruning pruning(connection);
    pruning.SetKeepDays(KeepDays);
    // A file shorter than the kept days (--tiny) is pruned as a week later.
    pruning.Arm(Bench().Last().addDays(Bench().Days() > KeepDays ? 0 : KeepDays));
    std::vector<qint64> stepNs;
    for (auto _ : state) {
        while (pruning.HasWork()) {
            QElapsedTimer clock;
            clock.start();
            if (pruning.Step() == RowPruning::StepResult::Failed) {
                state.SkipWithError("a pruning step failed");
                return;
            }
            stepNs.push_back(clock.nsecsElapsed());
        }
    }
    const qint64 steps = qint64(stepNs.size());
    const qint64 totalNs = std::accumulate(stepNs.cbegin(), stepNs.cend(), qint64(0));
    const auto over = std::count_if(stepNs.cbegin(), stepNs.cend(),
        [](qint64 ns) { return ns > RowPruning::StepBudgetMs * 1000000LL; });
    state.counters["steps"] = double(steps);
    state.counters["over_budget"] = double(over);
    state.counters["hours"]
        = pruning.PrunedInPass(StoreTable::Stats) + pruning.PrunedInPass(StoreTable::Items);
    state.counters["rows"] = double(rowsBefore - RowsOf(connection));
    std::sort(stepNs.begin(), stepNs.end());
    state.counters["max_step_ms"] = stepNs.empty() ? 0 : double(stepNs.back()) / 1e6;
    state.counters["p99_step_ms"]
        = stepNs.empty() ? 0 : double(stepNs[stepNs.size() * 99 / 100]) / 1e6;
    state.counters["mean_step_ms"] = steps > 0 ? double(totalNs) / 1e6 / double(steps) : 0;
}

void RegisterVariant(const Variant& variant, std::vector<Goal>& goals)
{
    for (const auto& [slot, run] : { std::make_pair("AddProduct", &BM_AddProduct),
             std::make_pair("AddDetectItem", &BM_AddDetectItem) }) {
        const std::string name = std::string(slot) + "/" + variant.name;
        benchmark::internal::Benchmark* bench
            = benchmark::RegisterBenchmark(name.c_str(), run, variant)
                  ->Unit(benchmark::kMicrosecond);
        if (variant.iterations > 0)
            bench->Iterations(variant.iterations);
        goals.push_back({ "Write: one " + std::string(slot) + " batch, " + variant.name, name,
            "real_time", "us" });
        if (variant.name == "WithSums")
            goals.push_back({ "Write: hourly sums' extra work per " + std::string(slot) + " batch",
                name, "extra_us", "us", 5000 });
    }
}

} // namespace

int main(int argc, char** argv)
{
    const BenchApplication bench(argc, argv, BenchApplication::Console);
    const BenchOptions& options = bench.Options();

    const QString error = Bench().Prepare(options);
    if (!error.isEmpty()) {
        QTextStream(stderr) << "cannot prepare the history file: " << error << '\n';
        return 1;
    }
    std::vector<Goal> goals;
    RegisterVariant({ "RowsOnly", &RowsOnly, {}, 0 }, goals);
    RegisterVariant({ "WithSums", &WithSums, {}, 0 }, goals);
    // Well inside the queue's bound, which would drop batches past it.
    RegisterVariant({ "Locked", &Locked, &Unlock, LockedBatches }, goals);
    benchmark::RegisterBenchmark("PruneStep/Month", &BM_PruneStep)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    // A commit's sync on a busy machine can outlast any plan: the goal is
    // read on the 99th percentile, the longest step shown beside it.
    goals.push_back({ "Retention: pruning step (99th percentile) of a week kept on the month file",
        "PruneStep/Month", "p99_step_ms", "ms", RowPruning::StepBudgetMs });
    goals.push_back({ "Retention: longest pruning step", "PruneStep/Month", "max_step_ms", "ms" });
    return BenchRunner::Run(argc, argv, goals, options.summaryFile);
}
