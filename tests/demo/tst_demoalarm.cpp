/*
 * Runs the demo as a child process with an alarm limit of 100 and again with 0, other options
 * unchanged, and checks each run twice: by the alarm line in standard error and by the alarm red
 * in the saved panel picture. The data function supplies the limit and the expected outcome. The
 * picture is read only after the process has ended with code 0.
 */
#include "DemoProcess.h"
#include "MessageGuard.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int WaitMs = 60000;
constexpr int ErrorTailLength = 3000;
const QColor AlarmRed(0xD3, 0x2F, 0x2F);
// The alarm line spans the panel: hundreds of pixels wide, a line high.
constexpr int AlarmPixels = 5000;

// Counts exact matches only, so pixels where the edge of a shape or letter blends into its
// surroundings are left out.
int PixelsOf(const QImage& image, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == colour ? 1 : 0;
    }
    return count;
}

} // namespace

// The demo's alarm options reach the panel as host parameters, and its
// headless picture shows the alarm.
class TestDemoAlarm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void screenshotShowsTheAlarm_data();
    void screenshotShowsTheAlarm();
};

void TestDemoAlarm::screenshotShowsTheAlarm_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<bool>("alarm");
    // Any NG row of the last 50 pieces is below 100%.
    QTest::newRow("limit 100") << QStringLiteral("100") << true;
    QTest::newRow("limit 0, off") << QStringLiteral("0") << false;
}

void TestDemoAlarm::screenshotShowsTheAlarm()
{
    QFETCH(QString, rate);
    QFETCH(bool, alarm);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shots = dir.filePath(QStringLiteral("shots"));
    DemoProcess demo(
        { QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--seed"), QStringLiteral("5"),
            QStringLiteral("--cycles"), QStringLiteral("30"), QStringLiteral("--rate"),
            QStringLiteral("100"), QStringLiteral("--batch-interval"), QStringLiteral("200"),
            QStringLiteral("--alarm-rate"), rate, QStringLiteral("--alarm-window"),
            QStringLiteral("50"), QStringLiteral("--sparkline-minute"), QStringLiteral("50"),
            QStringLiteral("--screenshot"), shots });
    QVERIFY(demo.start());
    QVERIFY(demo.waitForExit(WaitMs));
    // The exit code is checked first, so a failed run shows the end of its error output, not a
    // missing picture.
    QVERIFY2(demo.exitCode() == 0, qPrintable(demo.errorOutput().right(ErrorTailLength)));

    QCOMPARE(demo.errorOutput().contains(QStringLiteral("合格率报警：最近50件合格率")), alarm);
    const QImage panel(QDir(shots).filePath(QStringLiteral("panel.png")));
    QVERIFY(!panel.isNull());
    const int red = PixelsOf(panel, AlarmRed);
    // With the alarm a few red pixels are not enough, while without it a single one fails the
    // test.
    QVERIFY2(alarm ? red > AlarmPixels : red == 0, qPrintable(QString::number(red)));
}

KESTRO_TEST_GUILESS_MAIN(TestDemoAlarm)
#include "tst_demoalarm.moc"
