#pragma once

#include "SimSystem.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPluginLoader>
#include <QPointer>

#include <optional>

class LineSimulator;
class PluginWidget;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTimer;

// A stand-in for the inspection application: loads the plug-in from its
// library file, embeds its panel and drives it with a simulated line.
// The class name matters: the panel looks for a top-level "MainWindow".
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The model folders are created in dataDir, which holds the database.
    explicit MainWindow(const QString& dataDir, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The product models, one folder each in the data folder.
    static QStringList ProductModels();

    // Loads the plug-in and embeds its first panel; false with a reason.
    bool LoadPlugin(QString* error);
    void SetCyclesPerSecond(double rate);
    void SetSeed(quint32 seed);
    // The panel's batch window, which the headless run waits out before it
    // looks at the history.
    void SetBatchInterval(int ms);
    // The host parameter kestro_keep_days: days of raw rows the store keeps.
    void SetKeepDays(int days);
    // Prints "PRODUCT <pieces>" on standard output for every product result
    // the panel sends, flushed at once, right before the panel counts it.
    void PrintProducts();
    // Sets the host's kestro_alarm_rate and kestro_alarm_window parameters
    // that are given and tells the panel, as a host does when a user edits them.
    void SetAlarmLimits(std::optional<double> rate, std::optional<double> window);
    // Gives the host's "kestro_server" and "kestro_line" parameters, read by
    // every panel made afterwards; the headless run then waits for the
    // server to hold every batch before it opens the history.
    void SetPlantServer(const QString& address, const QString& line);
    // Switches the host's running mode on and starts the line, as the run
    // button does.
    void StartRunning();
    // The headless run's history find covers the last days through the
    // dialog's range preset that spans them, instead of the last day.
    void SetHistoryDays(int days);
    // Runs exactly n cycles at the set rate on the GUI thread, saves
    // folder/panel.png of the window, then opens the history dialog, finds
    // what the run wrote, saves folder/history.png and emits headlessFinished.
    void RunHeadless(int cycles, const QString& folder);

signals:
    void headlessFinished(int exitCode);

private:
    static QString PrepareDataDir(const QString& dir);
    static QStringList PluginCandidates();
    QWidget* BuildControls();
    void ReplacePanel();
    void SetRunning(bool running);
    // Sets a number parameter as the host's user would, telling the panel.
    void ChangeUserParam(const QString& name, double number);
    void ApplyRowsPerCycle();
    void ApplyProductModel();
    // Lets results the line posted before it stopped reach the panel first.
    void DrainLine();
    void RunHeadlessCycle(int remaining, const QString& folder);
    void ShowHistory(const QString& folder);
    // Up to PlantWaitMs after the line stopped, until the server holds every batch.
    void WaitForPlant(const QString& folder);
    void FindInHistory(const QString& folder);
    void ChooseHistoryRange(QWidget* dialog);
    void WaitForHistory(QPointer<QWidget> dialog, const QString& folder, int polls);
    bool SaveSparkline(const QString& folder);
    static bool SaveGrab(QWidget* widget, const QString& folder, const QString& name);
    static bool SaveChartTab(QWidget* dialog, const QString& folder, int tab, const QString& name);
    void UpdateStatus();

    SimSystem host;
    LineSimulator* line = nullptr;
    QPluginLoader loader;
    PluginWidget* root = nullptr;
    PluginWidget* panel = nullptr;
    bool running = false;
    int batchIntervalMs = 4000; // the panel's own default
    int historyDays = 0;
    bool historySaved = false;
    bool plantServer = false;
    QElapsedTimer stoppedAt;

    QWidget* panelHolder = nullptr;
    QPushButton* btnRun = nullptr;
    QComboBox* comboRows = nullptr;
    QDoubleSpinBox* spinRate = nullptr;
    QDoubleSpinBox* spinNgRate = nullptr;
    QComboBox* comboModel = nullptr;
    QLabel* lbStatus = nullptr;
    QTimer* housekeeping = nullptr;
};
