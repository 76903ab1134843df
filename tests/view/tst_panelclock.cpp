#include "KestroDataWid.h"
#include "LineSimulator.h"
#include "MessageGuard.h"
#include "PanelProbe.h"
#include "ProcessClocks.h"
#include "SimSystem.h"
#include "SysInterface.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

constexpr qint64 StepMs = 10000;
constexpr int Steps = 6;
// The step after which the time of day is set.
constexpr int JumpAfter = 2;

// What a steady clock makes the panel show k steps after the line started,
// one product of 10 pieces a step: run time, capacity and detection time.
struct Figures {
    QString runTime;
    QString capacity;
    QString detectionTime;
};

Figures SteadyFigures(int k)
{
    const qint64 secs = k * StepMs / 1000;
    const QString runTime
        = QStringLiteral("%1:%2:%3").arg(secs / 3600).arg(secs % 3600 / 60).arg(secs % 60);
    if (k < 2) // one product in the window: no span to measure yet
        return { runTime, QString(), QString() };
    const double pieces = 10.0 * k;
    const double span = double((k - 1) * StepMs / 1000);
    return { runTime, QString::number(pieces * 3600 / span, 'f', 1),
        QStringLiteral("%1 ms").arg(span * 1000 / pieces, 0, 'f', 1) };
}

} // namespace

// The panel on its own clock, which no test replaces here: the time figures
// follow time passing, whatever the time of day does meanwhile.
class TestPanelClock : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void cleanup() { ProcessClocks::RestoreTimeOfDay(); }
    void figuresRiseSteadilyAcrossTimeOfDay_data();
    void figuresRiseSteadilyAcrossTimeOfDay();
};

void TestPanelClock::figuresRiseSteadilyAcrossTimeOfDay_data()
{
    QTest::addColumn<QTime>("startTimeOfDay");
    QTest::addColumn<qint64>("jumpMs");

    QTest::newRow("clock set back an hour") << QTime() << qint64(-3600 * 1000);
    QTest::newRow("clock set forward 90 minutes") << QTime() << qint64(90 * 60 * 1000);
    QTest::newRow("midnight passes") << QTime(23, 59, 35) << qint64(0);
}

void TestPanelClock::figuresRiseSteadilyAcrossTimeOfDay()
{
    QFETCH(QTime, startTimeOfDay);
    QFETCH(qint64, jumpMs);

    if (startTimeOfDay.isValid()) {
        const QDateTime start(QDate::currentDate(), startTimeOfDay);
        ProcessClocks::SetTimeOfDayBy(
            start.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch());
    }
    QTemporaryDir dir;
    SimSystem host;
    host.setDataDir(dir.path());
    host.setUserParam(QStringLiteral("detect_step"), 10);
    SysInterface proxy(&host);
    KestroDataWid view(&proxy);
    LineSimulator line(&host);
    emit host.curRunningModeChanged(CurModeRunning);
    auto* tickTimer = view.findChild<QTimer*>();
    QVERIFY(tickTimer);
    QSignalSpy ticks(tickTimer, &QTimer::timeout);

    for (int k = 1; k <= Steps; ++k) {
        const qint64 wallBefore = QDateTime::currentMSecsSinceEpoch();
        ProcessClocks::Advance(StepMs);
        if (k == JumpAfter + 1)
            ProcessClocks::SetTimeOfDayBy(jumpMs);
        // The wall clock a time-of-day reading would see really moved so.
        const qint64 wallMoved = QDateTime::currentMSecsSinceEpoch() - wallBefore;
        const qint64 wallWanted = StepMs + (k == JumpAfter + 1 ? jumpMs : 0);
        // Within half a step: a busy machine may hold the test up between
        // the two readings.
        QVERIFY2(qAbs(wallMoved - wallWanted) < StepMs / 2, qPrintable(QString::number(wallMoved)));
        // The one-second tick is overdue now; it lets the next product refresh.
        QVERIFY(ticks.wait(60000));
        line.runCycles(1);

        const Figures wanted = SteadyFigures(k);
        const QString at = QStringLiteral("step %1").arg(k);
        QVERIFY2(PanelProbe::label(&view, "lbRunTime") == wanted.runTime,
            qPrintable(at + ": " + PanelProbe::label(&view, "lbRunTime")));
        if (wanted.capacity.isEmpty())
            continue;
        QVERIFY2(PanelProbe::label(&view, "lbCapaPerHour") == wanted.capacity,
            qPrintable(at + ": " + PanelProbe::label(&view, "lbCapaPerHour")));
        QVERIFY2(PanelProbe::label(&view, "lbDTm") == wanted.detectionTime,
            qPrintable(at + ": " + PanelProbe::label(&view, "lbDTm")));
    }
    QCOMPARE(host.productResultCount(), Steps);
}

KESTRO_TEST_MAIN(TestPanelClock)
#include "tst_panelclock.moc"
