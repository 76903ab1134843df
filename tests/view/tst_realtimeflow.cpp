/*
 * Runs a simulated line against the plug-in and checks that the panel's labels and tables and the
 * database file all agree with the same expected counts. LineSimulator feeds the host, the panel
 * counts and sends results back to it, and the store writes to the temporary folder. After the
 * line stops, expectedAfter works out the counts from the line's own verdicts. The panel is read
 * while it lives, the file only after the panel is destroyed.
 */
#include "LineSimulator.h"
#include "MentionReference.h"
#include "MessageGuard.h"
#include "PanelProbe.h"
#include "PluginWidget.h"
#include "SimSystem.h"
#include "StoreTestDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int Cameras = 3;
constexpr int Rows = 20;
// A minimum, not the exact count: 400 cycles of 20 rows make at least 8000 pieces.
constexpr int TargetCycles = 400;

// What the panel must show after n cycles, worked out from the line itself.
struct Expected {
    int ng = 0;
    int camNg[Cameras] = {};
    QMap<QString, int> stationItems[Cameras];
};

// Rows are numbered through the whole run, so cycle 2 starts at row 20. A piece is NG once if any
// camera rejects it: a row NG at cameras 0 and 2 adds 1 to ng and 1 to each of those two cameras.
// Each NG verdict counts under one category, the dominant one.
Expected expectedAfter(const LineSimulator& line, int cycles)
{
    Expected e;
    for (quint64 row = 0; row < quint64(cycles) * Rows; ++row) {
        bool rowNg = false;
        for (int cam = 0; cam < Cameras; ++cam) {
            if (!line.isNg(cam, row))
                continue;
            rowNg = true;
            ++e.camNg[cam];
            ++e.stationItems[cam][MentionReference::Dominant(line.categoriesAt(cam, row))];
        }
        e.ng += rowNg ? 1 : 0;
    }
    return e;
}

} // namespace

// The whole realtime path as a host runs it: the line on its own thread, the
// plug-in loaded from its file, the panel, the store and its database file.
class TestRealtimeFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void lineRunIsCountedShownAndStored();
};

void TestRealtimeFlow::lineRunIsCountedShownAndStored()
{
    QTemporaryDir dir;
    SimSystem host;
    host.setCameraCount(Cameras);
    host.setDataDir(dir.path());
    host.setTaskName(QStringLiteral("KX-200"));
    // Must match the line's rows per cycle set below, as every total is taken as cycles * Rows.
    host.setUserParam(QStringLiteral("detect_step"), Rows);

    QPluginLoader loader(QStringLiteral(PLUGIN_FILE));
    auto* root = qobject_cast<PluginWidget*>(loader.instance());
    QVERIFY2(root, qPrintable(loader.errorString()));
    std::unique_ptr<PluginWidget> panel(root->createWidget(&host));

    LineSimulator line(&host);
    line.setCameraCount(Cameras);
    line.setRowsPerCycle(Rows);
    line.setSeed(7);
    line.setNgRate(0.02);
    line.setCyclesPerSecond(1000);
    emit host.curRunningModeChanged(CurModeRunning);

    line.start();
    QTRY_VERIFY_WITH_TIMEOUT(line.cyclesCompleted() >= TargetCycles, 30000);
    line.stop();
    // Read after stop(), since the line may have gone past TargetCycles before it was stopped.
    const int cycles = line.cyclesCompleted();
    const int pieces = cycles * Rows;
    // Waiting runs the event loop, so signals queued from the line's thread reach the panel before
    // its labels are read; one result per cycle marks the end.
    QTRY_COMPARE(host.productResultCount(), cycles);

    const Expected expected = expectedAfter(line, cycles);
    // With no NG piece the NG comparisons below would hold at zero and prove nothing.
    QVERIFY(expected.ng > 0);
    QCOMPARE(PanelProbe::label(panel.get(), "lbTotal"), QString::number(pieces));
    QCOMPARE(PanelProbe::label(panel.get(), "lbNGCount"), QString::number(expected.ng));
    QCOMPARE(PanelProbe::label(panel.get(), "lbOKCount"), QString::number(pieces - expected.ng));
    for (int cam = 0; cam < Cameras; ++cam) {
        // Column 1 holds the camera's total, 2 its OK count and 3 its NG count.
        QCOMPARE(PanelProbe::camCell(panel.get(), cam, 1), QString::number(pieces));
        QCOMPARE(PanelProbe::camCell(panel.get(), cam, 3), QString::number(expected.camNg[cam]));
        QCOMPARE(PanelProbe::camCell(panel.get(), cam, 2),
            QString::number(pieces - expected.camNg[cam]));
        QCOMPARE(PanelProbe::stationCounts(panel.get(), cam), expected.stationItems[cam]);
    }
    QCOMPARE(host.productResults()
                 .last()
                 .result.value("1")
                 .toObject()
                 .value("roiResult")
                 .toObject()
                 .size(),
        Rows);

    // The store writes what is still pending when its panel goes.
    panel.reset();
    delete root;
    StoreTestDatabase file(
        StoreTestDatabase::InFolder(dir.path()), StoreTestDatabase::Mode::ReadOnly);
    const auto stats = file.Stats();
    const auto items = file.Items();
    QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
    QVERIFY(!stats.isEmpty());
    // The run may be spread over several stored rows, so only the sums are compared, not how many
    // rows there are.
    qint64 total = 0, ng = 0, ok = 0;
    qint64 camNg[Cameras] = {};
    for (const auto& row : stats) {
        QCOMPARE(row.prjName, QStringLiteral("KX-200"));
        total += row.total;
        ng += row.ng;
        ok += row.ok;
        // camData is an array with one object per camera: {"camID":1,"camNGCount":2} adds 2 to
        // camNg[1].
        const QJsonArray camArray = QJsonDocument::fromJson(row.camData.toUtf8()).array();
        for (const QJsonValue& cam : camArray)
            camNg[cam["camID"].toInt()] += cam["camNGCount"].toInt();
    }
    QCOMPARE(total, qint64(pieces));
    QCOMPARE(ng, qint64(expected.ng));
    QCOMPARE(ok, qint64(pieces - expected.ng));
    for (int cam = 0; cam < Cameras; ++cam)
        QCOMPARE(camNg[cam], qint64(expected.camNg[cam]));

    QMap<QString, int> storedItems[Cameras];
    for (const auto& row : items) {
        // detectItem maps the camera index, as text, to a list of items:
        // {"1":[{"name":"A","value":3}]} adds 3 to storedItems[1]["A"].
        const QJsonObject stations = QJsonDocument::fromJson(row.detectItem.toUtf8()).object();
        for (auto it = stations.constBegin(); it != stations.constEnd(); ++it) {
            for (const QJsonValue& item : it.value().toArray())
                storedItems[it.key().toInt()][item["name"].toString()] += item["value"].toInt();
        }
    }
    for (int cam = 0; cam < Cameras; ++cam)
        QCOMPARE(storedItems[cam], expected.stationItems[cam]);
}

KESTRO_TEST_MAIN(TestRealtimeFlow)
#include "tst_realtimeflow.moc"
