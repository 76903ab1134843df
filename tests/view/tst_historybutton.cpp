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

private slots:
    void initTestCase() { MessageGuard::install(); }
    void opensOverTheMainWindow();
    void centresWithoutAMainWindow();
    void panelAtTheLeftKeepsTheDialogOnScreen();
    void everyClickOpensAFreshDialog();
};

// The screen's area the dialog must lie within.
QRect Available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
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
