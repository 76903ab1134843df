/*
 * Simulates an inspection line by emitting a host's detection signals, either on the caller's
 * thread with runCycles() or from a timer on a thread of its own. Both ways lead to runCycle(),
 * which reserves a product number and a stretch of line under the mutex, then builds and emits one
 * image per camera and finally the whole product. Verdicts and defect names are not stored: they
 * are hashed from seed, camera and position, so any image or query that covers a position gets the
 * same answer. Setters change the shared settings, and each cycle works on its own copy.
 */
#include "LineSimulator.h"

#include <QBitArray>
#include <QJsonObject>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// The tool's name is also its key in toolResults, and the other two are keys in its outputs, so
// readers must use exactly these texts.
const QString toolName = QStringLiteral("缺陷检测");
const QString verdictOutput = QStringLiteral("ROI结果Plus");
const QString categoryOutput = QStringLiteral("ROI缺陷类别名");

// SplitMix64 finaliser: a cheap, well-spread hash, so every (seed, camera,
// position) gets its own independent draws without any generator state.
quint64 mix(quint64 x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

quint64 positionHash(quint32 seed, int camera, quint64 position)
{
    // Mixing between the steps keeps the inputs apart; a plain XOR would give seed 1 with camera 2
    // the same hash as seed 2 with camera 1.
    return mix(mix(mix(seed) ^ quint64(quint32(camera))) ^ position);
}

// Separate streams of one position, so the verdict does not bias the names.
enum Draw : quint64 { VerdictDraw = 1, NameCountDraw = 2, FirstNameDraw = 3 };

quint64 draw(quint64 hash, quint64 stream)
{
    return mix(hash ^ mix(stream));
}

// Uniform in [0, 1).
double unit(quint64 value)
{
    // Keeps the top 53 bits, as many as a double holds exactly. The largest result is (2^53 - 1) /
    // 2^53, so rounding never yields 1.
    return double(value >> 11) * 0x1.0p-53;
}

} // namespace

LineSimulator::LineSimulator(SysInterfaceImpl* host, QObject* parent)
    : QObject(parent)
    , host(host)
{
    settings.categories = defaultCategories();
}

LineSimulator::~LineSimulator()
{
    // The thread uses the mutex and settings, so it must end before they are destroyed.
    stop();
}

QStringList LineSimulator::defaultCategories()
{
    return { QStringLiteral("划痕"), QStringLiteral("脏污"), QStringLiteral("缺角"),
        QStringLiteral("气泡"), QStringLiteral("异物"), QStringLiteral("变形"),
        QStringLiteral("裂纹"), QStringLiteral("色差") };
}

void LineSimulator::setCameraCount(int count)
{
    QMutexLocker lock(&mutex);
    settings.cameras = std::max(0, count);
}

void LineSimulator::setRowsPerCycle(int rows)
{
    QMutexLocker lock(&mutex);
    settings.rows = std::clamp(rows, 1, positionsPerImage);
}

void LineSimulator::setSeed(quint32 seed)
{
    QMutexLocker lock(&mutex);
    settings.seed = seed;
}

void LineSimulator::setNgRate(double rate)
{
    QMutexLocker lock(&mutex);
    settings.ngRate = std::clamp(rate, 0.0, 1.0);
}

void LineSimulator::setCategories(const QStringList& categories)
{
    QMutexLocker lock(&mutex);
    settings.categories = categories;
}

void LineSimulator::setCyclesPerSecond(double rate)
{
    QMutexLocker lock(&mutex);
    settings.cyclesPerSecond = std::clamp(rate, 0.01, 1000.0);
    // A QTimer may only be changed on its own thread, so the new interval is sent there. Holding
    // the mutex keeps the timer alive meanwhile, because stop() must take it to clear the pointer
    // before it ends the thread.
    if (timer) {
        const int ms = intervalMs(settings.cyclesPerSecond);
        QTimer* running = timer;
        QMetaObject::invokeMethod(running, [running, ms] { running->setInterval(ms); });
    }
}

int LineSimulator::cameraCount() const
{
    return settingsSnapshot().cameras;
}

int LineSimulator::rowsPerCycle() const
{
    return settingsSnapshot().rows;
}

quint32 LineSimulator::seed() const
{
    return settingsSnapshot().seed;
}

double LineSimulator::ngRate() const
{
    return settingsSnapshot().ngRate;
}

QStringList LineSimulator::categories() const
{
    return settingsSnapshot().categories;
}

double LineSimulator::cyclesPerSecond() const
{
    return settingsSnapshot().cyclesPerSecond;
}

void LineSimulator::runCycles(int n)
{
    for (int i = 0; i < n; ++i)
        runCycle();
}

void LineSimulator::start()
{
    if (thread)
        return;
    thread = new QThread(this);
    thread->setObjectName(QStringLiteral("LineSimulator"));
    // The timer has no parent so that it can move to the thread, which
    // deletes it once its event loop has ended.
    auto* cycleTimer = new QTimer;
    cycleTimer->setTimerType(Qt::PreciseTimer);
    {
        // Reading the rate and publishing the timer under one lock means a concurrent rate change
        // is either read here or sent to the timer, never lost.
        QMutexLocker lock(&mutex);
        cycleTimer->setInterval(intervalMs(settings.cyclesPerSecond));
        timer = cycleTimer;
    }
    cycleTimer->moveToThread(thread);
    // The timer as context object makes the cycle run on its thread; with this as context it would
    // run on the simulator's.
    connect(cycleTimer, &QTimer::timeout, cycleTimer, [this] { runCycle(); });
    connect(thread, &QThread::started, cycleTimer, qOverload<>(&QTimer::start));
    connect(thread, &QThread::finished, cycleTimer, &QObject::deleteLater);
    thread->start();
}

void LineSimulator::stop()
{
    if (!thread)
        return;
    {
        // Cleared before the thread ends, so that no setter reaches a timer that is about to be
        // deleted.
        QMutexLocker lock(&mutex);
        timer = nullptr;
    }
    // The event loop ends between cycles, so no cycle is cut short.
    thread->quit();
    thread->wait();
    delete thread;
    thread = nullptr;
}

bool LineSimulator::isRunning() const
{
    return thread != nullptr;
}

int LineSimulator::cyclesCompleted() const
{
    return completed.loadAcquire();
}

bool LineSimulator::isNg(int camera, quint64 position) const
{
    return isNg(settingsSnapshot(), camera, position);
}

QStringList LineSimulator::categoriesAt(int camera, quint64 position) const
{
    return categoriesAt(settingsSnapshot(), camera, position);
}

LineSimulator::Settings LineSimulator::settingsSnapshot() const
{
    QMutexLocker lock(&mutex);
    return settings;
}

void LineSimulator::runCycle()
{
    Settings cycleSettings;
    int productId = 0;
    quint64 base = 0;
    {
        // Number and base are taken together, so each cycle gets its own pair even if two threads
        // run cycles. With 10 rows the bases are 0, 10, 20. The lock is released before emitting,
        // so a directly connected slot can call the setters without a deadlock.
        QMutexLocker lock(&mutex);
        cycleSettings = settings;
        productId = nextProductId++;
        base = nextBase;
        nextBase += quint64(settings.rows);
    }

    ProductProcessData product;
    for (int camera = 0; camera < cycleSettings.cameras; ++camera) {
        ProductProcessData cameraResult;
        cameraResult.imageDatas << image(cycleSettings, camera, productId, base);
        emit host->cameraDetectionCompleted(cameraResult);
        product.imageDatas << cameraResult.imageDatas;
    }
    product.valueList = { productId, cycleSettings.rows };
    emit host->productDetectionCompleted(product);

    // Counted before the signal, so a directly connected slot finds its own cycle included.
    completed.fetchAndAddOrdered(1);
    emit cycleCompleted(productId);
}

CameraImageData LineSimulator::image(
    const Settings& settings, int camera, int productId, quint64 base)
{
    QJsonObject verdicts;
    QJsonObject names;
    QBitArray ngMask(positionsPerImage);
    for (int j = 0; j < positionsPerImage; ++j) {
        const quint64 position = base + quint64(j);
        const bool ng = isNg(settings, camera, position);
        // The key is the offset in the image, not the line position: with base 10, key "3" is
        // position 13.
        const QString member = QString::number(j);
        verdicts.insert(member, ng ? QStringLiteral("NG") : QStringLiteral("OK"));
        names.insert(member, ng ? categoriesAt(settings, camera, position).join(',') : QString());
        ngMask.setBit(j, ng);
    }

    ToolResult tool;
    tool.toolName = toolName;
    tool.mask = ngMask;
    tool.passed = ngMask.count(true) == 0;
    tool.outputs.insert(verdictOutput, verdicts);
    tool.outputs.insert(categoryOutput, names);

    CameraImageData result;
    result.cameraId = camera;
    result.productId = productId;
    result.toolResults.insert(toolName, tool);
    return result;
}

bool LineSimulator::isNg(const Settings& settings, int camera, quint64 position)
{
    const quint64 hash = positionHash(settings.seed, camera, position);
    // As unit() stays below 1, a rate of 1 makes every position NG and a rate of 0 none.
    return unit(draw(hash, VerdictDraw)) < settings.ngRate;
}

// Mostly one name, sometimes two or three; the first names of the list are
// drawn more often, as a line's common defects are.
QStringList LineSimulator::categoriesAt(const Settings& settings, int camera, quint64 position)
{
    const int available = settings.categories.size();
    // The empty check also protects the remainders below from a division by zero.
    if (available == 0 || !isNg(settings, camera, position))
        return {};
    const quint64 hash = positionHash(settings.seed, camera, position);
    const double countDraw = unit(draw(hash, NameCountDraw));
    // That is three names for 5% of NG positions, two for 20% and one for 75%.
    const int count = countDraw < 0.05 ? 3 : countDraw < 0.25 ? 2 : 1;
    QStringList names;
    for (int i = 0; i < count; ++i) {
        // Each name has its own stream, 3 to 5, and two picks from the halves of its value. The
        // smaller index wins: of 8 names the first comes up in about 15 of 64 draws, the last in
        // 1.
        const quint64 value = draw(hash, FirstNameDraw + quint64(i));
        const int a = int(quint32(value) % quint32(available));
        const int b = int(quint32(value >> 32) % quint32(available));
        names << settings.categories.at(std::min(a, b));
    }
    return names;
}

int LineSimulator::intervalMs(double cyclesPerSecond)
{
    // Rounds to whole milliseconds: 5 cycles per second give 200, 600 give 2. The setter's lower
    // limit of 0.01 keeps the divisor above zero.
    return std::max(1, qRound(1000.0 / cyclesPerSecond));
}
