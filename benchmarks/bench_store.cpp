#include "KestroDatas.h"
#include "KestroDatasWork.h"
#include "StorePayloads.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
const QStringList Models { QStringLiteral("型号A"), QStringLiteral("型号B"),
    QStringLiteral("型号C") };
constexpr int Cameras = 3;

QMap<QString, int> CamCounters(int total, int ng)
{
    return { { QStringLiteral("camTotalCount"), total }, { QStringLiteral("camNGCount"), ng },
        { QStringLiteral("camOKCount"), total - ng } };
}

QMap<QString, int> Tally()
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
    store.SetTaskName(Models.first());
    const QMap<QString, int> tally = Tally();
    QMap<int, QMap<QString, int>> cams;
    for (int cam = 0; cam < Cameras; ++cam)
        cams.insert(cam, CamCounters(20, 2));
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
BENCHMARK(BM_ProductPath);

// The texts one flush of a 40-product window builds.
void BM_BatchTexts(benchmark::State& state)
{
    QMap<int, QMap<QString, int>> cams;
    QMap<int, QMap<QString, int>> stations;
    for (int cam = 0; cam < Cameras; ++cam) {
        cams.insert(cam, CamCounters(800, 80));
        stations.insert(cam, Tally());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(StorePayloads::CamDataText(cams));
        benchmark::DoNotOptimize(StorePayloads::DetectItemText(stations));
    }
}
BENCHMARK(BM_BatchTexts);

// A month of stored rows, spread evenly and shared among three models.
class StoredMonth : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State& state) override
    {
        dir = std::make_unique<QTemporaryDir>();
        worker = std::make_unique<KestroDatasWork>(dir->path());
        Fill(static_cast<int>(state.range(0)));
    }

    void TearDown(const benchmark::State&) override
    {
        worker.reset();
        dir.reset();
    }

protected:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<KestroDatasWork> worker;

private:
    void Fill(int rows)
    {
        const QString name = QStringLiteral("bench fill");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(dir->path() + QStringLiteral("/KestroData.db"));
            db.open();
            QMap<int, QMap<QString, int>> cams;
            QMap<int, QMap<QString, int>> stations;
            for (int cam = 0; cam < Cameras; ++cam) {
                cams.insert(cam, CamCounters(800, 80));
                stations.insert(cam, Tally());
            }
            const QString camData = StorePayloads::CamDataText(cams);
            const QString items = StorePayloads::DetectItemText(stations);
            // UTC keeps the fill fast; the texts look the same.
            const QDateTime start(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC);
            const qint64 stepMs = qint64(31) * 24 * 3600 * 1000 / rows;
            db.transaction();
            QSqlQuery stats(db);
            stats.prepare("INSERT INTO TBL_STATS VALUES(?,?,?,?,?,?,'')");
            QSqlQuery item(db);
            item.prepare("INSERT INTO TBL_ITEM VALUES(?,?,?)");
            for (int i = 0; i < rows; ++i) {
                const QString time = start.addMSecs(stepMs * i).toString(TimeFormat);
                const QString& model = Models.at(i % Models.size());
                stats.addBindValue(time);
                stats.addBindValue(800);
                stats.addBindValue(80);
                stats.addBindValue(720);
                stats.addBindValue(model);
                stats.addBindValue(camData);
                stats.exec();
                item.addBindValue(time);
                item.addBindValue(model);
                item.addBindValue(items);
                item.exec();
            }
            db.commit();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
};

BENCHMARK_DEFINE_F(StoredMonth, FindDataAllModels)(benchmark::State& state)
{
    for (auto _ : state)
        worker->Slot_FindData("2024-03-01 00:00:00", "2024-04-01 00:00:00", "");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_REGISTER_F(StoredMonth, FindDataAllModels)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(StoredMonth, FindDataOneModel)(benchmark::State& state)
{
    for (auto _ : state)
        worker->Slot_FindData("2024-03-01 00:00:00", "2024-04-01 00:00:00", Models.first());
    state.SetItemsProcessed(state.iterations() * state.range(0) / Models.size());
}
BENCHMARK_REGISTER_F(StoredMonth, FindDataOneModel)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(StoredMonth, FindItemDataOneModel)(benchmark::State& state)
{
    for (auto _ : state)
        worker->Slot_FindItemData("2024-03-01 00:00:00", "2024-04-01 00:00:00", Models.first());
    state.SetItemsProcessed(state.iterations() * state.range(0) / Models.size());
}
BENCHMARK_REGISTER_F(StoredMonth, FindItemDataOneModel)->Arg(100000)->Unit(benchmark::kMillisecond);

// One batch row as the worker writes it: open, insert, close.
BENCHMARK_DEFINE_F(StoredMonth, AddProductRow)(benchmark::State& state)
{
    // Rows a window apart, as in production, so no key collides.
    QDateTime now = QDateTime::fromString("2024-05-01 00:00:00.000", TimeFormat);
    worker->SetClock([&now] { return now = now.addMSecs(KestroDatas::DefaultBatchIntervalMs); });
    for (auto _ : state)
        worker->Slot_AddProduct(Models.first(), 800, 80, 720, QStringLiteral("[]"));
}
BENCHMARK_REGISTER_F(StoredMonth, AddProductRow)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
