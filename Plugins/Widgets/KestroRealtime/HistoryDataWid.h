#pragma once

#include "HistoryProDatas.h"
#include "HistoryProItems.h"

#include <QDialog>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class KestroDatas;
class SysInterface;
class SysInterfaceImpl;
class QTableWidget;
class QTableWidgetItem;

namespace QtCharts {
class QChart;
}

namespace Ui {
class HistoryDataWidClass;
}

// The history browser: queries the store by time range and model, shows the
// per-model, per-station and per-item figures with a pie chart of one
// station, and clears one model's history. Frameless and window-modal; it
// deletes itself once closed, releasing its share of the store.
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

    // An empty prompt restores the real message boxes.
    void SetPrompt(Prompt prompt);

private slots:
    void Slot_BtnFindClicked();
    void Slot_FindResult(QMap<QString, std::shared_ptr<HistoryProDatas>> prjDatas);
    void Slot_FindItemResult(std::shared_ptr<HistoryProItems> _spDatas);
    void Slot_ProCellChanged(QTableWidgetItem*);
    void Slot_TabWidItemChanged(int index);
    void Slot_BtnClearData();

private:
    void InitUi();
    void InitConnect();
    void InitProjectList();
    void DrawItemPie(int station);
    void FillStationTable(int cameraCount, const QVector<QString>& camDatas);
    void FillItemTable(int station);
    QMessageBox::StandardButton Ask(QMessageBox::Icon icon, const QString& title,
        const QString& text, QMessageBox::StandardButtons buttons);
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
};
