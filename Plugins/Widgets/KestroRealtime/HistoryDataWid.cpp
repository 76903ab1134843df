/*
 * Runs the history dialog as a chain of requests and answers. Find sends the bounds and model to
 * the store; its result signal refills the model table and selects a first row; that row fills the
 * station table from its record and asks the store for item texts; their answer fills the item
 * tables and the pie. Later steps read figures back from cells written earlier, so the station
 * table must be filled before the items arrive. A station's index links its row, its item table,
 * its tab and its tally.
 */
#include "HistoryDataWid.h"
#include "ui_HistoryDataWid.h"

#include "CentredRows.h"
#include "KestroDatas.h"
#include "QFrameHelper.h"
#include "RateRule.h"
#include "SysInterface.h"

#include <QChart>
#include <QChartView>
#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLegend>
#include <QPieSeries>
#include <QPieSlice>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTime>

#include <cmath>

using namespace QtCharts;

namespace {

const QString BoundFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
constexpr int TitleHeight = 60;

// Columns of the station table read back by the item tables and the pie.
constexpr int StationTotalColumn = 1;
// Both indexes follow the header order set in InitUi: camera, total, pass rate, OK, NG. A moved
// column must move here too, or the shares get wrong denominators.
constexpr int StationNGColumn = 4;

// Per-camera sums; 64-bit, a long range of a fast line passes 2^31.
struct CamTally {
    qint64 total = 0;
    qint64 ng = 0;
    qint64 ok = 0;
};

// A zero denominator reads "0%" here, not the live panel's "0.0%".
QString PercentText(qint64 part, qint64 whole)
{
    if (whole == 0)
        return QStringLiteral("0%");
    return RateRule::Text(RateRule::Percent(part, whole));
}

// A JSON integer; anything else (missing, text, fraction, out of range) is 0.
qint64 JsonInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // As a double this literal rounds up to 2^63, one past the largest qint64, so the upper test
    // uses >= while -2^63, which fits, passes the lower one. Casting a value outside the range
    // would be undefined.
    constexpr double limit = 9223372036854775807.0;
    if (number != std::trunc(number) || number >= limit || number < -limit)
        return 0;
    return static_cast<qint64>(number);
}

// Cells of rows a later find removed read as empty and 0.
QString CellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

qint64 CellNumber(const QTableWidget* table, int row, int column)
{
    return CellText(table, row, column).toLongLong();
}

QString CellBound(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void RemoveRows(QTableWidget* table)
{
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

} // namespace

HistoryDataWid::HistoryDataWid(
    SysInterface* sysInterface, std::shared_ptr<KestroDatas> spDatas, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::HistoryDataWidClass)
    , sysInterface(sysInterface)
    , spDatas(std::move(spDatas))
{
    // setupUi creates the widgets that the steps below use. InitUi adds the station tabs before
    // InitConnect, so the tab change caused by the first tab reaches no slot.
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
    InitProjectList();
}

HistoryDataWid::~HistoryDataWid()
{
    delete ui;
}

void HistoryDataWid::SetPrompt(Prompt newPrompt)
{
    prompt = std::move(newPrompt);
}

void HistoryDataWid::InitUi()
{
    SetupTable(ui->tblWidProject,
        { QStringLiteral("产品型号"), QStringLiteral("开始时间"), QStringLiteral("结束时间"),
            QStringLiteral("总数"), QStringLiteral("合格率"), QStringLiteral("OK总数"),
            QStringLiteral("NG总数") });
    FixColumn(ui->tblWidProject, 0, 200);
    FixColumn(ui->tblWidProject, 1, 250);
    FixColumn(ui->tblWidProject, 2, 250);

    const QDate today = QDate::currentDate();
    ui->dateTimeStart->setDateTime(QDateTime(today, QTime(8, 0, 0)));
    ui->dateTimeEnd->setDateTime(QDateTime(today, QTime(20, 0, 0)));

    SetupTable(ui->tblWidCam,
        { QStringLiteral("相机"), QStringLiteral("总数"), QStringLiteral("合格率"),
            QStringLiteral("OK总数"), QStringLiteral("NG总数") });
    FixColumn(ui->tblWidCam, 0, 80);

    SysInterfaceImpl* host = Host();
    const int stations = host ? host->cameraCount() : 0;
    for (int station = 0; station < stations; ++station) {
        auto* table = new QTableWidget(this);
        SetupTable(table,
            { QStringLiteral("序号"), QStringLiteral("检测项"), QStringLiteral("数量"),
                QStringLiteral("占NG比例"), QStringLiteral("占总数比例") });
        table->setAlternatingRowColors(true);
        // Stretch is set for all columns at once, so fixing the first column has to come after it.
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        FixColumn(table, 0, 60);
        itemTables.append(table);
        ui->tabWidItem->addTab(table, QStringLiteral("工位%1").arg(station + 1));
    }

    chart = new QChart;
    chart->setTitle(QString());
    auto* chartView = new QChartView(chart);
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setFont(ArialFont(16));
    auto* chartLayout = new QHBoxLayout;
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(chartView);
    ui->widChart->setLayout(chartLayout);
}

void HistoryDataWid::InitConnect()
{
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->btnFind, &QPushButton::clicked, this, &HistoryDataWid::Slot_BtnFindClicked);
    connect(spDatas.get(), &KestroDatas::Signal_FindResult, this, &HistoryDataWid::Slot_FindResult);
    connect(spDatas.get(), &KestroDatas::Signal_FindItemResult, this,
        &HistoryDataWid::Slot_FindItemResult);
    connect(
        ui->tblWidProject, &QTableWidget::itemClicked, this, &HistoryDataWid::Slot_ProCellChanged);
    connect(
        ui->tabWidItem, &QTabWidget::currentChanged, this, &HistoryDataWid::Slot_TabWidItemChanged);
    connect(ui->btnClear, &QPushButton::clicked, this, &HistoryDataWid::Slot_BtnClearData);
}

void HistoryDataWid::InitProjectList()
{
    // The empty filter stands for every model.
    ui->comboBoxPrj->addItem(QStringLiteral("所有型号"), QString());
    SysInterfaceImpl* host = Host();
    if (!host)
        return;
    // Each folder in the data directory is offered as a model, most recently modified first. The
    // name is stored as item data as well, because Find and Clear read the data, not the text.
    const QDir dataDir(host->dataDir());
    const QFileInfoList folders
        = dataDir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time);
    for (const QFileInfo& folder : folders)
        ui->comboBoxPrj->addItem(folder.fileName(), folder.fileName());
}

void HistoryDataWid::Slot_BtnFindClicked()
{
    // Every field is zero-padded and runs from year to second, so comparing two of these texts as
    // text orders them by time.
    const QString tmStart = ui->dateTimeStart->dateTime().toString(BoundFormat);
    const QString tmEnd = ui->dateTimeEnd->dateTime().toString(BoundFormat);
    const QString prj = ui->comboBoxPrj->currentData().toString();
    spDatas->FindData(tmStart, tmEnd, prj);
}

void HistoryDataWid::Slot_FindResult(QMap<QString, std::shared_ptr<HistoryProDatas>> prjDatas)
{
    // this-> is needed because the parameter hides the member. The old rows and records go first,
    // so a find without matches leaves the model, station and item tables empty.
    this->prjDatas.clear();
    ui->tblWidCam->setRowCount(0);
    ui->tblWidProject->setRowCount(0);
    for (QTableWidget* table : qAsConst(itemTables))
        RemoveRows(table);

    // The map yields the rows in key order. Slot_ProCellChanged later looks a record up by the
    // text of column 0, so each key must equal its record's prjName.
    for (auto it = prjDatas.cbegin(); it != prjDatas.cend(); ++it) {
        const std::shared_ptr<HistoryProDatas>& data = it.value();
        if (!data)
            continue;
        qInfo() << it.key();
        qInfo() << data->tmFirst << " - " << data->tmLast << " : total(" << data->pageTotalCount
                << ") "
                << "OK(" << data->pageOKCount << ") "
                << "NG(" << data->pageNGCount << ")";
        const int row = CentredRows::Append(ui->tblWidProject,
            { data->prjName, data->tmFirst, data->tmLast, QString::number(data->pageTotalCount),
                PercentText(data->pageOKCount, data->pageTotalCount),
                QString::number(data->pageOKCount), QString::number(data->pageNGCount) });
        // The row keeps the bounds it was found with; its item request uses them.
        ui->tblWidProject->item(row, 1)->setData(Qt::UserRole, data->tmStart);
        ui->tblWidProject->item(row, 2)->setData(Qt::UserRole, data->tmEnd);
        this->prjDatas.insert(it.key(), data);
    }

    if (ui->tblWidProject->currentRow() < 0 && ui->tblWidProject->rowCount() > 0) {
        // Selecting a row in code emits no itemClicked, so the slot is called directly; it reads
        // the current row and ignores its argument.
        ui->tblWidProject->selectRow(0);
        Slot_ProCellChanged(ui->tblWidProject->currentItem());
    }
}

// Loads the details of the current model row. The order matters: FillItemTable divides by totals
// read from the station table, so that table is filled before the item request goes out, however
// soon the answer comes.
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
    const QVector<QString> camDatas
        = found != prjDatas.cend() && found.value() ? found.value()->camDatas : QVector<QString>();
    FillStationTable(host->cameraCount(), camDatas);
    spDatas->FindItemData(
        CellBound(ui->tblWidProject, row, 1), CellBound(ui->tblWidProject, row, 2), prj);
}

// Adds up the stored camera texts per camID. With two cameras and texts giving camera 0 a total of
// 100 with 10 NG and then 50 with 5 NG, row 0 shows 150 and 15 while row 1 stays at zero.
void HistoryDataWid::FillStationTable(int cameraCount, const QVector<QString>& camDatas)
{
    QMap<qint64, CamTally> tallies;
    // Seeding every camera gives cameras without data a row too, which keeps row numbers in step
    // with station indexes; the map sorts by camID.
    for (int cam = 0; cam < cameraCount; ++cam)
        tallies.insert(cam, CamTally());
    for (const QString& text : camDatas) {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        // Text that does not parse, or is not an array, gives an empty array here and adds
        // nothing.
        const QJsonArray cams = doc.array();
        for (const QJsonValue& element : cams) {
            const QJsonObject cam = element.toObject();
            if (!cam.contains(QStringLiteral("camID")))
                continue;
            CamTally& tally = tallies[JsonInteger(cam.value(QStringLiteral("camID")))];
            tally.total += JsonInteger(cam.value(QStringLiteral("camTotalCount")));
            tally.ng += JsonInteger(cam.value(QStringLiteral("camNGCount")));
            tally.ok += JsonInteger(cam.value(QStringLiteral("camOKCount")));
        }
    }

    ui->tblWidCam->setRowCount(0);
    for (auto it = tallies.cbegin(); it != tallies.cend(); ++it) {
        const CamTally& tally = it.value();
        CentredRows::Append(ui->tblWidCam,
            { QString::number(it.key()), QString::number(tally.total),
                PercentText(tally.ok, tally.total), QString::number(tally.ok),
                QString::number(tally.ng) });
    }
}

void HistoryDataWid::Slot_FindItemResult(std::shared_ptr<HistoryProItems> _spDatas)
{
    if (!_spDatas)
        return;
    itemTallies.clear();
    const int stations = itemTables.size();
    for (const QString& text : qAsConst(_spDatas->itemDatas)) {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (!doc.isObject())
            continue;
        const QJsonObject byStation = doc.object();
        for (int station = 0; station < stations; ++station) {
            // Looking the station up this way creates its entry even if the text has no items for
            // it. One readable object thus gives every station a tally, and DrawItemPie can tell
            // an empty station from one never loaded.
            QMap<QString, qint64>& tally = itemTallies[station];
            const QJsonArray items = byStation.value(QString::number(station)).toArray();
            for (const QJsonValue& element : items) {
                if (!element.isObject())
                    continue;
                const QJsonObject item = element.toObject();
                tally[item.value(QStringLiteral("name")).toString()]
                    += JsonInteger(item.value(QStringLiteral("value")));
            }
        }
    }

    for (int station = 0; station < stations; ++station) {
        RemoveRows(itemTables.at(station));
        if (itemTallies.contains(station))
            FillItemTable(station);
    }
    DrawItemPie(0);
}

// Lists the station's items in name order, numbered from 0. An item counted 5 times at a station
// with 20 NG of 200 pieces is shown as 5 of 20 and as 5 of 200; a missing station row reads as 0
// and gives 0%.
void HistoryDataWid::FillItemTable(int station)
{
    const qint64 stationNG = CellNumber(ui->tblWidCam, station, StationNGColumn);
    const qint64 stationTotal = CellNumber(ui->tblWidCam, station, StationTotalColumn);
    const QMap<QString, qint64>& tally = itemTallies[station];
    int index = 0;
    for (auto it = tally.cbegin(); it != tally.cend(); ++it, ++index) {
        const qint64 count = qMax<qint64>(it.value(), 0);
        CentredRows::Append(itemTables.at(station),
            { QString::number(index), it.key(), QString::number(count),
                PercentText(count, stationNG), PercentText(count, stationTotal) });
    }
}

void HistoryDataWid::Slot_TabWidItemChanged(int index)
{
    DrawItemPie(index);
}

// Rebuilds the pie for one station, taking the NG total from the station table as the whole.
// Without a tally it returns before touching the chart.
void HistoryDataWid::DrawItemPie(int station)
{
    const auto tally = itemTallies.constFind(station);
    if (tally == itemTallies.cend())
        return;
    // This also deletes the old series, which the chart owns since addSeries, so creating a new
    // one for each draw does not pile up.
    chart->removeAllSeries();
    auto* series = new QPieSeries;
    const qint64 stationNG = CellNumber(ui->tblWidCam, station, StationNGColumn);
    for (auto it = tally->cbegin(); it != tally->cend(); ++it) {
        // Avoids a division by zero and slices without area; items left out here still have their
        // row in the table.
        if (stationNG == 0 || it.value() <= 0)
            continue;
        const double percent = RateRule::Percent(it.value(), stationNG);
        // The label gives the item's share of NG, but the pie scales slices to their own sum:
        // values 30 and 10 fill three quarters and one quarter. Passing both texts to one arg()
        // call keeps a %1 inside an item name from being replaced.
        series->append(
            QStringLiteral("%1 (%2%)").arg(it.key(), QString::number(percent, 'f', 1)), percent);
    }
    const QList<QPieSlice*> slices = series->slices();
    for (QPieSlice* slice : slices)
        slice->setLabelFont(ArialFont(12));
    series->setLabelsVisible(true);
    series->setHoleSize(0.25);

    const int row = ui->tblWidProject->currentRow();
    chart->setTitle(QStringLiteral("型号:%1,  工位:%2")
                        .arg(CellText(ui->tblWidProject, row, 0), QString::number(station + 1)));
    chart->legend()->setAlignment(Qt::AlignLeft);
    chart->legend()->setFont(ArialFont(12));
    chart->addSeries(series);
    chart->setFont(ArialFont(12));
}

// Clears one model's history after a confirmation. The all-models entry carries an empty filter,
// which is refused before the question is asked.
void HistoryDataWid::Slot_BtnClearData()
{
    const QString prj = ui->comboBoxPrj->currentData().toString();
    const QString title = QStringLiteral("提示");
    if (prj.isEmpty()) {
        Ask(QMessageBox::Information, title, QStringLiteral("不能一次性删除所有型号历史数据！"),
            QMessageBox::Ok);
        return;
    }
    // Any answer but Yes, closing the box included, deletes nothing.
    const QMessageBox::StandardButton answer = Ask(QMessageBox::Question, title,
        QStringLiteral("确认删除型号：%1的历史记录吗?").arg(prj),
        QMessageBox::Yes | QMessageBox::No);
    // The store answers with a fresh find result, which refreshes the tables.
    if (answer == QMessageBox::Yes)
        spDatas->ClearData(prj);
}

// Call this each time instead of keeping the result: the proxy can vanish between two user
// actions.
SysInterfaceImpl* HistoryDataWid::Host() const
{
    if (sysInterface)
        return sysInterface->sysImpl;
    qWarning() << "HistoryDataWid: 宿主接口已释放，忽略本次操作。";
    return nullptr;
}

QMessageBox::StandardButton HistoryDataWid::Ask(QMessageBox::Icon icon, const QString& title,
    const QString& text, QMessageBox::StandardButtons buttons)
{
    if (prompt)
        return prompt(icon, title, text, buttons);
    if (icon == QMessageBox::Information)
        return QMessageBox::information(this, title, text, buttons);
    return QMessageBox::question(this, title, text, buttons, QMessageBox::NoButton);
}
