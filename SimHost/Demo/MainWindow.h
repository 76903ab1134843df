#pragma once

#include "SimSystem.h"

#include <QMainWindow>
#include <QPluginLoader>
#include <QPointer>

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
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Loads the plug-in and embeds its first panel; false with a reason.
    bool LoadPlugin(QString* error);
    void SetCyclesPerSecond(double rate);
    // Runs exactly n cycles at the set rate on the GUI thread, saves
    // folder/panel.png of the window, then opens the history dialog, finds
    // what the run wrote, saves folder/history.png and emits headlessFinished.
    void RunHeadless(int cycles, const QString& folder);

signals:
    void headlessFinished(int exitCode);

private:
    static QString PrepareDataDir();
    static QStringList PluginCandidates();
    QWidget* BuildControls();
    void ReplacePanel();
    void SetRunning(bool running);
    void ApplyRowsPerCycle();
    void ApplyProductModel();
    // Lets results the line posted before it stopped reach the panel first.
    void DrainLine();
    void RunHeadlessCycle(int remaining, const QString& folder);
    void ShowHistory(const QString& folder);
    void FindInHistory(const QString& folder);
    void WaitForHistory(QPointer<QWidget> dialog, const QString& folder, int polls);
    static bool SaveGrab(QWidget* widget, const QString& folder, const QString& name);
    void UpdateStatus();

    SimSystem host;
    LineSimulator* line = nullptr;
    QPluginLoader loader;
    PluginWidget* root = nullptr;
    PluginWidget* panel = nullptr;
    bool running = false;
    bool historySaved = false;

    QWidget* panelHolder = nullptr;
    QPushButton* btnRun = nullptr;
    QComboBox* comboRows = nullptr;
    QDoubleSpinBox* spinRate = nullptr;
    QDoubleSpinBox* spinNgRate = nullptr;
    QComboBox* comboModel = nullptr;
    QLabel* lbStatus = nullptr;
    QTimer* housekeeping = nullptr;
};
