#include "MessageGuard.h"
#include "ScreenFit.h"

#include <QtTest>

namespace ScreenFit = kestro::ScreenFit;

class tst_ScreenFit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void within_data();
    void within();
};

void tst_ScreenFit::within_data()
{
    const QRect screen(0, 0, 1920, 1080);
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("placed");
    QTest::newRow("inside stays") << QRect(300, 80, 1300, 920) << screen << QPoint(300, 80);
    // 620 + 1300 = 1920 and 160 + 920 = 1080, the furthest position that still fits, so a limit
    // one pixel short would show here.
    QTest::newRow("touching the edges stays")
        << QRect(620, 160, 1300, 920) << screen << QPoint(620, 160);
    QTest::newRow("off the left") << QRect(-900, 80, 1300, 920) << screen << QPoint(0, 80);
    QTest::newRow("off the right") << QRect(1000, 80, 1300, 920) << screen << QPoint(620, 80);
    QTest::newRow("off the top") << QRect(300, -40, 1300, 920) << screen << QPoint(300, 0);
    QTest::newRow("off the bottom") << QRect(300, 500, 1300, 920) << screen << QPoint(300, 160);
    QTest::newRow("off two edges") << QRect(-5, 700, 1300, 920) << screen << QPoint(0, 160);
    QTest::newRow("taskbar at the top")
        << QRect(300, 10, 1300, 920) << QRect(0, 40, 1920, 1040) << QPoint(300, 40);
    // The left limit is the area's own edge, 1920, not 0.
    QTest::newRow("second screen to the right")
        << QRect(1800, 80, 1300, 920) << QRect(1920, 0, 2560, 1440) << QPoint(1920, 80);
    // The right and bottom limits turn negative here, 800 - 1300 = -500 and 600 - 920 = -320, so
    // the left and top edges must win.
    QTest::newRow("larger than the screen keeps left and top")
        << QRect(-900, 300, 1300, 920) << QRect(0, 0, 800, 600) << QPoint(0, 0);
    QTest::newRow("larger, already right of the left edge")
        << QRect(200, 300, 1300, 920) << QRect(0, 0, 800, 600) << QPoint(0, 0);
}

void tst_ScreenFit::within()
{
    QFETCH(QRect, wanted);
    QFETCH(QRect, available);
    QFETCH(QPoint, placed);
    QCOMPARE(ScreenFit::Within(wanted, available), placed);
}

KESTRO_TEST_GUILESS_MAIN(tst_ScreenFit)
#include "tst_screenfit.moc"
