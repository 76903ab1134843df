/*
 * Hosts the plug-in's panel in a window, with controls that drive a simulated line against it.
 * LoadPlugin must succeed before anything that touches the panel, since the constructor builds
 * only the host, the line and the controls. Changes of rows or model first stop the line and
 * deliver its queued results, then change the settings and restart it if it was running. The
 * headless run is a chain of timers: cycles, panel picture, settling time, optional wait for the
 * server, then the history dialog, whose pictures decide the exit code.
 */
#include "MainWindow.h"

#include "LineSimulator.h"
#include "PlantWait.h"
#include "PluginWidget.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDebug>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

constexpr int Cameras = 3;
constexpr int DefaultRows = 10;
// The host keeps every product result it is sent; a long run must not.
constexpr int HousekeepingMs = 5000;
// Headless history screenshot: a little more than the panel's batch window,
// then polls for the find result and a moment for the answers that follow it.
constexpr int BatchSettleMarginMs = 500;
constexpr int HistoryPolls = 100;
constexpr int HistoryPollMs = 50;
constexpr int HistorySettleMs = 300;
// The dialog's rolling presets, shortest first, by the days they span.
struct RollingPreset {
    int days;
    const char* label;
};
// ChooseHistoryRange takes the first entry that is long enough, so the order matters. The labels
// must equal the texts in the dialog's box exactly.
constexpr RollingPreset RollingPresets[]
    = { { 7, "最近7天" }, { 30, "最近30天" }, { 365, "最近一年" } };
constexpr int PlantWaitMs = 60000;

} // namespace

MainWindow::MainWindow(const QString& dataDir, QWidget* parent)
    : QMainWindow(parent)
    , line(new LineSimulator(&host, this))
{
    setWindowTitle(QStringLiteral("Kestro 演示主机"));
    host.setCameraCount(Cameras);
    // Has to come before BuildControls, which fills the model box from the folders found here.
    host.setDataDir(PrepareDataDir(dataDir));
    host.setUserParam(QStringLiteral("detect_step"), DefaultRows);

    line->setCameraCount(Cameras);
    line->setRowsPerCycle(DefaultRows);
    line->setCategories(LineSimulator::defaultCategories());
    line->setNgRate(0.02);
    connect(line, &LineSimulator::cycleCompleted, this, &MainWindow::UpdateStatus);

    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    panelHolder = new QWidget(central);
    panelHolder->setLayout(new QVBoxLayout);
    panelHolder->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panelHolder, 1);
    layout->addWidget(BuildControls(), 0, Qt::AlignTop);
    setCentralWidget(central);
    resize(860, 860);

    housekeeping = new QTimer(this);
    connect(housekeeping, &QTimer::timeout, this, [this] { host.clearProductResults(); });
    housekeeping->start(HousekeepingMs);
}

MainWindow::~MainWindow()
{
    // The order matters. The line stops first so that it feeds nothing into a panel being deleted.
    // Left to Qt's parent ownership, the panel would go only after host, a member of this window,
    // was already destroyed.
    line->stop();
    // The panel writes its pending figures now; the root is a widget too and
    // must go while the application is still there.
    delete panel;
    delete root;
}

QStringList MainWindow::ProductModels()
{
    return { QStringLiteral("KX-100"), QStringLiteral("KX-200"), QStringLiteral("KX-300") };
}

// mkpath also creates the data folder itself and leaves existing folders as they are.
QString MainWindow::PrepareDataDir(const QString& dir)
{
    for (const QString& model : ProductModels())
        QDir(dir).mkpath(model);
    return dir;
}

QStringList MainWindow::PluginCandidates()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString name = QStringLiteral(KESTRO_PLUGIN_FILE_NAME);
    return { appDir + QStringLiteral("/plugins/widgets/") + name,
        appDir + QStringLiteral("/" KESTRO_INSTALL_PLUGIN_DIR "/") + name,
        QStringLiteral(KESTRO_BUILD_PLUGIN_DIR "/") + name };
}

// The first candidate that exists decides: if it cannot be loaded or is no PluginWidget, that is
// reported and later candidates are not tried. On success root makes every panel from then on.
bool MainWindow::LoadPlugin(QString* error)
{
    const QStringList candidates = PluginCandidates();
    for (const QString& file : candidates) {
        if (!QFileInfo::exists(file))
            continue;
        loader.setFileName(file);
        root = qobject_cast<PluginWidget*>(loader.instance());
        if (!root) {
            *error = QStringLiteral("%1: %2").arg(file, loader.errorString());
            return false;
        }
        ReplacePanel();
        return true;
    }
    *error = QStringLiteral("plug-in not found in:\n  ") + candidates.join(QStringLiteral("\n  "));
    return false;
}

QWidget* MainWindow::BuildControls()
{
    auto* box = new QGroupBox(QStringLiteral("模拟产线"));
    auto* form = new QFormLayout(box);

    btnRun = new QPushButton(QStringLiteral("运行"), box);
    btnRun->setCheckable(true);
    connect(btnRun, &QPushButton::toggled, this, &MainWindow::SetRunning);
    form->addRow(btnRun);

    comboRows = new QComboBox(box);
    // The first entry equals DefaultRows, so the box agrees with the line and the host before the
    // user picks anything.
    for (int rows = 10; rows <= 50; rows += 10)
        comboRows->addItem(QString::number(rows), rows);
    connect(comboRows, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &MainWindow::ApplyRowsPerCycle);
    form->addRow(QStringLiteral("每周期排数"), comboRows);

    spinRate = new QDoubleSpinBox(box);
    spinRate->setRange(0.5, 100);
    spinRate->setDecimals(1);
    spinRate->setValue(line->cyclesPerSecond());
    connect(spinRate, qOverload<double>(&QDoubleSpinBox::valueChanged), line,
        &LineSimulator::setCyclesPerSecond);
    form->addRow(QStringLiteral("每秒周期数"), spinRate);

    spinNgRate = new QDoubleSpinBox(box);
    spinNgRate->setRange(0, 100);
    spinNgRate->setDecimals(1);
    spinNgRate->setSuffix(QStringLiteral(" %"));
    spinNgRate->setValue(line->ngRate() * 100);
    connect(spinNgRate, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        [this](double percent) { line->setNgRate(percent / 100); });
    form->addRow(QStringLiteral("NG比例"), spinNgRate);

    comboModel = new QComboBox(box);
    comboModel->addItems(QDir(host.dataDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot));
    // The box is filled before its signal is connected, so ApplyProductModel does not run for the
    // first entry and the task name is set by hand. Running it here would fail, as no plug-in is
    // loaded yet.
    host.setTaskName(comboModel->currentText());
    connect(comboModel, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &MainWindow::ApplyProductModel);
    form->addRow(QStringLiteral("产品型号"), comboModel);

    lbStatus = new QLabel(box);
    form->addRow(lbStatus);
    auto* dataDir = new QLabel(QStringLiteral("数据目录：\n%1").arg(host.dataDir()), box);
    dataDir->setWordWrap(true);
    dataDir->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(dataDir);
    UpdateStatus();
    return box;
}

// Going through the spin box limits the rate to 0.5 to 100 with one decimal and keeps the display
// right; valueChanged passes it on to the line. The lower bound also keeps the division in
// RunHeadlessCycle away from zero.
void MainWindow::SetCyclesPerSecond(double rate)
{
    spinRate->setValue(rate);
}

void MainWindow::SetSeed(quint32 seed)
{
    line->setSeed(seed);
}

// With the default of 4000 ms the headless run waits 4500 ms after its pictures of the panel.
void MainWindow::SetBatchInterval(int ms)
{
    batchIntervalMs = ms;
}

void MainWindow::SetHistoryDays(int days)
{
    historyDays = days;
}

void MainWindow::SetKeepDays(int days)
{
    ChangeUserParam(QStringLiteral("kestro_keep_days"), days);
}

// The value is stored before the signal goes out, so a listener that reads it at once gets the new
// one.
void MainWindow::ChangeUserParam(const QString& name, double number)
{
    host.setUserParam(name, number);
    emit host.userParamChanged(name);
}

void MainWindow::PrintProducts()
{
    host.setProductResultObserver([this](const ProductResultMessage&) {
        const QByteArray line
            = "PRODUCT " + QByteArray::number(comboRows->currentData().toInt()) + '\n';
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
        std::fflush(stdout);
    });
}

void MainWindow::SetAlarmLimits(std::optional<double> rate, std::optional<double> window)
{
    if (rate)
        ChangeUserParam(QStringLiteral("kestro_alarm_rate"), *rate);
    if (window)
        ChangeUserParam(QStringLiteral("kestro_alarm_window"), *window);
}

// The button's toggled signal leads to SetRunning. If it is already checked nothing is emitted, so
// a second call has no effect.
void MainWindow::StartRunning()
{
    btnRun->setChecked(true);
}

// The panel hands the host's task name to its store only when it is built,
// so a new product model gets a new panel, as a host switching tasks does.
void MainWindow::ReplacePanel()
{
    // Null on the first call, where delete does nothing. The old panel goes before the new one is
    // made, so two panels never share the host.
    delete panel;
    panel = root->createWidget(&host);
    panelHolder->layout()->addWidget(panel);
    // A panel made in the middle of a run has missed the earlier signal, so the mode is announced
    // again.
    if (running)
        emit host.curRunningModeChanged(CurModeRunning);
}

void MainWindow::SetRunning(bool run)
{
    running = run;
    btnRun->setText(run ? QStringLiteral("停止") : QStringLiteral("运行"));
    if (run) {
        // The panel hears of the run before the first product is made. Stopping goes the other way
        // round: queued results are delivered first, then the stop is announced.
        emit host.curRunningModeChanged(CurModeRunning);
        line->start();
    } else {
        DrainLine();
        emit host.curRunningModeChanged(CurModeStopped);
    }
}

// The panel reads "detect_step" on a run-mode change; its pending positions
// were laid out with the old rows, so they are reset first.
void MainWindow::ApplyRowsPerCycle()
{
    const int rows = comboRows->currentData().toInt();
    // Results already queued belong to the old row count, so they must reach the panel before the
    // parameter, the line and the counters change.
    DrainLine();
    host.setUserParam(QStringLiteral("detect_step"), rows);
    line->setRowsPerCycle(rows);
    emit host.Signal_TaskManagerReqResetCounter(0);
    emit host.curRunningModeChanged(running ? CurModeRunning : CurModeStopped);
    if (running)
        line->start();
}

void MainWindow::ApplyProductModel()
{
    // Deleting the panel would discard calls still queued for it, so they are delivered first. The
    // task name must be set before the new panel is built.
    DrainLine();
    host.setTaskName(comboModel->currentText());
    ReplacePanel();
    if (running)
        line->start();
}

void MainWindow::DrainLine()
{
    // Stopping first means the line adds nothing more to the queue. The null receiver and MetaCall
    // then run the queued slot calls of all objects in this thread at once, leaving other kinds of
    // events for the event loop.
    line->stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// The line's own timing is not started: RunHeadlessCycle asks for the cycles one at a time, which
// keeps their number exact. The row box and run button are locked so that nobody can change the
// run halfway.
void MainWindow::RunHeadless(int cycles, const QString& folder)
{
    comboRows->setEnabled(false);
    btnRun->setEnabled(false);
    running = true;
    emit host.curRunningModeChanged(CurModeRunning);
    RunHeadlessCycle(cycles, folder);
}

void MainWindow::RunHeadlessCycle(int remaining, const QString& folder)
{
    if (remaining > 0) {
        line->runCycles(1);
        // At 3 cycles per second this is 333 ms. The timer returns to the event loop between
        // cycles, so the panel can work and the calls do not nest. The last cycle is also followed
        // by one interval before the run ends.
        const int interval = int(1000 / line->cyclesPerSecond());
        QTimer::singleShot(
            interval, this, [this, remaining, folder] { RunHeadlessCycle(remaining - 1, folder); });
        return;
    }
    running = false;
    emit host.curRunningModeChanged(CurModeStopped);
    // The wait for the server counts from here, so the settling time below is part of it.
    stoppedAt.start();
    QDir().mkpath(folder);
    if (!SaveGrab(this, folder, QStringLiteral("panel.png")) || !SaveSparkline(folder)) {
        emit headlessFinished(1);
        return;
    }
    // The panel writes its figures once per batch window; let the last one land.
    QTimer::singleShot(
        batchIntervalMs + BatchSettleMarginMs, this, [this, folder] { WaitForPlant(folder); });
}

// An empty address is still stored, and it turns off the headless wait for the server. An empty
// line name leaves the host's parameter untouched.
void MainWindow::SetPlantServer(const QString& address, const QString& lineName)
{
    plantServer = !address.isEmpty();
    host.setUserParamText(QStringLiteral("kestro_server"), address);
    if (!lineName.isEmpty())
        host.setUserParamText(QStringLiteral("kestro_line"), lineName);
}

void MainWindow::WaitForPlant(const QString& folder)
{
    if (!plantServer) {
        ShowHistory(folder);
        return;
    }
    auto* wait = new PlantWait(this);
    connect(wait, &PlantWait::finished, this, [this, wait, folder] {
        // The object is still emitting its signal here, so it must not be deleted directly.
        wait->deleteLater();
        ShowHistory(folder);
    });
    wait->Start(panel, stoppedAt, PlantWaitMs);
}

void MainWindow::ShowHistory(const QString& folder)
{
    auto* button = panel->findChild<QPushButton*>(QStringLiteral("btnHistoryData"));
    if (!button) {
        qCritical() << "the panel has no history button";
        emit headlessFinished(1);
        return;
    }
    // Cleared first, so each path that ends without pictures gives exit code 1. The timer has to
    // be queued before the click, which blocks in the dialog's own event loop; that loop then
    // fires it.
    historySaved = false;
    QTimer::singleShot(0, this, [this, folder] { FindInHistory(folder); });
    // Runs the dialog modally until FindInHistory has saved and closed it.
    button->click();
    emit headlessFinished(historySaved ? 0 : 1);
}

void MainWindow::FindInHistory(const QString& folder)
{
    QPointer<QWidget> dialog = QApplication::activeModalWidget();
    if (!dialog) {
        qCritical() << "the history dialog did not open";
        return;
    }
    auto* start = dialog->findChild<QDateTimeEdit*>(QStringLiteral("dateTimeStart"));
    auto* end = dialog->findChild<QDateTimeEdit*>(QStringLiteral("dateTimeEnd"));
    auto* find = dialog->findChild<QPushButton*>(QStringLiteral("btnFind"));
    // The dialog has to be closed on failure too, or the click in ShowHistory would not return and
    // the run would hang.
    if (!start || !end || !find) {
        qCritical() << "the history dialog lacks its range editors or find button";
        dialog->close();
        return;
    }
    // The run may lie outside the dialog's default day shift.
    const QDateTime now = QDateTime::currentDateTime();
    start->setDateTime(now.addDays(-1));
    end->setDateTime(now.addSecs(60));
    // If no preset fits, the one-day range set above stays and the find still goes ahead.
    if (historyDays > 0)
        ChooseHistoryRange(dialog);
    find->click();
    WaitForHistory(dialog, folder, HistoryPolls);
}

// As a user would: the preset fills the editors, and the box names it.
void MainWindow::ChooseHistoryRange(QWidget* dialog)
{
    auto* presets = dialog->findChild<QComboBox*>(QStringLiteral("comboBoxRange"));
    for (const RollingPreset& preset : RollingPresets) {
        const int index = presets ? presets->findText(QString::fromUtf8(preset.label)) : -1;
        // For 10 days the 7-day preset is too short and the 30-day one is taken. A missing box or
        // label gives index -1 and is passed over; above 365 days nothing fits.
        if (preset.days >= historyDays && index >= 0) {
            presets->setCurrentIndex(index);
            // Setting the index from code does not emit activated, which Qt keeps for user
            // choices, so it is sent by hand.
            emit presets->activated(index);
            return;
        }
    }
    qCritical() << "the history dialog offers no range preset spanning" << historyDays << "days";
}

void MainWindow::WaitForHistory(QPointer<QWidget> dialog, const QString& folder, int polls)
{
    if (!dialog)
        return;
    auto* models = dialog->findChild<QTableWidget*>(QStringLiteral("tblWidProject"));
    // Polling ends when the table has rows, when there is no such table, or after 100 polls of 50
    // ms, about five seconds. The pictures are taken in each case, so an empty result is saved as
    // well.
    if (models && models->rowCount() == 0 && polls > 0) {
        QTimer::singleShot(HistoryPollMs, this,
            [this, dialog, folder, polls] { WaitForHistory(dialog, folder, polls - 1); });
        return;
    }
    // The station, item, pie and trend answers follow the model table's.
    QTimer::singleShot(HistorySettleMs, this, [this, dialog, folder] {
        // The QPointer turns null if the dialog was closed during the wait; historySaved then
        // stays false.
        if (!dialog)
            return;
        historySaved = SaveGrab(dialog, folder, QStringLiteral("history.png"))
            && SaveChartTab(dialog, folder, 1, QStringLiteral("trend.png"))
            && SaveChartTab(dialog, folder, 2, QStringLiteral("pareto.png"));
        // Closes whether or not the pictures were saved, because this is what lets ShowHistory go
        // on. The first failed picture skips the ones after it.
        dialog->close();
    });
}

// The trend and Pareto charts are drawn when their tab is shown.
bool MainWindow::SaveChartTab(QWidget* dialog, const QString& folder, int tab, const QString& name)
{
    auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("tabWidChart"));
    if (!tabs || tab >= tabs->count()) {
        qCritical() << "the history dialog has no chart tab" << tab;
        return false;
    }
    tabs->setCurrentIndex(tab);
    // Lets the events caused by the tab change run before the picture is taken.
    QCoreApplication::processEvents();
    return SaveGrab(dialog, folder, name);
}

// The summary figures with the OK-rate sparkline beside them, when the panel has one.
bool MainWindow::SaveSparkline(const QString& folder)
{
    const auto* sparkline = findChild<QWidget*>(QStringLiteral("widRateSparkline"));
    // A panel without a sparkline counts as success, so the run continues.
    return !sparkline
        || SaveGrab(sparkline->parentWidget(), folder, QStringLiteral("sparkline.png"));
}

bool MainWindow::SaveGrab(QWidget* widget, const QString& folder, const QString& name)
{
    const QString file = QDir(folder).filePath(name);
    const bool saved = widget->grab().save(file);
    if (!saved)
        qCritical() << "cannot write" << file;
    return saved;
}

// Needs lbStatus, so BuildControls calls it only after creating the label; later calls come from
// each completed cycle.
void MainWindow::UpdateStatus()
{
    lbStatus->setText(QStringLiteral("已完成周期：%1").arg(line->cyclesCompleted()));
}
