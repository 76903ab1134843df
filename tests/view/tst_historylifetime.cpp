#include "CameraResultFactory.h"
#include "MessageGuard.h"
#include "PluginWidget.h"
#include "SimSystem.h"
#include "StoreTestDatabase.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QDialog>
#include <QElapsedTimer>
#include <QPluginLoader>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

namespace f = CameraResultFactory;

// The store thread may be held up for long on a busy machine.
constexpr int WaitMs = 60000;

// The host's main window is found by its class name.
class MainWindow : public QWidget {
    Q_OBJECT
};

// A history dialog opened from a panel must not outlive the panel's proxy:
// the host may destroy the panel while the dialog runs.
class TestHistoryLifetime : public QObject {
    Q_OBJECT

public:
    // How the host ends the panel while its dialog runs.
    enum class PanelEnd { Deleted, DeletedLater, WindowDeleted };
    Q_ENUM(PanelEnd)

private slots:
    void initTestCase();
    void cleanupTestCase();
    void panelDestroyedWhileDialogRuns_data();
    void panelDestroyedWhileDialogRuns();

private:
    static void End(PanelEnd end, QWidget* panel, QWidget* mainWindow);

    QPluginLoader loader { QStringLiteral(PLUGIN_FILE) };
    PluginWidget* root = nullptr;
};

void TestHistoryLifetime::initTestCase()
{
    MessageGuard::install();
    // The one product this test stores is written at once, not after 4 s.
    qputenv("KESTRO_BATCH_INTERVAL_MS", "1");
    root = qobject_cast<PluginWidget*>(loader.instance());
    QVERIFY2(root, qPrintable(loader.errorString()));
}

void TestHistoryLifetime::cleanupTestCase()
{
    delete loader.instance();
}

void TestHistoryLifetime::panelDestroyedWhileDialogRuns_data()
{
    QTest::addColumn<PanelEnd>("end");
    QTest::newRow("panel deleted") << PanelEnd::Deleted;
    QTest::newRow("panel deleted later") << PanelEnd::DeletedLater;
    QTest::newRow("main window deleted") << PanelEnd::WindowDeleted;
}

// The panel goes from a call queued while the dialog's event loop runs, with
// a find in flight whose result would select a row and read the host. The
// view is then gone before exec() returns in it, so under the sanitizers any
// use of the view after exec() is reported.
void TestHistoryLifetime::panelDestroyedWhileDialogRuns()
{
    QFETCH(PanelEnd, end);
    QTemporaryDir dir;
    SimSystem host;
    host.setCameraCount(3);
    host.setDataDir(dir.path());
    host.setTaskName(QStringLiteral("KX-100"));

    QPointer<MainWindow> mainWindow = new MainWindow;
    auto* layout = new QVBoxLayout(mainWindow);
    QPointer<QWidget> panel = root->createWidget(&host);
    layout->addWidget(panel);
    mainWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(mainWindow));

    emit host.cameraDetectionCompleted(f::cameraResult(0, f::verdicts({ 1 })));
    emit host.productDetectionCompleted(f::productResult(1));
    StoreTestDatabase file(
        StoreTestDatabase::InFolder(dir.path()), StoreTestDatabase::Mode::ReadOnly);
    QTRY_COMPARE_WITH_TIMEOUT(file.Stats().size(), 1, WaitMs);

    QPointer<QDialog> dialog;
    bool survivedPanel = false;
    // A dialog that outlived its panel would run on: close it once its find
    // result has been shown, so the test ends either way.
    QTimer watchdog;
    QElapsedTimer waited;
    connect(&watchdog, &QTimer::timeout, [&] {
        if (!dialog) {
            watchdog.stop();
            return;
        }
        const auto* models = dialog->findChild<QTableWidget*>("tblWidProject");
        if (models->rowCount() == 0 && waited.elapsed() < 5000)
            return;
        survivedPanel = true;
        dialog->close();
    });
    QTimer::singleShot(0, [&] {
        dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        const QDateTime now = QDateTime::currentDateTime();
        dialog->findChild<QDateTimeEdit*>("dateTimeStart")->setDateTime(now.addDays(-1));
        dialog->findChild<QDateTimeEdit*>("dateTimeEnd")->setDateTime(now.addDays(1));
        dialog->findChild<QPushButton*>("btnFind")->click();
        End(end, panel, mainWindow);
        waited.start();
        watchdog.start(10);
    });
    panel->findChild<QPushButton*>("btnHistoryData")->click();

    QVERIFY2(!survivedPanel, "the dialog outlived its panel");
    QVERIFY(dialog.isNull());
    QVERIFY(panel.isNull());
    // Whatever the store thread still answers reaches no dialog.
    QCoreApplication::processEvents();
    if (mainWindow)
        QVERIFY(mainWindow->findChildren<QDialog*>().isEmpty());
    delete mainWindow;
}

void TestHistoryLifetime::End(PanelEnd end, QWidget* panel, QWidget* mainWindow)
{
    switch (end) {
    case PanelEnd::Deleted:
        delete panel;
        return;
    case PanelEnd::DeletedLater:
        panel->deleteLater();
        return;
    case PanelEnd::WindowDeleted:
        delete mainWindow;
        return;
    }
}

KESTRO_TEST_MAIN(TestHistoryLifetime)
#include "tst_historylifetime.moc"
