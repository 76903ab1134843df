#include "HistoryDataWid.h"
#include "ui_HistoryDataWid.h"

#include "CentredRows.h"
#include "ClearAuditReport.h"
#include "ClearAuditTable.h"
#include "HistoryExport.h"
#include "HistoryExportReader.h"
#include "HistoryPdf.h"
#include "HistoryReport.h"
#include "KestroDatas.h"
#include "ParetoChart.h"
#include "PieSlices.h"
#include "PlantControls.h"
#include "PlantReport.h"
#include "PrunedHoursNote.h"
#include "QFrameHelper.h"
#include "RangePresets.h"
#include "SysInterface.h"
#include "TrendChart.h"

#include <QChart>
#include <QChartView>
#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QLegend>
#include <QPieSeries>
#include <QPieSlice>
#include <QSysInfo>
#include <QTabWidget>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTime>

using namespace QtCharts;

namespace {

// Writes the editors' bounds into a find and parses the trend result's bounds back for its chart,
// so both directions depend on it: text in another form parses to an invalid date-time.
const QString BoundFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
constexpr int TitleHeight = 60;
// Clears shown in the dialog; kestro-report --audit prints every one.
constexpr int RecentClears = 50;
// SuffixOf compares these whole texts with the filter the file dialog reports as selected, so the
// dialog has to be given them unaltered.
const QString CsvFilter = QStringLiteral("CSV 文件 (*.csv)");
const QString JsonFilter = QStringLiteral("JSON 文件 (*.json)");
const QString PdfFilter = QStringLiteral("PDF 报表 (*.pdf)");

// Column of the station table the pie reads back.
constexpr int StationNGColumn = 4;

// Cells of rows a later find removed read as empty and 0.
QString CellText(const QTableWidget* table, int row, int column)
{
    // A row of -1 has no item either, so callers can pass currentRow() with nothing selected and
    // get an empty text.
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

qint64 CellNumber(const QTableWidget* table, int row, int column)
{
    // Text that is not a plain whole number reads as 0, so cells read through here must hold
    // digits only: "1234" gives 1234, but "1,234" gives 0.
    return CellText(table, row, column).toLongLong();
}

// A row as shown; empty when a later find removed it.
QStringList RowTexts(const QTableWidget* table, int row)
{
    // A missing cell inside the row adds an empty text rather than being skipped, so each text's
    // index stays its column number.
    QStringList texts;
    if (row < table->rowCount()) {
        for (int column = 0; column < table->columnCount(); ++column)
            texts << CellText(table, row, column);
    }
    return texts;
}

void AppendRows(QTableWidget* table, const kestro::HistoryReport::Rows& rows)
{
    for (const QStringList& row : rows)
        kestro::CentredRows::Append(table, row);
}

QString CellBound(const QTableWidget* table, int row, int column)
{
    // Reads the bound stored beside the cell's text, not the text itself. ShowModels puts the
    // start in column 1 and the end in column 2 of a model row; without such a row the bound is
    // empty.
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void RemoveRows(QTableWidget* table)
{
    // Goes from the last row up, as each removal shifts the rows below it: three rows go as 2, 1,
    // 0, and no index is skipped.
    for (int row = table->rowCount() - 1; row >= 0; --row)
        table->removeRow(row);
}

void SetupTable(QTableWidget* table, const QStringList& headers)
{
    table->setColumnCount(headers.size());
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->setVisible(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void FixColumn(QTableWidget* table, int column, int width)
{
    table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    table->setColumnWidth(column, width);
}

QFont ArialFont(int pointSize)
{
    return QFont(QStringLiteral("Arial"), pointSize);
}

QString SuffixOf(const QString& filter)
{
    // CSV is the fallback: an empty or unknown filter gives ".csv" as well.
    if (filter == JsonFilter)
        return QStringLiteral(".json");
    return filter == PdfFilter ? QStringLiteral(".pdf") : QStringLiteral(".csv");
}

QChartView* NewChartView(QChart* chart)
{
    // The view takes ownership of the chart, so the chart pointers the dialog keeps are valid only
    // as long as their views.
    auto* view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFont(ArialFont(16));
    return view;
}

// A tab page named for its chart, holding the chart's view.
QWidget* NewChartPage(const QString& name, QChart* chart)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(NewChartView(chart));
    return page;
}

} // namespace

HistoryDataWid::HistoryDataWid(
    SysInterface* sysInterface, std::shared_ptr<KestroDatas> spDatas, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::HistoryDataWidClass)
    , sysInterface(sysInterface)
    , spDatas(std::move(spDatas))
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    setWindowModality(Qt::WindowModal);
    auto* frameHelper = new QFrameHelper(this);
    frameHelper->activateOn(this);
    frameHelper->setTitleHeight(TitleHeight);
    frameHelper->setWidgetMovable(true);
    frameHelper->setWidgetResizable(false);
    // A closed dialog must not keep its share of the store nor react to
    // results that later dialogs ask for; exec() deletes it on return.
    setAttribute(Qt::WA_DeleteOnClose);

    InitUi();
    InitConnect();
    UseSource(this->spDatas->LineHistory());
    InitProjectList();
}

HistoryDataWid::~HistoryDataWid()
{
    // Frees only the struct of widget pointers; the widgets themselves are children of the dialog
    // and go with it.
    delete ui;
}

// Replaces the message boxes for every question and notice that goes through Ask; an empty
// function brings the boxes back.
void HistoryDataWid::SetPrompt(Prompt newPrompt)
{
    prompt = std::move(newPrompt);
}

// Replaces the time that presets are resolved against. The editors' first range is not affected:
// InitUi reads the system date while the dialog is being constructed, before a clock can be set.
void HistoryDataWid::SetClock(Clock newClock)
{
    clock = std::move(newClock);
}

// Replaces the file dialog. The name it returns is used exactly as given, without the suffix
// ChooseExportFile adds to a bare name, and an empty one cancels the export.
void HistoryDataWid::SetSaveFileName(SaveFileName newSaveFileName)
{
    saveFileName = std::move(newSaveFileName);
}

void HistoryDataWid::InitUi()
{
    SetupTable(ui->tblWidProject, kestro::HistoryReport::ModelHeaders());
    FixColumn(ui->tblWidProject, 0, 200);
    FixColumn(ui->tblWidProject, 1, 250);
    FixColumn(ui->tblWidProject, 2, 250);

    const QDate today = QDate::currentDate();
    ui->dateTimeStart->setDateTime(QDateTime(today, QTime(8, 0, 0)));
    ui->dateTimeEnd->setDateTime(QDateTime(today, QTime(20, 0, 0)));

    SetupTable(ui->tblWidCam, kestro::HistoryReport::StationHeaders());
    FixColumn(ui->tblWidCam, 0, 80);

    SysInterfaceImpl* host = Host();
    const int stations = host ? host->cameraCount() : 0;
    for (int station = 0; station < stations; ++station) {
        auto* table = new QTableWidget(this);
        SetupTable(table, kestro::HistoryReport::ItemHeaders());
        table->setAlternatingRowColors(true);
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        FixColumn(table, 0, 60);
        itemTables.append(table);
        ui->tabWidItem->addTab(table, QStringLiteral("工位%1").arg(station + 1));
    }

    chart = new QChart;
    chart->setTitle(QString());
    // The pie's fonts and legend never change: set once, as each change lays
    // out every label again.
    chart->legend()->setAlignment(Qt::AlignLeft);
    chart->legend()->setFont(ArialFont(12));
    chart->setFont(ArialFont(12));
    InitChartTabs(NewChartView(chart));
    InitClearAudit();
    InitRangePresets();
    plant = new kestro::PlantControls(this, ui->horizontalLayout_6,
        ui->horizontalLayout_6->indexOf(ui->comboBoxPrj) + 1, ui->verticalLayout_2,
        ui->verticalLayout_2->indexOf(ui->tblWidProject) + 1, spDatas->HasPlantServer());
    const QString asidePath = spDatas->SetAsidePath();
    if (!asidePath.isEmpty())
        Slot_FileSetAside(asidePath);
}

void HistoryDataWid::InitChartTabs(QWidget* pieView)
{
    auto* tabs = new QTabWidget(ui->widChart);
    chartTabs = tabs;
    tabs->setObjectName(QStringLiteral("tabWidChart"));
    // The pie's view is a page itself and the other views sit on pages of
    // their own, so the pie's stays the first chart view a search meets.
    tabs->addTab(pieView, QStringLiteral("饼图"));
    trendChart = new kestro::TrendChart;
    trendChartPage = NewChartPage(QStringLiteral("widTrend"), trendChart);
    tabs->addTab(trendChartPage, QStringLiteral("趋势"));
    paretoChart = new kestro::ParetoChart;
    paretoChartPage = NewChartPage(QStringLiteral("widPareto"), paretoChart);
    tabs->addTab(paretoChartPage, QStringLiteral("柏拉图"));
    auto* chartLayout = new QHBoxLayout;
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(tabs);
    ui->widChart->setLayout(chartLayout);
}

void HistoryDataWid::InitClearAudit()
{
    clearAuditTable = new kestro::ClearAuditTable;
    chartTabs->addTab(clearAuditTable, kestro::ClearAuditReport::Title());
    connect(spDatas.get(), &KestroDatas::Signal_ClearAuditResult, this,
        &HistoryDataWid::Slot_ClearAuditResult);
    spDatas->FindClearAudit(RecentClears);
}

void HistoryDataWid::InitRangePresets()
{
    // The neutral first item stands for a range typed into the editors.
    ui->comboBoxRange->addItem(QStringLiteral("自定义"));
    const QVector<kestro::RangePresets::Preset> presets = kestro::RangePresets::All();
    for (kestro::RangePresets::Preset preset : presets)
        ui->comboBoxRange->addItem(kestro::RangePresets::Label(preset), static_cast<int>(preset));
}

void HistoryDataWid::InitConnect()
{
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->btnFind, &QPushButton::clicked, this, &HistoryDataWid::Slot_BtnFindClicked);
    connect(
        ui->tblWidProject, &QTableWidget::itemClicked, this, &HistoryDataWid::Slot_ProCellChanged);
    connect(
        ui->tabWidItem, &QTabWidget::currentChanged, this, &HistoryDataWid::Slot_TabWidItemChanged);
    connect(ui->btnClear, &QPushButton::clicked, this, &HistoryDataWid::Slot_BtnClearData);
    connect(ui->comboBoxRange, QOverload<int>::of(&QComboBox::activated), this,
        &HistoryDataWid::Slot_RangePresetChosen);
    connect(ui->dateTimeStart, &QDateTimeEdit::dateTimeChanged, this,
        &HistoryDataWid::Slot_RangeEdited);
    connect(
        ui->dateTimeEnd, &QDateTimeEdit::dateTimeChanged, this, &HistoryDataWid::Slot_RangeEdited);
    connect(ui->btnExport, &QPushButton::clicked, this, &HistoryDataWid::Slot_BtnExportClicked);
    connect(ui->tabWidItem, &QTabWidget::currentChanged, this, &HistoryDataWid::Slot_DrawPareto);
    connect(chartTabs, &QTabWidget::currentChanged, this, &HistoryDataWid::Slot_ChartTabChanged);
    connect(
        spDatas.get(), &KestroDatas::Signal_FileSetAside, this, &HistoryDataWid::Slot_FileSetAside);
    connect(
        plant, &kestro::PlantControls::SourceChanged, this, &HistoryDataWid::Slot_SourceChanged);
}

void HistoryDataWid::UseSource(HistorySource* next)
{
    if (source)
        disconnect(source, nullptr, this, nullptr);
    source = next;
    connect(source, &HistorySource::Signal_FindResult, this, &HistoryDataWid::Slot_FindResult);
    connect(
        source, &HistorySource::Signal_FindItemResult, this, &HistoryDataWid::Slot_FindItemResult);
    // Connected after Slot_FindItemResult, so it draws the tallies just filled.
    connect(source, &HistorySource::Signal_FindItemResult, this, &HistoryDataWid::Slot_DrawPareto);
    connect(source, &HistorySource::Signal_FindTrendResult, this,
        &HistoryDataWid::Slot_FindTrendResult);
    connect(source, &HistorySource::Signal_FindLinesResult, this,
        &HistoryDataWid::Slot_FindLinesResult);
    connect(source, &HistorySource::Signal_FindError, this, &HistoryDataWid::Slot_FindError);
}

void HistoryDataWid::InitProjectList()
{
    // The empty filter stands for every model.
    ui->comboBoxPrj->addItem(QStringLiteral("所有型号"), QString());
    SysInterfaceImpl* host = Host();
    if (!host)
        return;
    const QDir dataDir(host->dataDir());
    // QDir::Time lists the most recently modified folder first, so the box is ordered by latest
    // change and not by name. The folder's name serves as both the item's text and its find
    // filter.
    const QFileInfoList folders
        = dataDir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time);
    for (const QFileInfo& folder : folders)
        ui->comboBoxPrj->addItem(folder.fileName(), folder.fileName());
}

void HistoryDataWid::Slot_BtnFindClicked()
{
    const QString tmStart = ui->dateTimeStart->dateTime().toString(BoundFormat);
    const QString tmEnd = ui->dateTimeEnd->dateTime().toString(BoundFormat);
    const QString prj = ui->comboBoxPrj->currentData().toString();
    findFilter = prj;
    plant->ClearError();
    source->FindData(tmStart, tmEnd, prj, plant->Line());
}

void HistoryDataWid::Slot_FindResult(QMap<QString, std::shared_ptr<HistoryProDatas>> prjDatas,
    std::shared_ptr<HistoryPlantLines> lines)
{
    shownLines = std::move(lines);
    plant->ShowLines(shownLines.get());
    ShowModels(prjDatas);
}

// Leaves the tallies, the trend and the charts alone; Slot_SourceChanged clears those itself.
// Emptying the model table also leaves it without a current row, which ShowModels relies on to
// select the first one.
void HistoryDataWid::RemoveAllRows()
{
    this->prjDatas.clear();
    ui->tblWidCam->setRowCount(0);
    ui->tblWidProject->setRowCount(0);
    for (QTableWidget* table : qAsConst(itemTables))
        RemoveRows(table);
}

void HistoryDataWid::ShowModels(const QMap<QString, std::shared_ptr<HistoryProDatas>>& found)
{
    RemoveAllRows();
    // Hours whose rows were pruned are answered from their kept sums: say so.
    const QString prunedNote = kestro::PrunedHoursNote::Text(found);
    ui->lbPruned->setText(prunedNote);
    ui->lbPruned->setVisible(!prunedNote.isEmpty());

    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        const std::shared_ptr<HistoryProDatas>& data = it.value();
        if (!data)
            continue;
        qInfo() << it.key();
        qInfo() << data->tmFirst << " - " << data->tmLast << " : total(" << data->pageTotalCount
                << ") "
                << "OK(" << data->pageOKCount << ") "
                << "NG(" << data->pageNGCount << ")";
        const int row = kestro::CentredRows::Append(
            ui->tblWidProject, kestro::HistoryReport::ModelRow(*data));
        // The row keeps the bounds it was found with; its item request uses them.
        ui->tblWidProject->item(row, 1)->setData(Qt::UserRole, data->tmStart);
        ui->tblWidProject->item(row, 2)->setData(Qt::UserRole, data->tmEnd);
        this->prjDatas.insert(it.key(), data);
    }

    if (ui->tblWidProject->currentRow() < 0 && ui->tblWidProject->rowCount() > 0) {
        ui->tblWidProject->selectRow(0);
        Slot_ProCellChanged(ui->tblWidProject->currentItem());
    }
}

void HistoryDataWid::Slot_ProCellChanged(QTableWidgetItem*)
{
    const int row = ui->tblWidProject->currentRow();
    if (row < 0)
        return;
    SysInterfaceImpl* host = Host();
    if (!host)
        return;
    const QString prj = CellText(ui->tblWidProject, row, 0);
    const auto found = prjDatas.constFind(prj);
    const QMap<qint64, HistoryCamTotals> camTotals = found != prjDatas.cend() && found.value()
        ? found.value()->camTotals
        : QMap<qint64, HistoryCamTotals>();
    FillStationTable(host->cameraCount(), camTotals);
    const QString tmStart = CellBound(ui->tblWidProject, row, 1);
    const QString tmEnd = CellBound(ui->tblWidProject, row, 2);
    const QString line = shownLines ? shownLines->line : QString();
    source->FindItemData(tmStart, tmEnd, prj, line);
    source->FindTrendData(tmStart, tmEnd, prj, line);
}

void HistoryDataWid::FillStationTable(
    int cameraCount, const QMap<qint64, HistoryCamTotals>& camTotals)
{
    ui->tblWidCam->setRowCount(0);
    AppendRows(ui->tblWidCam, kestro::HistoryReport::StationRows(cameraCount, camTotals));
}

void HistoryDataWid::Slot_FindItemResult(std::shared_ptr<HistoryProItems> _spDatas)
{
    if (_spDatas)
        ShowItems(*_spDatas);
}

void HistoryDataWid::ShowItems(const HistoryProItems& items)
{
    const int stations = itemTables.size();
    // Without a single stored item object there are no tallies at all, and
    // the pie keeps what it showed.
    itemTallies = kestro::HistoryReport::StationTallies(items, stations);
    for (int station = 0; station < stations; ++station) {
        RemoveRows(itemTables.at(station));
        if (itemTallies.contains(station))
            FillItemTable(station);
    }
    DrawItemPie(0);
}

// The station's NG and total are those its station row shows now.
void HistoryDataWid::FillItemTable(int station)
{
    AppendRows(itemTables.at(station),
        kestro::HistoryReport::ItemRows(itemTallies[station], RowTexts(ui->tblWidCam, station)));
}

void HistoryDataWid::Slot_TabWidItemChanged(int index)
{
    DrawItemPie(index);
}

void HistoryDataWid::DrawItemPie(int station)
{
    const auto tally = itemTallies.constFind(station);
    if (tally == itemTallies.cend())
        return;
    chart->removeAllSeries();
    auto* series = new QPieSeries;
    const qint64 stationNG = CellNumber(ui->tblWidCam, station, StationNGColumn);
    const QVector<kestro::PieSlices::Slice> pieSlices = kestro::PieSlices::Build(*tally, stationNG);
    for (const kestro::PieSlices::Slice& slice : pieSlices)
        series->append(slice.label, slice.percent);
    series->setHoleSize(0.25);
    chart->setTitle(StationChartTitle(station));
    // Labels laid out once the series is on the chart cost half as much.
    chart->addSeries(series);
    const QList<QPieSlice*> slices = series->slices();
    for (QPieSlice* slice : slices)
        slice->setLabelFont(ArialFont(12));
    series->setLabelsVisible(true);
}

void HistoryDataWid::Slot_BtnClearData()
{
    const QString prj = ui->comboBoxPrj->currentData().toString();
    const QString title = QStringLiteral("提示");
    // An empty filter is the entry for all models, which can be searched but not cleared.
    if (prj.isEmpty()) {
        Ask(QMessageBox::Information, title, QStringLiteral("不能一次性删除所有型号历史数据！"),
            QMessageBox::Ok);
        return;
    }
    const QMessageBox::StandardButton answer = Ask(QMessageBox::Question, title,
        QStringLiteral("确认删除型号：%1的历史记录吗?").arg(prj),
        QMessageBox::Yes | QMessageBox::No);
    // The store answers with a fresh find result, which refreshes the tables,
    // and then with the clears recorded, this one first.
    if (answer != QMessageBox::Yes)
        return;
    spDatas->ClearData(prj);
    spDatas->FindClearAudit(RecentClears);
}

// Returns null and logs a warning when the host interface is gone. Each caller tests the result
// and skips the work that needs the host.
SysInterfaceImpl* HistoryDataWid::Host() const
{
    if (sysInterface)
        return sysInterface->sysImpl;
    qWarning() << "HistoryDataWid: 宿主接口已释放，忽略本次操作。";
    return nullptr;
}

// Without a prompt set, the icon picks the message box; an icon other than Information or Warning
// gets the question box, with no default button named.
QMessageBox::StandardButton HistoryDataWid::Ask(QMessageBox::Icon icon, const QString& title,
    const QString& text, QMessageBox::StandardButtons buttons)
{
    if (prompt)
        return prompt(icon, title, text, buttons);
    if (icon == QMessageBox::Information)
        return QMessageBox::information(this, title, text, buttons);
    if (icon == QMessageBox::Warning)
        return QMessageBox::warning(this, title, text, buttons);
    return QMessageBox::question(this, title, text, buttons, QMessageBox::NoButton);
}

QDateTime HistoryDataWid::Now() const
{
    return clock ? clock() : QDateTime::currentDateTime();
}

// Choosing a preset only fills the editors; Find still sends the query.
void HistoryDataWid::Slot_RangePresetChosen(int index)
{
    const QVariant preset = ui->comboBoxRange->itemData(index);
    if (!preset.isValid())
        return;
    const kestro::RangePresets::Range range = kestro::RangePresets::Resolve(
        static_cast<kestro::RangePresets::Preset>(preset.toInt()), Now());
    applyingPreset = true;
    ui->dateTimeStart->setDateTime(range.start);
    ui->dateTimeEnd->setDateTime(range.end);
    applyingPreset = false;
}

// A range typed by hand is no longer the preset the box names.
void HistoryDataWid::Slot_RangeEdited()
{
    if (!applyingPreset)
        ui->comboBoxRange->setCurrentIndex(0);
}

void HistoryDataWid::Slot_BtnExportClicked()
{
    const QString title = QStringLiteral("提示");
    if (ui->tblWidProject->rowCount() == 0) {
        Ask(QMessageBox::Information, title, QStringLiteral("没有可导出的数据，请先查找。"),
            QMessageBox::Ok);
        return;
    }
    const QString fileName = ChooseExportFile();
    if (fileName.isEmpty())
        return;
    QString error;
    const bool written = kestro::HistoryPdf::IsPdf(fileName)
        ? kestro::HistoryPdf::Write(fileName, ShownReport(), &error)
        : kestro::HistoryExport::Write(fileName, ShownTables(), &error);
    if (!written)
        Ask(QMessageBox::Warning, title,
            QStringLiteral("导出失败：无法写入文件 %1（%2）")
                .arg(QDir::toNativeSeparators(fileName), error),
            QMessageBox::Ok);
}

// Returns an empty name when the user cancels. With the JSON filter chosen, "history" becomes
// "history.json", but "history.v2" already has the suffix "v2" and stays as typed.
QString HistoryDataWid::ChooseExportFile()
{
    const QString caption = QStringLiteral("导出历史数据");
    const QString filters
        = QStringList { CsvFilter, JsonFilter, PdfFilter }.join(QStringLiteral(";;"));
    if (saveFileName)
        return saveFileName(this, caption, filters);
    QString selected;
    QString fileName = QFileDialog::getSaveFileName(this, caption, QString(), filters, &selected);
    // The format follows the suffix; a bare name takes the chosen filter's.
    if (!fileName.isEmpty() && QFileInfo(fileName).suffix().isEmpty())
        fileName += SuffixOf(selected);
    return fileName;
}

// The shift report of what is shown: the bounds the shown model row was
// found with, the line, the note on pruned hours, the tables, the trend and
// the stations' tallies the charts draw.
kestro::HistoryPdf::Content HistoryDataWid::ShownReport() const
{
    const int row = ui->tblWidProject->currentRow();
    kestro::HistoryPdf::Content content;
    content.tmStart = CellBound(ui->tblWidProject, row, 1);
    content.tmEnd = CellBound(ui->tblWidProject, row, 2);
    content.line = ShownLine();
    content.model = findFilter;
    content.note = ui->lbPruned->text();
    content.tables = ShownTables();
    content.shownModel = ShownModel();
    content.trend = shownTrend;
    content.tallies = itemTallies;
    return content;
}

QVector<kestro::HistoryExportTable> HistoryDataWid::ShownTables() const
{
    const QString prj = ShownModel();
    QVector<kestro::HistoryExportTable> tables {
        kestro::HistoryExportReader::Read(kestro::HistoryReport::ModelTitle(), *ui->tblWidProject),
        kestro::HistoryExportReader::Read(kestro::HistoryReport::StationTitle(prj), *ui->tblWidCam),
    };
    // The lines table, after the model table, of a find that answered with one.
    if (shownLines)
        tables.insert(1,
            kestro::HistoryExportReader::Read(
                kestro::PlantReport::LinesTitle(), *plant->LinesTable()));
    for (int station = 0; station < itemTables.size(); ++station)
        tables << kestro::HistoryExportReader::Read(
            kestro::HistoryReport::ItemTitle(station, prj), *itemTables.at(station));
    return tables;
}

// Over the plant, the line filter the shown find was made with; else this machine.
QString HistoryDataWid::ShownLine() const
{
    if (!shownLines)
        return QSysInfo::machineHostName();
    return shownLines->line.isEmpty() ? kestro::PlantReport::AllLines() : shownLines->line;
}

QString HistoryDataWid::ShownModel() const
{
    return CellText(ui->tblWidProject, ui->tblWidProject->currentRow(), 0);
}

QString HistoryDataWid::StationChartTitle(int station) const
{
    return kestro::HistoryReport::StationChartTitle(station, ShownModel());
}

// Follows the station tab, unlike the pie, which a new result sets to station 1.
void HistoryDataWid::Slot_DrawPareto()
{
    // Only marks the chart. It is drawn at once if its page is in front, otherwise when its tab is
    // opened, so several changes in between cost one drawing.
    paretoStale = true;
    Slot_ChartTabChanged();
}

void HistoryDataWid::Slot_FindTrendResult(std::shared_ptr<HistoryProTrend> trend)
{
    if (trend)
        ShowTrend(std::move(trend));
}

void HistoryDataWid::ShowTrend(std::shared_ptr<HistoryProTrend> trend)
{
    // Held beyond the drawing, because the tab may be opened later and the PDF report takes the
    // trend from here too.
    shownTrend = std::move(trend);
    trendStale = true;
    Slot_ChartTabChanged();
}

void HistoryDataWid::Slot_ChartTabChanged()
{
    const QWidget* shown = chartTabs->currentWidget();
    if (paretoStale && shown == paretoChartPage) {
        paretoStale = false;
        const int station = ui->tabWidItem->currentIndex();
        const auto tally = itemTallies.constFind(station);
        if (tally != itemTallies.cend())
            paretoChart->SetTallies(*tally, StationChartTitle(station));
    }
    if (trendStale && shown == trendChartPage && shownTrend) {
        trendStale = false;
        trendChart->SetPoints(shownTrend->points,
            QDateTime::fromString(shownTrend->tmStart, BoundFormat),
            QDateTime::fromString(shownTrend->tmEnd, BoundFormat),
            kestro::HistoryReport::TrendChartTitle(shownTrend->prjName));
    }
}

void HistoryDataWid::Slot_FileSetAside(QString asidePath)
{
    // A single arg call fills both %1 marks, so the path appears in the message and in the
    // command.
    ui->lbSetAside->setText(QStringLiteral(
        "原数据库文件无法使用，已另存为 %1；可用 kestro-report --db %1 读取其中的记录。")
                                .arg(asidePath));
    ui->lbSetAside->setVisible(true);
}

void HistoryDataWid::Slot_ClearAuditResult(ClearAuditEntries entries)
{
    clearAuditTable->Show(entries);
}

void HistoryDataWid::Slot_FindLinesResult(QStringList lines)
{
    plant->SetLines(lines);
}

void HistoryDataWid::Slot_FindError(QString message)
{
    plant->ShowError(message);
}

// Each source starts with empty tables and charts: figures of the other never mix in.
// The plant's history is the lines' own to clear.
void HistoryDataWid::Slot_SourceChanged(bool toPlant)
{
    UseSource(toPlant ? spDatas->PlantHistory() : spDatas->LineHistory());
    RemoveAllRows();
    shownLines.reset();
    itemTallies.clear();
    chart->removeAllSeries();
    chart->setTitle(QString());
    shownTrend.reset();
    trendStale = false;
    paretoStale = false;
    trendChart->SetPoints({}, QDateTime(), QDateTime(), QString());
    paretoChart->SetTallies({}, QString());
    ui->btnClear->setEnabled(!toPlant);
    source->FindLines();
}
