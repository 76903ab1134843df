#pragma once

#include "ClearAuditEntry.h"
#include "HistoryExportTable.h"
#include "HistoryPdf.h"
#include "HistoryPlantLines.h"
#include "HistoryProDatas.h"
#include "HistoryProItems.h"
#include "HistoryProTrend.h"
#include "HistorySource.h"

#include <QDateTime>
#include <QDialog>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace kestro {
class ClearAuditTable;
class ParetoChart;
class TrendChart;
class PlantControls;
} // namespace kestro
class KestroDatas;
class SysInterface;
class SysInterfaceImpl;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;

namespace QtCharts {
class QChart;
}

namespace Ui {
class HistoryDataWidClass;
}

// The history browser: queries the store by time range (typed or from a
// preset) and model, shows the per-model, per-station and per-item figures
// with a pie, a trend and a Pareto chart, exports the tables shown, and clears
// one model's history. Frameless and window-modal; it deletes itself once
// closed, releasing its share of the store.
class HistoryDataWid : public QDialog {
    Q_OBJECT

public:
    // Asks the user one question: icon, title, text and the buttons offered;
    // returns the button chosen. Lets the clear flow run without a person.
    using Prompt = std::function<QMessageBox::StandardButton(QMessageBox::Icon icon,
        const QString& title, const QString& text, QMessageBox::StandardButtons buttons)>;

    HistoryDataWid(SysInterface* sysInterface, std::shared_ptr<KestroDatas> spDatas,
        QWidget* parent = nullptr);
    ~HistoryDataWid() override;

    // The local time the range presets are resolved against.
    using Clock = std::function<QDateTime()>;
    // Asks for the file to export to; an empty name means the user cancelled.
    using SaveFileName
        = std::function<QString(QWidget* parent, const QString& caption, const QString& filters)>;

    // An empty prompt restores the real message boxes.
    void SetPrompt(Prompt prompt);
    // An empty clock restores the system's local time.
    void SetClock(Clock clock);
    // An empty function restores the real save-file dialog.
    void SetSaveFileName(SaveFileName saveFileName);

private slots:
    void Slot_BtnFindClicked();
    void Slot_FindResult(QMap<QString, std::shared_ptr<HistoryProDatas>> prjDatas,
        std::shared_ptr<HistoryPlantLines> lines);
    void Slot_FindItemResult(std::shared_ptr<HistoryProItems> _spDatas);
    void Slot_ProCellChanged(QTableWidgetItem*);
    void Slot_TabWidItemChanged(int index);
    void Slot_BtnClearData();
    void Slot_RangePresetChosen(int index);
    void Slot_RangeEdited();
    void Slot_BtnExportClicked();
    void Slot_DrawPareto();
    void Slot_FindTrendResult(std::shared_ptr<HistoryProTrend> trend);
    void Slot_ChartTabChanged();
    // The store began a fresh file: the notice names the one kept aside.
    void Slot_FileSetAside(QString asidePath);
    void Slot_ClearAuditResult(ClearAuditEntries entries);
    void Slot_FindLinesResult(QStringList lines);
    void Slot_FindError(QString message);
    void Slot_SourceChanged(bool plant);

private:
    void InitUi();
    void InitRangePresets();
    void InitChartTabs(QWidget* pieView);
    // The recent clears, beside the charts; asked for when the dialog opens
    // and after each clear.
    void InitClearAudit();
    void InitConnect();
    void InitProjectList();
    // Answers come from the source chosen alone: those of the other, still on
    // their way, never reach the tables.
    void UseSource(HistorySource* next);
    void ShowModels(const QMap<QString, std::shared_ptr<HistoryProDatas>>& found);
    void ShowItems(const HistoryProItems& items);
    void ShowTrend(std::shared_ptr<HistoryProTrend> trend);
    void RemoveAllRows();
    void DrawItemPie(int station);
    void FillStationTable(int cameraCount, const QMap<qint64, HistoryCamTotals>& camTotals);
    void FillItemTable(int station);
    QMessageBox::StandardButton Ask(QMessageBox::Icon icon, const QString& title,
        const QString& text, QMessageBox::StandardButtons buttons);
    QDateTime Now() const;
    QString ChooseExportFile();
    QVector<kestro::HistoryExportTable> ShownTables() const;
    kestro::HistoryPdf::Content ShownReport() const;
    QString ShownLine() const;
    QString ShownModel() const;
    QString StationChartTitle(int station) const;
    // The host object, or null with a warning once the panel's proxy is gone.
    SysInterfaceImpl* Host() const;

    Ui::HistoryDataWidClass* ui;
    // Guarded: the panel that owns the proxy may go while the dialog is open.
    QPointer<SysInterface> sysInterface;
    std::shared_ptr<KestroDatas> spDatas;
    QtCharts::QChart* chart = nullptr;
    QVector<QTableWidget*> itemTables;
    QMap<QString, std::shared_ptr<HistoryProDatas>> prjDatas;
    // Station index -> item name -> count; 64-bit, long ranges pass 2^31.
    QMap<int, QMap<QString, qint64>> itemTallies;
    Prompt prompt;
    kestro::ParetoChart* paretoChart = nullptr;
    // Empty until the store supplies hourly points.
    kestro::TrendChart* trendChart = nullptr;
    QTabWidget* chartTabs = nullptr;
    QWidget* trendChartPage = nullptr;
    QWidget* paretoChartPage = nullptr;
    kestro::ClearAuditTable* clearAuditTable = nullptr;
    // The trend and Pareto charts are drawn when their tab is shown: a hidden
    // chart costs the host nothing.
    std::shared_ptr<HistoryProTrend> shownTrend;
    bool trendStale = false;
    bool paretoStale = false;
    Clock clock;
    SaveFileName saveFileName;
    // The model filter of the last find, which the shift report names.
    QString findFilter;
    // Set while a preset writes the editors, so that is no manual edit.
    bool applyingPreset = false;
    kestro::PlantControls* plant = nullptr;
    // Where the finds go: the line's own file or, with 全厂, the plant.
    HistorySource* source = nullptr;
    // The lines record of the find shown, the plant's alone, whose line
    // filter the item and trend requests of its model rows use.
    std::shared_ptr<HistoryPlantLines> shownLines;
};
