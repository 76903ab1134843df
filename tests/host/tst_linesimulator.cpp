/*
 * Drives a LineSimulator against a SimSystem host and checks the verdicts, category names and
 * signal order that come out. A Recorder connected to the host gathers the announcements, which
 * the tests compare with the simulator's own answers per position, with an expected event list or
 * with a second run. Each test that drives a simulator builds its own, so no seed, setting or
 * cycle count carries over. After runCycles() the recorder is already filled; after start() the
 * signals come from another thread and reach it only while the test's event loop runs.
 */
#include "LineSimulator.h"
#include "MessageGuard.h"
#include "SimSystem.h"

#include <QJsonDocument>
#include <QMutex>
#include <QSet>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Keys into a tool result's outputs. Each leads to a JSON object whose members are the image's
// rows, "0" to "49".
const QString verdictOutput = QStringLiteral("ROI结果Plus");
const QString categoryOutput = QStringLiteral("ROI缺陷类别名");

// An image without tool results gives an empty object, so a comparison fails normally where
// first() on an empty list would be undefined.
QJsonObject output(const CameraImageData& image, const QString& name)
{
    if (image.toolResults.isEmpty())
        return {};
    return image.toolResults.first().outputs.value(name).toJsonObject();
}

// Collects what the host announces, on the recorder's thread.
class Recorder : public QObject {
public:
    explicit Recorder(SysInterfaceImpl* host)
    {
        // Passing this as the context ties the slot to the recorder's thread: a signal emitted
        // there runs it directly, one emitted elsewhere is queued. The lists therefore need no
        // lock.
        connect(host, &SysInterfaceImpl::cameraDetectionCompleted, this,
            [this](const ProductProcessData& data) {
                cameraResults << data;
                // value(0) falls back to a default image when the record has none, so the event
                // text shows the mismatch instead of the access failing.
                const CameraImageData image = data.imageDatas.value(0);
                events << QString("camera %1 product %2").arg(image.cameraId).arg(image.productId);
                threads << QThread::currentThread();
            });
        connect(host, &SysInterfaceImpl::productDetectionCompleted, this,
            [this](const ProductProcessData& data) {
                products << data;
                events << QString("product %1").arg(data.imageDatas.value(0).productId);
                threads << QThread::currentThread();
            });
    }

    QList<ProductProcessData> cameraResults;
    QList<ProductProcessData> products;
    QStringList events;
    // The threads the slots ran on, not those that emitted.
    QSet<QThread*> threads;
};

// The events of cycles 1..cycles in the order a line announces them.
QStringList expectedEvents(int cycles, int cameras)
{
    // For one cycle and two cameras this gives "camera 0 product 1", "camera 1 product 1",
    // "product 1".
    QStringList events;
    for (int product = 1; product <= cycles; ++product) {
        for (int camera = 0; camera < cameras; ++camera)
            events << QString("camera %1 product %2").arg(camera).arg(product);
        events << QString("product %1").arg(product);
    }
    return events;
}

// Runs a fresh simulator and joins the verdicts and categories of its camera results into one
// text. QJsonObject keeps its keys sorted, so equal contents give equal text and two runs can be
// compared as strings.
QString streamText(quint32 seed, int cycles)
{
    SimSystem host;
    Recorder recorder(&host);
    LineSimulator line(&host);
    line.setSeed(seed);
    line.setNgRate(0.2);
    line.runCycles(cycles);
    QString text;
    for (const ProductProcessData& data : recorder.cameraResults) {
        const CameraImageData image = data.imageDatas.value(0);
        text += QJsonDocument(output(image, verdictOutput)).toJson(QJsonDocument::Compact);
        text += QJsonDocument(output(image, categoryOutput)).toJson(QJsonDocument::Compact);
    }
    return text;
}

} // namespace

class TestLineSimulator : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void defaults();
    void cameraResultsCarryFiftyAgreeingMembers();
    void overlappingImagesAgree_data();
    void overlappingImagesAgree();
    void seedReproducesTheStream();
    void ngRateIsHonoured_data();
    void ngRateIsHonoured();
    void categoriesComeFromTheList();
    void emptyCategoryListNamesNothing();
    void cameraSignalsPrecedeTheProductSignal();
    void threadedRunDeliversQueuedToTheReceiverThread();
    void settersTakeEffectWhileRunning();
    void stopIsCleanAndIdempotent();
};

void TestLineSimulator::defaults()
{
    SimSystem host;
    LineSimulator line(&host);
    QCOMPARE(line.cameraCount(), 3);
    QCOMPARE(line.rowsPerCycle(), 10);
    QCOMPARE(line.ngRate(), 0.05);
    QCOMPARE(line.cyclesPerSecond(), 5.0);
    for (const char* name : { "划痕", "脏污", "缺角", "气泡", "异物", "变形" })
        QVERIFY2(line.categories().contains(QString(name)), name);
    QVERIFY(!line.isRunning());
    QCOMPARE(line.cyclesCompleted(), 0);
}

void TestLineSimulator::cameraResultsCarryFiftyAgreeingMembers()
{
    SimSystem host;
    Recorder recorder(&host);
    LineSimulator line(&host);
    line.setSeed(7);
    line.setNgRate(0.3);
    line.runCycles(2);

    // Two cycles of the default three cameras.
    QCOMPARE(recorder.cameraResults.size(), 6);
    int ngSeen = 0;
    int okSeen = 0;
    for (int k = 0; k < recorder.cameraResults.size(); ++k) {
        // Results arrive camera by camera within a cycle, so k = 4 is camera 1 of cycle 1, which
        // carries product number 2.
        const int cycle = k / 3;
        const int camera = k % 3;
        const ProductProcessData& data = recorder.cameraResults.at(k);
        QCOMPARE(data.imageDatas.size(), 1);
        const CameraImageData& image = data.imageDatas.first();
        QCOMPARE(image.cameraId, camera);
        QCOMPARE(image.productId, cycle + 1);
        QCOMPARE(image.toolResults.size(), 1);
        const QVariantMap& outputs = image.toolResults.first().outputs;
        QVERIFY(outputs.contains(verdictOutput));
        QVERIFY(outputs.contains(categoryOutput));
        const QJsonObject verdicts = outputs.value(verdictOutput).toJsonObject();
        const QJsonObject names = outputs.value(categoryOutput).toJsonObject();
        QCOMPARE(verdicts.size(), 50);
        QCOMPARE(names.size(), 50);

        for (int j = 0; j < 50; ++j) {
            const QString member = QString::number(j);
            QVERIFY(verdicts.contains(member));
            QVERIFY(names.contains(member));
            const QString verdict = verdicts.value(member).toString();
            const QString text = names.value(member).toString();
            QVERIFY2(verdict == "OK" || verdict == "NG", qPrintable(verdict));
            QCOMPARE(verdict == "NG", !text.isEmpty());
            // The line moves on 10 rows a cycle, the default, while an image covers 50. Member 12
            // of cycle 1 is thus position 22, the same one as member 22 of cycle 0.
            const quint64 position = quint64(10 * cycle + j);
            QCOMPARE(verdict == "NG", line.isNg(camera, position));
            QCOMPARE(text, line.categoriesAt(camera, position).join(','));
            ++(verdict == "NG" ? ngSeen : okSeen);
        }
    }
    // Without both kinds of verdict the agreement checks above would have covered only one side.
    QVERIFY(ngSeen > 0);
    QVERIFY(okSeen > 0);
}

void TestLineSimulator::overlappingImagesAgree_data()
{
    // An image covers 50 positions and the next starts this many rows further on, so the value
    // decides how many images share a position.
    QTest::addColumn<int>("rows");
    QTest::newRow("10 rows, five images per position") << 10;
    QTest::newRow("25 rows, two images per position") << 25;
    QTest::newRow("49 rows, overlap of one") << 49;
    QTest::newRow("50 rows, no overlap") << 50;
}

// Each position has one verdict and one category text however many images see it,
// and the images tile the line without gaps.
void TestLineSimulator::overlappingImagesAgree()
{
    QFETCH(int, rows);
    constexpr int cycles = 6;
    SimSystem host;
    Recorder recorder(&host);
    LineSimulator line(&host);
    line.setCameraCount(2);
    line.setRowsPerCycle(rows);
    line.setNgRate(0.4);
    line.setSeed(11);
    line.runCycles(cycles);

    // The first value seen for each camera and line position; later images of that position are
    // compared with it.
    QHash<QPair<int, quint64>, QString> seen;
    int comparisons = 0;
    for (int k = 0; k < recorder.cameraResults.size(); ++k) {
        const CameraImageData image = recorder.cameraResults.at(k).imageDatas.value(0);
        // Two cameras report per cycle, so k / 2 is the cycle and base the line position of the
        // image's member 0.
        const quint64 base = quint64(rows) * quint64(k / 2);
        const QJsonObject verdicts = output(image, verdictOutput);
        const QJsonObject names = output(image, categoryOutput);
        for (int j = 0; j < 50; ++j) {
            const QString member = QString::number(j);
            const QString value
                = verdicts.value(member).toString() + '|' + names.value(member).toString();
            const auto key = qMakePair(image.cameraId, base + quint64(j));
            if (seen.contains(key)) {
                QCOMPARE(value, seen.value(key));
                ++comparisons;
            }
            seen.insert(key, value);
        }
    }
    // The last image starts at rows * (cycles - 1) and adds 50 positions, so a gap between images
    // would change the count. With 10 rows that is 2 * (50 + 50) = 200 distinct positions, and 400
    // of the 600 members seen are repeats; with 50 rows there are 600 and no repeats.
    QCOMPARE(seen.size(), 2 * (rows * (cycles - 1) + 50));
    QCOMPARE(comparisons, 2 * cycles * 50 - seen.size());
}

void TestLineSimulator::seedReproducesTheStream()
{
    const QString first = streamText(42, 4);
    // A stream without any NG could look the same for every seed, which would make the comparisons
    // below say nothing.
    QVERIFY(first.contains("NG"));
    QCOMPARE(streamText(42, 4), first);
    QVERIFY(streamText(43, 4) != first);
}

void TestLineSimulator::ngRateIsHonoured_data()
{
    // The extremes must be met exactly. In between, the share may stray a little: 0.05 with a
    // tolerance of 0.005 allows about 900 to 1100 NG among 20000 positions. The seed is fixed, so
    // a run's outcome doesn't vary by chance.
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("never NG") << 0.0 << 0.0;
    QTest::newRow("default rate") << 0.05 << 0.005;
    QTest::newRow("poor line") << 0.3 << 0.01;
    QTest::newRow("always NG") << 1.0 << 0.0;
}

void TestLineSimulator::ngRateIsHonoured()
{
    QFETCH(double, rate);
    QFETCH(double, tolerance);
    SimSystem host;
    LineSimulator line(&host);
    line.setNgRate(rate);
    line.setSeed(2024);

    constexpr int positions = 20000;
    for (int camera = 0; camera < 3; ++camera) {
        int ng = 0;
        for (quint64 position = 0; position < positions; ++position) {
            // No cycle is run here: the simulator answers for a position on request, whether or
            // not an image has covered it.
            const bool isNg = line.isNg(camera, position);
            ng += isNg ? 1 : 0;
            // Equal values mean disagreement: an NG position without names, or an OK position with
            // some.
            if (isNg == line.categoriesAt(camera, position).isEmpty())
                QFAIL(qPrintable(QString("camera %1 position %2: verdict and names disagree")
                                     .arg(camera)
                                     .arg(position)));
        }
        const double fraction = double(ng) / positions;
        QVERIFY2(qAbs(fraction - rate) <= tolerance,
            qPrintable(QString("camera %1: %2 NG").arg(camera).arg(fraction)));
    }
}

void TestLineSimulator::categoriesComeFromTheList()
{
    SimSystem host;
    LineSimulator line(&host);
    const QStringList list { "划痕", "脏污", "缺角" };
    line.setCategories(list);
    // With every position NG, each of the 500 below must name at least one category.
    line.setNgRate(1.0);

    QSet<QString> used;
    bool severalNames = false;
    for (quint64 position = 0; position < 500; ++position) {
        const QStringList names = line.categoriesAt(1, position);
        QVERIFY(!names.isEmpty());
        severalNames = severalNames || names.size() > 1;
        for (const QString& name : names) {
            QVERIFY2(list.contains(name), qPrintable(name));
            used.insert(name);
        }
    }
    // Together with the check in the loop this shows that the names used are exactly the list's,
    // with none left out.
    QCOMPARE(used.size(), list.size());
    QVERIFY(severalNames);
}

// Lets a test drive NG positions whose host reports no category.
void TestLineSimulator::emptyCategoryListNamesNothing()
{
    SimSystem host;
    Recorder recorder(&host);
    LineSimulator line(&host);
    line.setCategories({});
    // Every verdict is NG, so the empty texts below can't be explained by OK positions. This is
    // the exception to the rule that NG goes with a non-empty category text.
    line.setNgRate(1.0);
    line.setCameraCount(1);
    line.runCycles(1);

    const CameraImageData image = recorder.cameraResults.value(0).imageDatas.value(0);
    const QJsonObject verdicts = output(image, verdictOutput);
    const QJsonObject names = output(image, categoryOutput);
    // The members stay present with empty text; were they dropped, the loop below would have
    // nothing to check.
    QCOMPARE(names.size(), 50);
    for (const QString& member : names.keys()) {
        QCOMPARE(verdicts.value(member).toString(), QString("NG"));
        QCOMPARE(names.value(member).toString(), QString());
    }
}

void TestLineSimulator::cameraSignalsPrecedeTheProductSignal()
{
    SimSystem host;
    Recorder recorder(&host);
    LineSimulator line(&host);
    QSignalSpy cycles(&line, &LineSimulator::cycleCompleted);
    line.setSeed(5);
    line.runCycles(2);

    QCOMPARE(recorder.events, expectedEvents(2, 3));
    QCOMPARE(cycles.count(), 2);
    // The signal's single argument is the cycle number, counted from 1.
    QCOMPARE(cycles.at(0), QVariantList { 1 });
    QCOMPARE(cycles.at(1), QVariantList { 2 });
    QCOMPARE(line.cyclesCompleted(), 2);

    // The product record carries the cycle's camera images, in camera order.
    const ProductProcessData& product = recorder.products.at(1);
    QCOMPARE(product.imageDatas.size(), 3);
    QVERIFY(!product.valueList.isEmpty());
    for (int camera = 0; camera < 3; ++camera) {
        const CameraImageData& image = product.imageDatas.at(camera);
        // The first cycle's three results take indexes 0 to 2, so those of the second cycle start
        // at 3.
        const CameraImageData& announced = recorder.cameraResults.at(3 + camera).imageDatas.first();
        QCOMPARE(image.cameraId, camera);
        QCOMPARE(image.productId, 2);
        QCOMPARE(output(image, verdictOutput), output(announced, verdictOutput));
        QCOMPARE(output(image, categoryOutput), output(announced, categoryOutput));
    }
}

void TestLineSimulator::threadedRunDeliversQueuedToTheReceiverThread()
{
    SimSystem host;
    Recorder recorder(&host);
    LineSimulator line(&host);
    // The set is filled on the simulator's thread, hence the mutex. The unlocked reads at the end
    // come after stop(), when no cycle is being emitted any more.
    QMutex emittersMutex;
    QSet<QThread*> emitters;
    // The direct connection makes the lambda run on the thread that emits. An automatic one would
    // queue it to the thread line lives in, and the test would record its own thread instead.
    connect(
        &line, &LineSimulator::cycleCompleted, &line,
        [&] {
            QMutexLocker lock(&emittersMutex);
            emitters.insert(QThread::currentThread());
        },
        Qt::DirectConnection);
    line.setCyclesPerSecond(200);

    line.start();
    QVERIFY(line.isRunning());
    // The macro keeps processing events while it waits, which is what delivers the queued signals
    // to the recorder.
    QTRY_VERIFY(recorder.products.size() >= 3);
    line.stop();
    // Everything emitted before the thread ended is queued by now.
    QCoreApplication::processEvents();

    QVERIFY(!line.isRunning());
    const int cycles = line.cyclesCompleted();
    // Once the queue is drained, each completed cycle has exactly one product record, so stopping
    // neither loses nor cuts short a cycle.
    QCOMPARE(recorder.products.size(), cycles);
    QCOMPARE(recorder.events, expectedEvents(cycles, 3));
    // The slots ran on the test's thread alone, although the cycles were emitted from one other
    // thread.
    QCOMPARE(recorder.threads, QSet<QThread*> { QThread::currentThread() });
    QCOMPARE(emitters.size(), 1);
    QVERIFY(!emitters.contains(QThread::currentThread()));
}

void TestLineSimulator::settersTakeEffectWhileRunning()
{
    SimSystem host;
    Recorder recorder(&host);
    LineSimulator line(&host);
    line.setNgRate(0.0);
    line.setCyclesPerSecond(100);
    line.start();
    // Waiting for a first result makes sure the changes below meet a line that is already running
    // at rate 0. It also means last() in the lambda always has an element.
    QTRY_VERIFY(!recorder.cameraResults.isEmpty());

    line.setCyclesPerSecond(400);
    line.setCategories({ "异物" });
    line.setNgRate(1.0);
    // True when all 50 members of the newest image name this one category and nothing else. An OK
    // member has empty text, which splits into one empty string, so the count of 0 differs from
    // the size of 1 and the check fails.
    const auto lastIsAllForeignMatter = [&recorder] {
        const QJsonObject names
            = output(recorder.cameraResults.last().imageDatas.value(0), categoryOutput);
        for (const QString& member : names.keys()) {
            const QStringList found = names.value(member).toString().split(',');
            if (found.count("异物") != found.size())
                return false;
        }
        return names.size() == 50;
    };
    // Images made before the changes may still be queued, so the check is repeated until a later
    // one satisfies it.
    QTRY_VERIFY(lastIsAllForeignMatter());
    line.stop();
}

void TestLineSimulator::stopIsCleanAndIdempotent()
{
    SimSystem host;
    Recorder recorder(&host);
    // Held by pointer so that the test can destroy it while it runs; the host and recorder,
    // declared earlier, outlive it.
    auto line = std::make_unique<LineSimulator>(&host);
    line->setCyclesPerSecond(200);

    // Stopping a simulator that was never started must do nothing.
    line->stop();
    QVERIFY(!line->isRunning());
    line->start();
    // A second start must not begin a second run beside the first; the event comparison below
    // would show doubled or interleaved cycles.
    line->start();
    QTRY_VERIFY(line->cyclesCompleted() >= 2);
    line->stop();
    line->stop();
    QVERIFY(!line->isRunning());
    // Read after stop(), when the count can no longer rise, so it can be compared with what the
    // recorder holds once the queue is drained.
    const int firstRun = line->cyclesCompleted();
    QCoreApplication::processEvents();
    QCOMPARE(recorder.products.size(), firstRun);
    QCOMPARE(recorder.events, expectedEvents(firstRun, 3));

    // A restart carries on the line where it stopped.
    line->start();
    // Two waits are needed: the count rises on the simulator's thread, while the recorder's list
    // grows only as queued signals are delivered here.
    QTRY_VERIFY(line->cyclesCompleted() > firstRun);
    QTRY_VERIFY(recorder.products.size() > firstRun);
    // Index firstRun is the first product after the restart. If the first run completed 5 cycles,
    // it must be product 6 and not 1 again.
    QCOMPARE(recorder.products.at(firstRun).imageDatas.value(0).productId, firstRun + 1);
    // Destroying a running simulator ends its thread.
    line.reset();
}

KESTRO_TEST_GUILESS_MAIN(TestLineSimulator)
#include "tst_linesimulator.moc"
