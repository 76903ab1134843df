#include "HistoryDataWid.h"
#include "KestroDataWid.h"
#include "MessageGuard.h"
#include "ScreenFit.h"
#include "SimSystem.h"
#include "SysInterface.h"

#include <QDateTimeEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <memory>

namespace ScreenFit = kestro::ScreenFit;

// The host's main window is found by its class name.
class MainWindow : public QWidget {
    Q_OBJECT
};

namespace {

// What the opened dialog looked like while it ran modally.
struct OpenedDialog {
    QPointer<HistoryDataWid> dialog;
    QWidget* parent = nullptr;
    QSize size;
    QPoint pos;
    Qt::WindowModality modality = Qt::NonModal;
    QDateTime start;
};

// Clicks the history button; while the dialog runs, records it, lets
// `whileOpen` act on it, then closes it.
OpenedDialog clickHistory(
    KestroDataWid* view, const std::function<void(HistoryDataWid*)>& whileOpen = {})
{
    OpenedDialog seen;
    QTimer::singleShot(0, [&seen, whileOpen] {
        auto* dialog = qobject_cast<HistoryDataWid*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen.dialog = dialog;
        seen.parent = dialog->parentWidget();
        seen.size = dialog->size();
        seen.pos = dialog->pos();
        seen.modality = dialog->windowModality();
        seen.start = dialog->findChild<QDateTimeEdit*>("dateTimeStart")->dateTime();
        if (whileOpen)
            whileOpen(dialog);
        dialog->close();
    });
    QTest::mouseClick(view->findChild<QPushButton*>("btnHistoryData"), Qt::LeftButton);
    return seen;
}

struct HostFixture {
    HostFixture()
    {
        host.setCameraCount(3);
        host.setDataDir(dir.path());
        proxy = std::make_unique<SysInterface>(&host);
    }
    QTemporaryDir dir;
    SimSystem host;
    std::unique_ptr<SysInterface> proxy;
};

} // namespace

class TestHistoryButton : public QObject {
    Q_OBJECT

public:
    // Logical pixels at half the offscreen screen's: its 1600 x 1200 hold the
    // 1300 x 920 dialog, so where it is asked to go can be seen.
    static void initMain() { qputenv("QT_SCALE_FACTOR", "0.5"); }

private slots:
    void initTestCase() { MessageGuard::install(); }
    void opensOverTheMainWindow();
    void opensOverTheLastMainWindow();
    void centresWithoutAMainWindow();
    void panelAtTheLeftKeepsTheDialogOnScreen();
    void everyClickOpensAFreshDialog();
};

// The screen's area the dialog must lie within.
QRect Available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The host's main windows in the order the application lists its windows.
QWidgetList MainWindows()
{
    QWidgetList found;
    const QWidgetList topLevels = QApplication::topLevelWidgets();
    for (QWidget* widget : topLevels) {
        if (qobject_cast<MainWindow*>(widget))
            found.append(widget);
    }
    return found;
}

// Where the dialog of a view goes when it is centred on this main window.
QPoint PlaceOver(const KestroDataWid* view, const QWidget* mainWindow)
{
    const QPoint wanted(
        view->mapToGlobal(view->pos()).x() - 1300, (mainWindow->height() - 920) / 2);
    return ScreenFit::Within(QRect(wanted, QSize(1300, 920)), Available());
}

// The dialog belongs to the host's main window, sits left of the view and
// is vertically centred on the main window's height, then is moved onto the
// screen (the offscreen screen is smaller than the dialog).
void TestHistoryButton::opensOverTheMainWindow()
{
    HostFixture f;
    MainWindow mainWindow;
    auto* layout = new QVBoxLayout(&mainWindow);
    layout->setContentsMargins(1400, 10, 0, 0);
    auto* view = new KestroDataWid(f.proxy.get(), &mainWindow);
    layout->addWidget(view);
    mainWindow.resize(1950, 1000);
    mainWindow.move(0, 0);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));

    const OpenedDialog seen = clickHistory(view);

    QCOMPARE(seen.parent, &mainWindow);
    QCOMPARE(seen.size, QSize(1300, 920));
    QCOMPARE(seen.modality, Qt::WindowModal);
    const QPoint wanted(view->mapToGlobal(view->pos()).x() - 1300, (1000 - 920) / 2);
    QCOMPARE(seen.pos, ScreenFit::Within(QRect(wanted, QSize(1300, 920)), Available()));
    QTRY_VERIFY(seen.dialog.isNull());
}

// Of two main windows, the last one the application lists owns the dialog
// and gives the height it is centred on, even when the panel is in the other.
void TestHistoryButton::opensOverTheLastMainWindow()
{
    HostFixture f;
    MainWindow windows[2];
    const int heights[2] = { 1000, 1200 };
    for (int i = 0; i < 2; ++i) {
        new QVBoxLayout(&windows[i]);
        windows[i].layout()->setContentsMargins(700, 0, 0, 0);
        windows[i].setGeometry(0, 0, 1500, heights[i]);
    }
    auto* view = new KestroDataWid(f.proxy.get());
    const QWidgetList listed = MainWindows();
    QCOMPARE(listed.size(), 2);
    QWidget* last = listed.last();
    QWidget* other = listed.first();
    other->layout()->addWidget(view);
    for (MainWindow& window : windows)
        window.show();
    QVERIFY(QTest::qWaitForWindowExposed(other));
    QCOMPARE(MainWindows(), listed);
    QVERIFY(PlaceOver(view, last) != PlaceOver(view, other));

    const OpenedDialog seen = clickHistory(view);

    QCOMPARE(seen.parent, last);
    QCOMPARE(seen.pos, PlaceOver(view, last));
    QTRY_VERIFY(seen.dialog.isNull());
}

// A host without a "MainWindow" still gets the dialog, over the panel's window.
void TestHistoryButton::centresWithoutAMainWindow()
{
    HostFixture f;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new KestroDataWid(f.proxy.get(), &window);
    layout->addWidget(view);
    window.setGeometry(100, 50, 1600, 1200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const OpenedDialog seen = clickHistory(view);

    QCOMPARE(seen.parent, &window);
    QCOMPARE(seen.size, QSize(1300, 920));
    const QPoint centre = window.mapToGlobal(window.rect().center());
    const QPoint wanted(centre.x() - 650, centre.y() - 460);
    QCOMPARE(seen.pos, ScreenFit::Within(QRect(wanted, QSize(1300, 920)), Available()));
    QTRY_VERIFY(seen.dialog.isNull());
}

// A panel at the left of the host window asks for a place left of the
// screen; the dialog's left and top edges stay on it.
void TestHistoryButton::panelAtTheLeftKeepsTheDialogOnScreen()
{
    HostFixture f;
    MainWindow mainWindow;
    auto* layout = new QVBoxLayout(&mainWindow);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new KestroDataWid(f.proxy.get(), &mainWindow);
    layout->addWidget(view);
    mainWindow.setGeometry(Available().x(), Available().y(), 600, 500);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    QVERIFY(view->mapToGlobal(view->pos()).x() - 1300 < Available().left());

    const OpenedDialog seen = clickHistory(view);

    QCOMPARE(seen.parent, &mainWindow);
    QCOMPARE(seen.pos, Available().topLeft());
    QTRY_VERIFY(seen.dialog.isNull());
}

// A closed dialog is gone; the next click starts again from the defaults.
void TestHistoryButton::everyClickOpensAFreshDialog()
{
    HostFixture f;
    MainWindow mainWindow;
    auto* view = new KestroDataWid(f.proxy.get(), &mainWindow);
    mainWindow.show();

    const QDateTime defaultStart(QDate::currentDate(), QTime(8, 0, 0));
    const OpenedDialog first = clickHistory(view, [](HistoryDataWid* dialog) {
        dialog->findChild<QDateTimeEdit*>("dateTimeStart")
            ->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(6, 0, 0)));
    });
    QCOMPARE(first.start, defaultStart);
    QTRY_VERIFY(first.dialog.isNull());

    const OpenedDialog second = clickHistory(view);
    QCOMPARE(second.start, defaultStart);
    QTRY_VERIFY(second.dialog.isNull());
    QVERIFY(mainWindow.findChildren<HistoryDataWid*>().isEmpty());
}

KESTRO_TEST_MAIN(TestHistoryButton)
#include "tst_historybutton.moc"
