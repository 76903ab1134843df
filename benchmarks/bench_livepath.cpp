#include "KestroDataWid.h"
#include "OkRateWatch.h"
#include "RateSparkline.h"
#include "SimSystem.h"
#include "SysInterface.h"

#include <QJsonObject>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include "BenchApplication.h"
#include "BenchRunner.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using kestro::AlarmLimits;
using kestro::OkRateWatch;
using kestro::RateSparkline;

namespace {

const QString VerdictOutput = QStringLiteral("ROI结果Plus");
const QString CategoryOutput = QStringLiteral("ROI缺陷类别名");
constexpr int Cameras = 3;
constexpr int Positions = 50;

// Keeps nothing of what it is sent, so a long run does not grow the host.
class BenchHost : public SimSystem {
public:
    void sendProductResult(ProductResultMessage message) override
    {
        benchmark::DoNotOptimize(message.result);
    }
};

// The host's record of one image of cam with the two outputs.
ProductProcessData Image(int cam, const QJsonObject& verdicts, const QJsonObject& categories)
{
    ToolResult tool;
    tool.toolName = QStringLiteral("ROI");
    tool.outputs.insert(VerdictOutput, QVariant::fromValue(verdicts));
    tool.outputs.insert(CategoryOutput, QVariant::fromValue(categories));
    CameraImageData image;
    image.cameraId = cam;
    image.productId = 1;
    image.toolResults.insert(tool.toolName, tool);
    ProductProcessData data;
    data.imageDatas.append(image);
    return data;
}

// One image of a camera: every seventh position NG, each NG with categories.
ProductProcessData CameraImage(int cam)
{
    QJsonObject verdicts;
    QJsonObject categories;
    for (int j = 0; j < Positions; ++j) {
        const bool ng = (j + cam) % 7 == 0;
        verdicts.insert(QString::number(j), ng ? "NG" : "OK");
        categories.insert(QString::number(j), ng ? (j % 2 ? "划痕,脏污" : "缺料") : "");
    }
    return Image(cam, verdicts, categories);
}

ProductProcessData ProductCycle()
{
    CameraImageData image;
    image.productId = 1;
    ProductProcessData data;
    data.imageDatas.append(image);
    data.valueList = { 1, QStringLiteral("lot") };
    return data;
}

QVector<ProductProcessData> CameraImages()
{
    QVector<ProductProcessData> images;
    for (int cam = 0; cam < Cameras; ++cam)
        images.append(CameraImage(cam));
    return images;
}

// The floor: reading the 150 verdicts and splitting the category texts of the
// same six outputs, which any merging has to do.
void WalkOutputs(const QVector<ProductProcessData>& images)
{
    {
        int ng = 0;
        int mentions = 0;
        for (const ProductProcessData& image : images) {
            const QVariantMap& outputs = image.imageDatas.first().toolResults.first().outputs;
            const QJsonObject verdicts = outputs.value(VerdictOutput).toJsonObject();
            const auto verdictsEnd = verdicts.constEnd();
            for (auto it = verdicts.constBegin(); it != verdictsEnd; ++it)
                ng += it.value().toString() == QLatin1String("NG") ? 1 : 0;
            const QJsonObject categories = outputs.value(CategoryOutput).toJsonObject();
            const auto categoriesEnd = categories.constEnd();
            for (auto it = categories.constBegin(); it != categoriesEnd; ++it) {
                const QString text = it.value().toString();
                if (!text.isEmpty())
                    mentions += text.split(QLatin1Char(','), Qt::KeepEmptyParts).size();
            }
        }
        benchmark::DoNotOptimize(ng);
        benchmark::DoNotOptimize(mentions);
    }
}

void BM_WalkOutputs(benchmark::State& state)
{
    const QVector<ProductProcessData> images = CameraImages();
    for (auto _ : state)
        WalkOutputs(images);
}
BENCHMARK(BM_WalkOutputs);

// Microseconds per walk of the outputs, timed in the same run as the view.
double WalkMicroseconds(const QVector<ProductProcessData>& images, qint64 walks)
{
    QElapsedTimer clock;
    clock.start();
    for (qint64 i = 0; i < walks; ++i)
        WalkOutputs(images);
    return double(clock.nsecsElapsed()) / 1e3 / double(walks);
}

// One product cycle on the GUI thread as the host drives it: three camera
// images, then the product result, through the real view of a shown panel.
// Painting is left out: it is deferred and coalesced by the event loop.
void BM_ProductCycle(benchmark::State& state)
{
    QTemporaryDir dir;
    BenchHost host;
    host.setCameraCount(Cameras);
    host.setDataDir(dir.path());
    host.setTaskName(QStringLiteral("KX-100"));
    host.setUserParam(QStringLiteral("detect_step"), double(state.range(0)));
    SysInterface proxy(&host);
    auto view = std::make_unique<KestroDataWid>(&proxy);
    view->show();
    emit host.curRunningModeChanged(CurModeRunning);

    const QVector<ProductProcessData> images = CameraImages();
    const ProductProcessData product = ProductCycle();
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        for (const ProductProcessData& image : images)
            emit host.cameraDetectionCompleted(image);
        emit host.productDetectionCompleted(product);
    }
    const double productUs = double(clock.nsecsElapsed()) / 1e3 / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
    const double walkUs = WalkMicroseconds(images, state.iterations());
    state.counters["product_us"] = productUs;
    state.counters["walk_us"] = walkUs;
    state.counters["vs_walk"] = productUs / walkUs;
    view.reset();
}

// The OK-rate alarm's share of one product: its rows into the rolling window
// and the minute's bucket, judged against a limit it stays above (1 NG row in
// 10 against 50%) or below (against 100%, the label's text then steady).
void BM_RateWatch(benchmark::State& state)
{
    QWidget panel;
    auto* label = new QLabel(&panel);
    auto* sparkline = new RateSparkline(&panel);
    qint64 now = 0;
    OkRateWatch watch(
        label, sparkline, [&now] { return now; }, &panel);
    AlarmLimits limits;
    limits.minRate = double(state.range(1));
    watch.SetLimits(limits);
    QVector<bool> rowOK(int(state.range(0)), true);
    rowOK[3] = false;
    // A full window, so the limit is judged from the first timed product on.
    for (int i = 0; i < AlarmLimits::DefaultWindow; ++i)
        watch.AddProduct(now, rowOK);
    for (auto _ : state) {
        now += 200;
        watch.AddProduct(now, rowOK);
    }
    if (label->isHidden() == (state.range(1) == 100))
        state.SkipWithError("the alarm label does not follow the limit");
}

QString FloodName(int i)
{
    return QStringLiteral("缺陷%1").arg(i);
}

// The category text of one position: distinct names, each mentioned
// mentions / distinct times in a scattered order (7919 is prime, so it
// shares no factor with a distinct of powers of 2 and 5). Every name ties,
// so the pick is the tie rule's.
QString FloodText(int mentions, int distinct)
{
    QStringList names;
    for (int i = 0; i < mentions; ++i)
        names.append(FloodName(int((qint64(i) * 7919) % distinct)));
    return names.join(QLatin1Char(','));
}

// Among tied names, the first in a map's order.
QString FloodPick(int distinct)
{
    QString pick = FloodName(0);
    for (int i = 1; i < distinct; ++i)
        pick = std::min(pick, FloodName(i));
    return pick;
}

// One image of camera 0 whose position 0 is NG and names the flood text.
ProductProcessData FloodImage(const QString& text)
{
    QJsonObject verdicts;
    QJsonObject categories;
    for (int j = 0; j < Positions; ++j) {
        verdicts.insert(QString::number(j), j == 0 ? "NG" : "OK");
        categories.insert(QString::number(j), j == 0 ? text : QString());
    }
    return Image(0, verdicts, categories);
}

// The station table's count for name, or -1 without a row for it.
qint64 StationCount(const QAbstractItemModel& model, const QString& name)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, 1).data().toString() == name)
            return model.index(row, 2).data().toLongLong();
    }
    return -1;
}

// One camera image whose one NG position names range(0) categories,
// range(1) of them distinct, then its product result: on the GUI thread, as
// the host drives it, through the real view. The station table must count
// every image under the expected name, or the case fails.
void BM_CategoryFlood(benchmark::State& state)
{
    const int mentions = int(state.range(0));
    const int distinct = int(state.range(1));
    QTemporaryDir dir;
    BenchHost host;
    host.setCameraCount(Cameras);
    host.setDataDir(dir.path());
    host.setTaskName(QStringLiteral("KX-100"));
    SysInterface proxy(&host);
    auto view = std::make_unique<KestroDataWid>(&proxy);
    view->show();

    const ProductProcessData image = FloodImage(FloodText(mentions, distinct));
    const ProductProcessData product = ProductCycle();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        emit host.cameraDetectionCompleted(image);
        emit host.productDetectionCompleted(product);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    const auto* tabs = view->findChild<QTabWidget*>(QStringLiteral("_tabCam"));
    const auto* station = tabs ? qobject_cast<QTableView*>(tabs->widget(0)) : nullptr;
    const qint64 counted = station ? StationCount(*station->model(), FloodPick(distinct)) : -1;
    if (counted != qint64(state.iterations()))
        state.SkipWithError("the station table did not count the expected category");
    view.reset();
}

} // namespace

int main(int argc, char** argv)
{
    const BenchApplication bench(argc, argv, BenchApplication::Widgets);
    const BenchOptions& options = bench.Options();
    std::vector<Goal> goals;
    for (int step : { 10, 50 }) {
        const std::string name = "ProductCycle/detect_step:" + std::to_string(step);
        benchmark::RegisterBenchmark(name.c_str(), BM_ProductCycle)->Arg(step);
        const std::string what = "Live path, detect_step " + std::to_string(step);
        goals.push_back({ what + ": per product", name, "product_us", "us", 500 });
        goals.push_back({ what + ": product / walk of the outputs", name, "vs_walk", "x", 3 });
    }
    for (int limit : { 50, 100 })
        benchmark::RegisterBenchmark("RateWatch/rows:50/limit", BM_RateWatch)->Args({ 50, limit });
    const int mentions = options.tiny ? 10000 : 1000000;
    const int distinct = mentions / 10;
    const std::string flood = "CategoryFlood/mentions:" + std::to_string(mentions)
        + "/distinct:" + std::to_string(distinct);
    benchmark::RegisterBenchmark(flood.c_str(), BM_CategoryFlood)
        ->Args({ mentions, distinct })
        ->Iterations(options.tiny ? 2 : 5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    goals.push_back({ "One image naming " + std::to_string(mentions) + " categories ("
            + std::to_string(distinct) + " distinct), with its product",
        flood, "real_time", "ms", 1000 });
    return BenchRunner::Run(argc, argv, goals, options.summaryFile);
}
