#include "DemoProcess.h"
#include "KestroDatas.h"
#include "MessageGuard.h"
#include "PlantLedger.h"
#include "PlantServerProcess.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

constexpr int BatchIntervalMs = 50;
// The same name in every run, so the server sees the four processes as one line whose file goes on
// growing.
const QString LineName = QStringLiteral("LK");

} // namespace

// The demo host shipping to a real server, killed outright while batches
// are on their way and started again on its folder.
class TestPlantKill : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void killedWhileShippingShipsEachBatchOnce();

private:
    QStringList Arguments(const QString& dataDir, int seed) const;

    PlantServerProcess server;
};

void TestPlantKill::initTestCase()
{
    MessageGuard::install();
    QVERIFY2(PlantServerProcess::Available(), "postgresql-15 and libqt5sql5-psql are needed");
    QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
    server.SetPasswordFileEnv();
}

QStringList TestPlantKill::Arguments(const QString& dataDir, int seed) const
{
    return { QStringLiteral("--data-dir"), dataDir, QStringLiteral("--seed"), QString::number(seed),
        QStringLiteral("--batch-interval"), QString::number(BatchIntervalMs),
        QStringLiteral("--rate"), QStringLiteral("50"), QStringLiteral("--print-commits"),
        QStringLiteral("--server"), server.Uri(), QStringLiteral("--line"), LineName };
}

void TestPlantKill::killedWhileShippingShipsEachBatchOnce()
{
    QTemporaryDir dir;
    PlantLedger::Server plant(server.Uri());
    for (int run = 0; run < 3; ++run) {
        DemoProcess demo(Arguments(dir.path(), run + 1));
        demo.setEnvironment(QStringLiteral("KESTRO_PLANT_RETRY_MS"), QStringLiteral("20"));
        QVERIFY(demo.start());
        QVERIFY2(demo.waitForCommits(30, 30000), qPrintable(demo.errorOutput()));
        const qint64 before = plant.Rows(LineName);
        QTRY_VERIFY_WITH_TIMEOUT(plant.Rows(LineName) > before, 60000);
        demo.kill();
        QVERIFY(demo.waitForExit(60000));
        QCOMPARE(demo.exitStatus(), QProcess::CrashExit);
    }
    // The headless run waits for the server to hold every batch.
    QTemporaryDir shots;
    DemoProcess last(Arguments(dir.path(), 9)
        + QStringList { QStringLiteral("--cycles"), QStringLiteral("5"),
            QStringLiteral("--screenshot"), shots.path() });
    last.setEnvironment(QStringLiteral("KESTRO_PLANT_RETRY_MS"), QStringLiteral("20"));
    QVERIFY(last.start());
    QVERIFY2(last.waitForExit(120000), qPrintable(last.errorOutput()));
    QCOMPARE(last.exitCode(), 0);
    QVERIFY2(last.strayLines().contains(QStringLiteral("PLANT WAITING 0")),
        qPrintable(last.strayLines().join(QLatin1Char('\n'))));

    QCOMPARE(plant.RawRows(LineName), PlantLedger::LocalRawRows(dir.path()));
    KestroDatas store(dir.path());
    QCOMPARE(plant.Sums(LineName), PlantLedger::Answers(store, dir.path()));
}

KESTRO_TEST_GUILESS_MAIN(TestPlantKill)
#include "tst_plantkill.moc"
