#include "KestroDataWid.h"
#include "SimSystem.h"
#include "SysInterface.h"

#include <QApplication>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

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
void BM_WalkOutputs(benchmark::State& state)
{
    const QVector<ProductProcessData> images = CameraImages();
    for (auto _ : state) {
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
BENCHMARK(BM_WalkOutputs);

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
    for (auto _ : state) {
        for (const ProductProcessData& image : images)
            emit host.cameraDetectionCompleted(image);
        emit host.productDetectionCompleted(product);
    }
    state.SetItemsProcessed(state.iterations());
    view.reset();
}
BENCHMARK(BM_ProductCycle)->ArgName("detect_step")->Arg(10)->Arg(50);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
