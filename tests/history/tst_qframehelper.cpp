/*
 * Drives QFrameHelper with synthetic mouse gestures on real frameless windows and compares the
 * window geometry before and after. A gesture picks the widget under its start point, then sends
 * it a press, two moves and a release in screen coordinates. The data rows vary the start point
 * and the movable and resizable switches, while the other tests cover a button inside the title
 * and one helper passed between two windows. Windows must be exposed before a gesture starts,
 * since their positions are part of the result.
 */
#include "MessageGuard.h"
#include "QFrameHelper.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

// A frameless window with a plain title strip over a body, as dialogs use it.
class FramelessWindow : public QWidget {
public:
    // Window rows 0 to 59 are the title; row 60 is the first of the body. The drag rows test both
    // sides of that border.
    static constexpr int TitleHeight = 60;

    FramelessWindow()
        : QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint)
    {
        auto* layout = new QVBoxLayout(this);
        // Without margins or spacing the title strip starts at row 0 and ends exactly where the
        // height given to the helper ends. Default margins would shift it down.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        title->setFixedHeight(TitleHeight);
        layout->addWidget(title);
        layout->addWidget(body, 1);
        setGeometry(100, 100, 400, 300);
    }

    // These initializers run after the QWidget base is built and before the constructor body, so
    // the layout code can already use both. As children they are deleted with the window.
    QWidget* title = new QWidget(this);
    QWidget* body = new QWidget(this);
};

class TestQFrameHelper : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void drag_data();
    void drag();
    void buttonInTitleKeepsItsClick();
    void activatingElsewhereReleasesTheFirst();

private:
    static void sendMouse(
        QWidget* hit, QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons);
    static void dragFrom(QWidget* window, const QPoint& start, const QPoint& delta);
};

// Events go to the child under the point, as the window system would deliver them.
void TestQFrameHelper::sendMouse(
    QWidget* hit, QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons)
{
    // The event carries the same point three ways: relative to the receiver, to its window and to
    // the screen. The first two are worked out anew for each event, because the window may have
    // moved since the last one.
    const QPoint local = hit->mapFromGlobal(global);
    QMouseEvent event(type, local, hit->window()->mapFromGlobal(global), global, Qt::LeftButton,
        buttons, Qt::NoModifier);
    QApplication::sendEvent(hit, &event);
}

void TestQFrameHelper::dragFrom(QWidget* window, const QPoint& start, const QPoint& delta)
{
    // The receiver is chosen once and kept for the whole gesture, just as a pressed widget goes on
    // getting the mouse until release, even when the pointer leaves it.
    QWidget* hit = window->childAt(start);
    if (!hit)
        hit = window;
    // Fixed before the press: once the window follows the drag, mapping start again would give a
    // different screen point.
    const QPoint global = window->mapToGlobal(start);
    sendMouse(hit, QEvent::MouseButtonPress, global, Qt::LeftButton);
    // The halfway stop catches offsets being added up. With a delta of (-20, 0), moving by -10 and
    // then by the full -20 would end at -30.
    sendMouse(hit, QEvent::MouseMove, global + delta / 2, Qt::LeftButton);
    sendMouse(hit, QEvent::MouseMove, global + delta, Qt::LeftButton);
    sendMouse(hit, QEvent::MouseButtonRelease, global + delta, Qt::NoButton);
}

void TestQFrameHelper::drag_data()
{
    QTest::addColumn<bool>("movable");
    QTest::addColumn<bool>("resizable");
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("expected");

    const QRect initial(100, 100, 400, 300);
    const QPoint delta(37, -12);
    // The window goes from (100, 100) to (137, 88) and keeps its size of 400 by 300.
    QTest::newRow("drag in the title moves by the delta")
        << true << false << QPoint(200, 30) << delta << initial.translated(delta);
    QTest::newRow("drag on the title's last row moves")
        << true << false << QPoint(200, 59) << delta << initial.translated(delta);
    QTest::newRow("drag just below the title stays")
        << true << false << QPoint(200, 60) << delta << initial;
    QTest::newRow("drag in the body stays")
        << true << false << QPoint(200, 150) << delta << initial;
    QTest::newRow("not movable: drag in the title stays")
        << false << false << QPoint(200, 30) << delta << initial;
    // The last column of a 400 pixel wide window is 399, so x = 398 lies at the right edge, in the
    // body.
    QTest::newRow("not resizable: right edge stays")
        << true << false << QPoint(398, 150) << QPoint(50, 0) << initial;
    QTest::newRow("not resizable: bottom-right corner stays")
        << true << false << QPoint(398, 298) << QPoint(50, 40) << initial;
    // With resizing off, a press at x = 1 counts as an ordinary title press, so the window moves
    // to x = 80.
    QTest::newRow("not resizable: left edge of the title moves, keeps the size")
        << true << false << QPoint(1, 30) << QPoint(-20, 0) << initial.translated(-20, 0);
    QTest::newRow("resizable: right edge resizes")
        << true << true << QPoint(398, 150) << QPoint(50, 0) << initial.adjusted(0, 0, 50, 0);
    // This point lies in the movable title as well, so resizing has to win over moving. The left
    // edge goes to 90 and the top to 80 while the opposite corner stays, giving 410 by 320.
    QTest::newRow("resizable: top-left corner resizes")
        << true << true << QPoint(1, 1) << QPoint(-10, -20) << initial.adjusted(-10, -20, 0, 0);
}

void TestQFrameHelper::drag()
{
    QFETCH(bool, movable);
    QFETCH(bool, resizable);
    QFETCH(QPoint, start);
    QFETCH(QPoint, delta);
    QFETCH(QRect, expected);

    FramelessWindow window;
    auto* helper = new QFrameHelper(&window);
    helper->activateOn(&window);
    helper->setTitleHeight(FramelessWindow::TitleHeight);
    helper->setWidgetMovable(movable);
    helper->setWidgetResizable(resizable);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The expected rectangles assume this start. If the window system placed the window elsewhere,
    // the test stops here rather than blaming the drag.
    QCOMPARE(window.geometry(), QRect(100, 100, 400, 300));

    dragFrom(&window, start, delta);
    QApplication::processEvents();
    QCOMPARE(window.geometry(), expected);
}

// A button in the title takes its own press, so clicking it never drags the window.
void TestQFrameHelper::buttonInTitleKeepsItsClick()
{
    FramelessWindow window;
    auto* button = new QPushButton(window.title);
    button->setGeometry(300, 5, 90, 50);
    auto* helper = new QFrameHelper(&window);
    helper->activateOn(&window);
    helper->setTitleHeight(FramelessWindow::TitleHeight);
    helper->setWidgetMovable(true);
    helper->setWidgetResizable(false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QPoint before = window.pos();
    // The press at (320, 30) is inside the button, which spans x 300 to 389 and y 5 to 54, and
    // also inside the title, where a press would otherwise start a move.
    dragFrom(&window, QPoint(320, 30), QPoint(40, 40));
    QApplication::processEvents();
    QCOMPARE(window.pos(), before);
}

// Activating on a second window hands the charge over: the first is no longer moved.
void TestQFrameHelper::activatingElsewhereReleasesTheFirst()
{
    FramelessWindow first;
    FramelessWindow second;
    // The first window covers x 100 to 499, so the two do not overlap.
    second.move(600, 100);
    QFrameHelper helper;
    // The height is set before either activation and must carry over to both windows. Movability
    // is not set, so the second window's move also relies on the helper's default.
    helper.setTitleHeight(FramelessWindow::TitleHeight);
    helper.activateOn(&first);
    helper.activateOn(&second);
    first.show();
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&first));
    QVERIFY(QTest::qWaitForWindowExposed(&second));

    dragFrom(&first, QPoint(200, 30), QPoint(30, 30));
    dragFrom(&second, QPoint(200, 30), QPoint(30, 30));
    QApplication::processEvents();
    // The second window's move shows that the helper is working, so the first one staying put
    // means it was released.
    QCOMPARE(second.pos(), QPoint(630, 130));
    QCOMPARE(first.pos(), QPoint(100, 100));
}

KESTRO_TEST_MAIN(TestQFrameHelper)
#include "tst_qframehelper.moc"
