#include "CapacityWindow.h"
#include "MessageGuard.h"

#include <QtTest>

using kestro::CapacityWindow;

class tst_CapacityWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void addingPrunesWithoutATick();
    void figuresOfTheWindow();
};

// A stopped host keeps inspecting without the one-second tick: the window
// still holds one minute, not every product since the stop.
void tst_CapacityWindow::addingPrunesWithoutATick()
{
    CapacityWindow window;
    const qint64 t0 = 1000000;
    for (qint64 ms = 0; ms < 10 * 60 * 1000; ms += 100)
        window.Add(t0 + ms, 10);
    QVERIFY2(window.Size() <= 611, qPrintable(QString::number(window.Size())));
    QVERIFY(window.Size() >= 600);
    QCOMPARE(window.AgeSecs(t0 + 10 * 60 * 1000 - 100), qint64(60));
}

void tst_CapacityWindow::figuresOfTheWindow()
{
    CapacityWindow window;
    QVERIFY(window.IsEmpty());
    QCOMPARE(window.AgeSecs(5000), qint64(0));
    window.Add(0, 10);
    window.Add(20000, -4);
    window.Add(40000, 10);
    QCOMPARE(window.Pieces(), qint64(20));
    QCOMPARE(window.AgeSecs(50000), qint64(50));
    // Sixty seconds old stays, sixty-one does not.
    window.Prune(60999);
    QCOMPARE(window.Size(), 3);
    window.Prune(61000);
    QCOMPARE(window.Size(), 2);
    QCOMPARE(window.AgeSecs(61000), qint64(41));
}

KESTRO_TEST_GUILESS_MAIN(tst_CapacityWindow)
#include "tst_capacitywindow.moc"
