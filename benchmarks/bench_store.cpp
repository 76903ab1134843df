// The GUI thread's share of the store: what a product and a batch cost.
#include "BenchApplication.h"
#include "BenchRunner.h"
#include "KestroDatas.h"
#include "StorePayloads.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace StorePayloads = kestro::StorePayloads;

namespace {

constexpr int Cameras = 3;

// One product hands the store int counts; a window's texts are built of 64-bit sums.
template <class Count> QMap<QString, Count> CamCounters(int total, int ng)
{
    return { { QStringLiteral("camTotalCount"), total }, { QStringLiteral("camNGCount"), ng },
        { QStringLiteral("camOKCount"), total - ng } };
}

template <class Count> QMap<QString, Count> Tally()
{
    return { { QStringLiteral("划痕"), 2 }, { QStringLiteral("脏污"), 1 },
        { QStringLiteral("缺料"), 1 } };
}

// What the realtime view does on the GUI thread for one product cycle of
// three cameras, 20 rows each. No event loop runs, so the whole run stays in
// one batch, which the store writes as one row when it is destroyed.
void BM_ProductPath(benchmark::State& state)
{
    QTemporaryDir dir;
    KestroDatas store(dir.path());
    store.SetTaskName(QStringLiteral("KX-200"));
    const QMap<QString, int> tally = Tally<int>();
    QMap<int, QMap<QString, int>> cams;
    for (int cam = 0; cam < Cameras; ++cam)
        cams.insert(cam, CamCounters<int>(20, 2));
    for (auto _ : state) {
        for (int cam = 0; cam < Cameras; ++cam) {
            store.AddCamStats(cam, 20, 2, 18);
            store.AddDetectItems(cam, tally);
        }
        store.AddProduct(20, 2, 18, cams);
        benchmark::DoNotOptimize(store.GetTotalCount());
        benchmark::DoNotOptimize(store.GetNGCount());
        benchmark::DoNotOptimize(store.GetOKCount());
        benchmark::DoNotOptimize(store.GetOKRate());
        for (int cam = 0; cam < Cameras; ++cam) {
            benchmark::DoNotOptimize(store.GetCamTotalCount(cam));
            benchmark::DoNotOptimize(store.GetCamOKRate(cam));
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProductPath)->Unit(benchmark::kMicrosecond);

// The texts one flush of a 40-product window builds.
void BM_BatchTexts(benchmark::State& state)
{
    StorePayloads::Tallies cams;
    StorePayloads::Tallies stations;
    for (int cam = 0; cam < Cameras; ++cam) {
        cams.insert(cam, CamCounters<qint64>(800, 80));
        stations.insert(cam, Tally<qint64>());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(StorePayloads::CamDataText(cams));
        benchmark::DoNotOptimize(StorePayloads::DetectItemText(stations));
    }
}
BENCHMARK(BM_BatchTexts);

} // namespace

int main(int argc, char** argv)
{
    const BenchApplication bench(argc, argv, BenchApplication::Console);
    const BenchOptions& options = bench.Options();
    const std::vector<Goal> goals {
        { "Per product on the GUI thread", "BM_ProductPath", "real_time", "us" },
    };
    return BenchRunner::Run(argc, argv, goals, options.summaryFile);
}
