// A long production run through the realtime panel and the store, at the
// host's 4000 ms batch window: does resident memory stay put, and does a
// product cost as much at the end as at the start? Products carry recorded
// camera results of a simulated line, so the figures are the panel's and the
// store's, not the simulator's. They come far faster than a line's, so a
// window holds thousands of times a line's products: memory is read just
// after a window reached the file, as a line's panel holds it.
#include "BenchApplication.h"
#include "BenchRunner.h"
#include "KestroDataWid.h"
#include "LineSimulator.h"
#include "PeakMemory.h"
#include "SimSystem.h"
#include "SysInterface.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int Cameras = 3;
constexpr int Rows = 20;
// A product every 50 ms on the panel's clock, as on a fast line.
constexpr qint64 ProductMs = 50;
constexpr int RecordedCycles = 200;
// The host's event loop turns about every few milliseconds.
constexpr int ProductsPerTurn = 64;
constexpr double MB = 1024.0 * 1024.0;
// Well past one window of 4000 ms and its write.
constexpr int FlushWaitMs = 60000;

struct Cycle {
    std::vector<ProductProcessData> cameras;
    ProductProcessData product;
};

std::vector<Cycle> RecordLine()
{
    SimSystem recorder;
    LineSimulator line(&recorder);
    line.setCameraCount(Cameras);
    line.setRowsPerCycle(Rows);
    line.setSeed(7);
    line.setNgRate(0.02);
    std::vector<Cycle> cycles;
    Cycle current;
    QObject::connect(&recorder, &SysInterfaceImpl::cameraDetectionCompleted,
        [&current](const ProductProcessData& data) { current.cameras.push_back(data); });
    QObject::connect(&recorder, &SysInterfaceImpl::productDetectionCompleted,
        [&current, &cycles](const ProductProcessData& data) {
            current.product = data;
            cycles.push_back(std::move(current));
            current = Cycle();
        });
    line.runCycles(RecordedCycles);
    return cycles;
}

// The panel of one host, fed as the host feeds it.
class LongRun {
public:
    LongRun()
        : cycles(RecordLine())
    {
        host.setCameraCount(Cameras);
        host.setDataDir(dir.path());
        host.setTaskName(QStringLiteral("KX-200"));
        host.setUserParam(QStringLiteral("detect_step"), Rows);
        proxy = std::make_unique<SysInterface>(&host);
        view = std::make_unique<KestroDataWid>(proxy.get());
        view->SetClock([this] { return panelMs; });
        view->show();
        emit host.curRunningModeChanged(CurModeRunning);
    }

    // Products [from, to); returns the nanoseconds they took.
    qint64 Run(long long from, long long to)
    {
        QElapsedTimer clock;
        clock.start();
        for (long long product = from; product < to; ++product) {
            const Cycle& cycle = cycles[std::size_t(product % RecordedCycles)];
            for (const ProductProcessData& camera : cycle.cameras)
                emit host.cameraDetectionCompleted(camera);
            panelMs += ProductMs;
            emit host.productDetectionCompleted(cycle.product);
            if ((product + 1) % ProductsPerTurn == 0)
                Turn();
        }
        return clock.nsecsElapsed();
    }

    // Turns the event loop until the window open now has reached the file.
    void Flush()
    {
        const qint64 before = StoredBatches();
        QDeadlineTimer deadline(FlushWaitMs);
        while (StoredBatches() <= before && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

private:
    qint64 StoredBatches() const
    {
        const QString name = QUuid::createUuid().toString();
        qint64 rows = 0;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(dir.filePath(QStringLiteral("KestroData.db")));
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec(QStringLiteral("SELECT count(*) FROM TBL_STATS")) && query.next())
                    rows = query.value(0).toLongLong();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return rows;
    }

    void Turn()
    {
        // The simulated host keeps every result it is sent; a real one does not.
        host.clearProductResults();
        QCoreApplication::processEvents();
    }

    const std::vector<Cycle> cycles;
    QTemporaryDir dir;
    SimSystem host;
    std::unique_ptr<SysInterface> proxy;
    std::unique_ptr<KestroDataWid> view;
    qint64 panelMs = 0;
};

void BM_LongRun(benchmark::State& state)
{
    const long long products = state.range(0);
    const long long tenth = products / 10;
    for (auto _ : state) {
        LongRun run;
        const qint64 firstNs = run.Run(0, tenth);
        run.Flush();
        const long long warmBytes = PeakMemory::ResidentBytes();
        const qint64 middleNs = run.Run(tenth, products - tenth);
        const qint64 lastNs = run.Run(products - tenth, products);
        run.Flush();
        const long long endBytes = PeakMemory::ResidentBytes();
        state.SetIterationTime(double(firstNs + middleNs + lastNs) / 1e9);
        state.counters["first_us"] = double(firstNs) / 1e3 / double(tenth);
        state.counters["last_us"] = double(lastNs) / 1e3 / double(tenth);
        state.counters["cost_ratio"] = double(lastNs) / double(firstNs);
        state.counters["warm_MB"] = double(warmBytes) / MB;
        state.counters["end_MB"] = double(endBytes) / MB;
        state.counters["growth_MB"] = double(endBytes - warmBytes) / MB;
    }
    state.SetItemsProcessed(state.iterations() * products);
}

} // namespace

int main(int argc, char** argv)
{
    const BenchApplication bench(argc, argv, BenchApplication::Widgets);
    const BenchOptions& options = bench.Options();

    const long long products = options.tiny ? 2000 : 1000000;
    benchmark::RegisterBenchmark("LongRun", BM_LongRun)
        ->Arg(products)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    const std::string name = "LongRun";
    const std::vector<Goal> goals {
        { "Long run: resident growth after warm-up", name, "growth_MB", "MB", 5 },
        { "Long run: last 10% / first 10% per product", name, "cost_ratio", "x", 1.10 },
        { "Long run: per product, first 10%", name, "first_us", "us" },
    };
    return BenchRunner::Run(argc, argv, goals, options.summaryFile);
}
