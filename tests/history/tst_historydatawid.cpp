#include "HistoryDialogFixture.h"
#include "HistorySeed.h"
#include "KestroDatas.h"
#include "MessageGuard.h"
#include "ModelTesters.h"
#include "QFrameHelper.h"
#include "StoreTestDatabase.h"
#include "StoredTexts.h"
#include "TableCells.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QMouseEvent>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>

using kestro::CamSums;
using kestro::ItemSums;
namespace StoredTexts = kestro::StoredTexts;

using namespace QtCharts;

using HistorySeed::WriteBatch;
using TableCells::Headers;
using TableCells::Rows;
using TableCells::TableRows;

namespace {

// A fixed day lets the expected cells be written out as plain texts. The opening defaults are the
// exception: they follow the current date.
const QDate Day(2025, 6, 1);
const QString BoundFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// The text needs its three millisecond digits. Without them the time does not parse, and QDateTime
// puts midnight in its place without an error.
QDateTime At(const QString& time)
{
    return QDateTime(Day, QTime::fromString(time, QStringLiteral("hh:mm:ss.zzz")));
}

// The counterpart for search bounds, which are whole seconds: a row at 20:00:00.500 lies after the
// bound 20:00:00 and before 20:00:01.
QDateTime AtSecond(const QString& time)
{
    return QDateTime(Day, QTime::fromString(time, QStringLiteral("hh:mm:ss")));
}

// Moves the last write time into the past, which lets a test fix the order of folders made within
// the same moment. This overload of last_write_time throws when the path does not exist.
void SetAge(const QString& path, int hours)
{
    namespace fs = std::filesystem;
    fs::last_write_time(
        fs::path(path.toStdString()), fs::file_time_type::clock::now() - std::chrono::hours(hours));
}

// The info lines a find result writes for one model.
void ExpectModelLog(const QString& prj, const QString& first, const QString& last, qint64 total,
    qint64 ok, qint64 ng)
{
    // Two lines per model: the quoted name, then the figures. The quotes and doubled spaces belong
    // to the text, so modelB's second line ends in "total( 19 )  OK( 15 )  NG( 4 )". OK comes
    // before NG here, while Record takes NG before OK.
    MessageGuard::expect(QtInfoMsg, qPrintable(QStringLiteral("\"%1\"").arg(prj)));
    MessageGuard::expect(QtInfoMsg,
        qPrintable(QStringLiteral("\"%1\"  -  \"%2\"  : total( %3 )  OK( %4 )  NG( %5 )")
                       .arg(first, last)
                       .arg(total)
                       .arg(ok)
                       .arg(ng)));
}

// Builds a find result for one model without the database. The page counts and the camera texts
// are independent: nothing here makes them agree, so a test can give a model 5000000000 pieces and
// its cameras other sums, or no camera at all.
std::shared_ptr<HistoryProDatas> Record(
    const QString& prj, qint64 total, qint64 ng, qint64 ok, const QVector<QString>& camDatas)
{
    auto record = std::make_shared<HistoryProDatas>();
    record->prjName = prj;
    // The first pair holds the bounds of a search, the second the first and last row found within
    // them. The time columns of the model table show the second pair.
    record->tmStart = QStringLiteral("2025-06-01 08:00:00");
    record->tmEnd = QStringLiteral("2025-06-01 20:00:00");
    record->tmFirst = QStringLiteral("2025-06-01 09:00:00.000");
    record->tmLast = QStringLiteral("2025-06-01 11:00:00.000");
    record->pageTotalCount = total;
    record->pageNGCount = ng;
    record->pageOKCount = ok;
    // Summed by the store's own reading rules, as the worker hands them over.
    CamSums sums;
    // All texts add into the same sums, so two texts that name the same camera give one entry with
    // both counts.
    for (const QString& text : camDatas)
        StoredTexts::AddCamData(text, sums);
    // The braces fill a camera's totals by position: total, NG, OK. Swapping two of them would
    // still compile.
    for (auto cam = sums.cbegin(); cam != sums.cend(); ++cam)
        record->camTotals.insert(
            cam.key(), { cam->total.Saturated(), cam->ng.Saturated(), cam->ok.Saturated() });
    return record;
}

// Builds an item answer for one model, with the counts of all texts summed by station and item
// name.
std::shared_ptr<HistoryProItems> Items(const QString& prj, const QVector<QString>& texts)
{
    auto items = std::make_shared<HistoryProItems>();
    items->prjName = prj;
    ItemSums sums;
    // The call has to stand before the || operator. With anyObject first, the first readable text
    // would set it to true, and the short circuit would then skip the summing of the texts after
    // it.
    for (const QString& text : texts)
        items->anyObject = StoredTexts::AddDetectItems(text, sums) || items->anyObject;
    // A station gets its entry in tallies with its first item, so a station without items has no
    // entry at all.
    for (auto station = sums.cbegin(); station != sums.cend(); ++station) {
        for (auto item = station->cbegin(); item != station->cend(); ++item)
            items->tallies[station.key()].insert(item.key(), item->Saturated());
    }
    return items;
}

} // namespace

// The fixture base supplies the folder, store, host, proxy and dialog that the tests share.
// QObject has to stay the first base class, as moc requires it.
class TestHistoryDataWid : public QObject, public HistoryDialogFixture {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    // QtTest calls init() and cleanup() around every data row, not just around every test
    // function, so a row cannot rely on what the row before it seeded or opened.
    void init() { Start(); }
    void cleanup() { Stop(); }

    void formTree_data();
    void formTree();
    void formTexts();
    void styleColours_data();
    void styleColours();
    void stylePalette_data();
    void stylePalette();
    void openingDefaults();
    void stationTabs_data();
    void stationTabs();
    void frameMovesByTitleOnly();

    void findFillsModelTable_data();
    void findFillsModelTable();
    void findWithoutRows_data();
    void findWithoutRows();
    void autoSelectionUsesStoredBounds();
    void stationTableSumsCamData_data();
    void stationTableSumsCamData();
    void itemTables_data();
    void itemTables();
    void pieChart_data();
    void pieChart();
    void pieFollowsTabsAndResetsToFirstStation();
    void garbageAndLongRangeTexts();
    void resultAfterTablesEmptied();
    void proxyGoneIsANoOp();
    void itemModelsKeepTheirContractWhileTablesFill();

    void clearAsksFirst_data();
    void clearAsksFirst();
    void clearYesDeletesModel();
    void realMessageBoxes_data();
    void realMessageBoxes();
    void closedDialogIsDeleted_data();
    void closedDialogIsDeleted();

private:
    void SeedLine();
    bool ClickModelRow(int row);
    QTableWidget* ModelTable() const { return Child<QTableWidget>("tblWidProject"); }
    QTableWidget* StationTable() const { return Child<QTableWidget>("tblWidCam"); }
    QTableWidget* ItemTable(int station) const;
    // Needs an open dialog with a chart view in it, as neither pointer is checked.
    QChart* Chart() const { return dialog->findChild<QChartView*>()->chart(); }
    QStringList SliceLabels() const;
};

// Three models over one day; modelB is written before modelA, and modelC's
// row falls half a second after 20:00:00.
void TestHistoryDataWid::SeedLine()
{
    // The numbers in WriteBatch are total, NG and OK: modelC gets 4 pieces, 1 of them NG, and
    // shows as 75.0%. Its half second past 20:00:00 is what the tests of the search bounds rest
    // on.
    const QString path = dir->path();
    HistorySeed::ThreeBatches(path, Day);
    WriteBatch(path, At("20:00:00.500"), "modelC", { 4, 1, 3 }, { { 0, { 4, 1, 3 } } },
        { { 0, { { "划痕", 1 } } } });
}

// Clicks the first cell of a filled model row and returns true once the store has answered the
// item request. The row may already be the current one: clicking it again asks again.
bool TestHistoryDataWid::ClickModelRow(int row)
{
    QTableWidget* table = ModelTable();
    // The spy is connected before the click so that the answer cannot be missed. wait() runs the
    // event loop and counts only signals that arrive during the wait.
    QSignalSpy items(store.get(), &KestroDatas::Signal_FindItemResult);
    // visualItemRect() is in viewport coordinates, so the click goes to the viewport. Sent to the
    // table itself, it would be off by the height of the header.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
        table->visualItemRect(table->item(row, 0)).center());
    return items.wait(WaitMs);
}

// Gives null when there is no tab with this index or its page is no table. Indexes start at 0, so
// the tab titled 工位1 is station 0.
QTableWidget* TestHistoryDataWid::ItemTable(int station) const
{
    return qobject_cast<QTableWidget*>(Child<QTabWidget>("tabWidItem")->widget(station));
}

// Gathers the labels over all series of the chart. A chart without a series and a pie without
// slices both give an empty list, so a test that cares about the difference checks the series too.
QStringList TestHistoryDataWid::SliceLabels() const
{
    QStringList labels;
    const QList<QAbstractSeries*> series = Chart()->series();
    for (QAbstractSeries* one : series) {
        const auto* pie = qobject_cast<QPieSeries*>(one);
        for (const QPieSlice* slice : pie->slices())
            labels << slice->label();
    }
    return labels;
}

void TestHistoryDataWid::formTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");

    // These two are the sizes of a QWidget that sets no limits. A row with the same minimum and
    // maximum describes a fixed size, such as the 100 by 50 close button; the title bar is fixed
    // in height only, at 60.
    const QSize none(0, 0);
    const QSize unbounded(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QTest::newRow("frame") << "widCentry"
                           << "QWidget"
                           << "HistoryDataWidClass" << none << unbounded;
    QTest::newRow("title bar") << "widTitle"
                               << "QWidget"
                               << "widCentry" << QSize(0, 60) << QSize(QWIDGETSIZE_MAX, 60);
    QTest::newRow("close") << "btnClose"
                           << "QPushButton"
                           << "widTitle" << QSize(100, 50) << QSize(100, 50);
    QTest::newRow("content") << "widContent"
                             << "QWidget"
                             << "widCentry" << none << unbounded;
    QTest::newRow("start") << "dateTimeStart"
                           << "QDateTimeEdit"
                           << "widContent" << QSize(0, 28) << unbounded;
    QTest::newRow("end") << "dateTimeEnd"
                         << "QDateTimeEdit"
                         << "widContent" << QSize(0, 28) << unbounded;
    QTest::newRow("find") << "btnFind"
                          << "QPushButton"
                          << "widContent" << QSize(100, 42) << QSize(100, 42);
    QTest::newRow("models") << "comboBoxPrj"
                            << "QComboBox"
                            << "widContent" << QSize(250, 28) << unbounded;
    QTest::newRow("clear") << "btnClear"
                           << "QPushButton"
                           << "widContent" << QSize(130, 42) << QSize(130, 42);
    QTest::newRow("model table") << "tblWidProject"
                                 << "QTableWidget"
                                 << "widContent" << none << unbounded;
    QTest::newRow("station table") << "tblWidCam"
                                   << "QTableWidget"
                                   << "widContent" << none << unbounded;
    QTest::newRow("station tabs") << "tabWidItem"
                                  << "QTabWidget"
                                  << "widContent" << none << unbounded;
    QTest::newRow("chart holder") << "widChart"
                                  << "QWidget"
                                  << "widContent" << none << unbounded;
}

void TestHistoryDataWid::formTree()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);

    // The layout is checked by object name, because the other tests and the style sheet rows reach
    // the widgets by these names.
    OpenDialog();
    QCOMPARE(dialog->objectName(), QStringLiteral("HistoryDataWidClass"));
    auto* widget = dialog->findChild<QWidget*>(name);
    QVERIFY(widget);
    // The name comes from the meta object, so a subclass in place of the plain Qt class would
    // fail, which a cast would let pass.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    QCOMPARE(widget->minimumSize(), minimum);
    QCOMPARE(widget->maximumSize(), maximum);
}

void TestHistoryDataWid::formTexts()
{
    OpenDialog();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("HistoryDataWid"));
    QCOMPARE(Child<QPushButton>("btnClose")->text(), QStringLiteral("关闭"));
    QCOMPARE(Child<QLabel>("lbTimeFrom")->text(), QStringLiteral("时间范围："));
    QCOMPARE(Child<QLabel>("lbTimeTo")->text(), QStringLiteral("至："));
    QCOMPARE(Child<QPushButton>("btnFind")->text(), QStringLiteral("查找"));
    QCOMPARE(Child<QLabel>("lbModelName")->text(), QStringLiteral("型号："));
    QCOMPARE(Child<QPushButton>("btnClear")->text(), QStringLiteral("清空记录"));
    QCOMPARE(Child<QLabel>("lbStationData")->text(), QStringLiteral("工位统计数据："));
    QCOMPARE(Child<QLabel>("lbStationCata")->text(), QStringLiteral("工位分类数据："));
    // The column order matters beyond the titles: other tests read the time cells as columns 1 and
    // 2 and the NG total as column 6.
    QCOMPARE(Headers(ModelTable()),
        QStringList({ "产品型号", "开始时间", "结束时间", "总数", "合格率", "OK总数", "NG总数" }));
    QCOMPARE(
        Headers(StationTable()), QStringList({ "相机", "总数", "合格率", "OK总数", "NG总数" }));
    QCOMPARE(ModelTable()->columnWidth(0), 200);
    QCOMPARE(ModelTable()->columnWidth(1), 250);
    // Two neighbouring columns are compared because they differ: the end time cannot be resized by
    // the user, the total can.
    QCOMPARE(ModelTable()->horizontalHeader()->sectionResizeMode(2), QHeaderView::Fixed);
    QCOMPARE(ModelTable()->horizontalHeader()->sectionResizeMode(3), QHeaderView::Interactive);
    QCOMPARE(StationTable()->columnWidth(0), 80);
    QCOMPARE(ModelTable()->font().pixelSize(), 16);
    QVERIFY(ModelTable()->verticalHeader()->isHidden());
    QCOMPARE(ModelTable()->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(StationTable()->selectionBehavior(), QAbstractItemView::SelectRows);
}

// The style sheet as it is drawn: sampled from a grab of the open dialog.
void TestHistoryDataWid::styleColours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QColor>("colour");

    // The points lie a few pixels inside the top left corner, to hit the widget's own background
    // and not a text or a child. The frame is sampled at 0,0 because there the border itself is
    // wanted.
    QTest::newRow("frame border") << "widCentry" << QPoint(0, 0) << QColor("#9B9FB9");
    QTest::newRow("title bar") << "widTitle" << QPoint(5, 5) << QColor("#505050");
    QTest::newRow("content") << "widContent" << QPoint(3, 3) << QColor("#6E6E6E");
    QTest::newRow("close button") << "btnClose" << QPoint(2, 2) << QColor("#E91E63");
}

void TestHistoryDataWid::styleColours()
{
    QFETCH(QString, name);
    QFETCH(QPoint, point);
    QFETCH(QColor, colour);

    OpenDialog();
    // grab() paints the dialog into a pixmap of its own, so windows lying above it on the screen
    // do not change the colours.
    const QImage image = dialog->grab().toImage();
    auto* widget = dialog->findChild<QWidget*>(name);
    // The image counts device pixels, the widgets logical ones. At a ratio of 2, the dialog point
    // 10,20 is the image pixel 20,40; without the factor the test would sample a wrong place on
    // such a screen.
    const QPoint at = widget->mapTo(dialog, point) * dialog->devicePixelRatioF();
    QCOMPARE(image.pixelColor(at), colour);
}

// What the style sheet leaves in the palette and font of the controls.
void TestHistoryDataWid::stylePalette_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("pixelSize");

    const QColor white("#FFFFFF");
    // The row name is also the object name, so a failing row tells which label is wrong. All five
    // labels share one colour and size.
    for (const char* label :
        { "lbTimeFrom", "lbTimeTo", "lbModelName", "lbStationCata", "lbStationData" })
        QTest::newRow(label) << label << int(QPalette::WindowText) << white << 16;
    QTest::newRow("find background")
        << "btnFind" << int(QPalette::Button) << QColor("#00BCD4") << 24;
    QTest::newRow("find text") << "btnFind" << int(QPalette::ButtonText) << white << 24;
    QTest::newRow("clear background")
        << "btnClear" << int(QPalette::Button) << QColor("#00BCD4") << 24;
    QTest::newRow("close text") << "btnClose" << int(QPalette::ButtonText) << white << 32;
}

void TestHistoryDataWid::stylePalette()
{
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QColor, colour);
    QFETCH(int, pixelSize);

    // The dialog has to be open first: Qt carries a style sheet into palette and font when it
    // polishes a widget, not when it creates it.
    OpenDialog();
    auto* widget = dialog->findChild<QWidget*>(name);
    // The role travels through the data table as an int and is turned back here.
    QCOMPARE(widget->palette().color(QPalette::ColorRole(role)), colour);
    QCOMPARE(widget->font().pixelSize(), pixelSize);
}

void TestHistoryDataWid::openingDefaults()
{
    QDir(dir->path()).mkdir("modelA");
    QDir(dir->path()).mkdir("modelB");
    QDir(dir->path()).mkdir("modelC");
    // The ages run against the names: 1 hour for modelB, 5 for modelC and 30 for modelA. The list
    // is expected newest first, so an alphabetical order would fail.
    SetAge(dir->filePath("modelA"), 30);
    SetAge(dir->filePath("modelB"), 1);
    SetAge(dir->filePath("modelC"), 5);
    OpenDialog();

    const QDate today = QDate::currentDate();
    // The range starts out as today from 08:00 to 20:00.
    QCOMPARE(Child<QDateTimeEdit>("dateTimeStart")->dateTime(), QDateTime(today, QTime(8, 0, 0)));
    QCOMPARE(Child<QDateTimeEdit>("dateTimeEnd")->dateTime(), QDateTime(today, QTime(20, 0, 0)));

    // The store's own file lies in the directory too but is no model.
    auto* models = Child<QComboBox>("comboBoxPrj");
    QStringList texts;
    QStringList data;
    for (int i = 0; i < models->count(); ++i) {
        texts << models->itemText(i);
        data << models->itemData(i).toString();
    }
    // Text and data differ in the first entry alone: it shows 所有型号 but carries an empty text,
    // which stands for no filter on the model.
    QCOMPARE(texts, QStringList({ "所有型号", "modelB", "modelC", "modelA" }));
    QCOMPARE(data, QStringList({ "", "modelB", "modelC", "modelA" }));
    // An entry without data would also turn into an empty text in the comparison above. The type
    // check tells a stored empty QString from a missing value.
    QCOMPARE(models->itemData(0).userType(), int(QMetaType::QString));

    // Opening shows no results: the tables and the chart stay empty until a find.
    QCOMPARE(ModelTable()->rowCount(), 0);
    QCOMPARE(StationTable()->rowCount(), 0);
    QVERIFY(Chart()->series().isEmpty());
    QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
}

void TestHistoryDataWid::stationTabs_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<QStringList>("titles");

    // The titles count from 1 while the cameras and the tab indexes count from 0.
    QTest::newRow("three cameras") << 3 << QStringList({ "工位1", "工位2", "工位3" });
    QTest::newRow("one camera") << 1 << QStringList({ "工位1" });
    QTest::newRow("no camera") << 0 << QStringList();
}

void TestHistoryDataWid::stationTabs()
{
    QFETCH(int, cameras);
    QFETCH(QStringList, titles);

    // The count is set before the dialog opens, as the tabs are expected to be there right after
    // opening.
    host->setCameraCount(cameras);
    OpenDialog();
    auto* tabs = Child<QTabWidget>("tabWidItem");
    QStringList shown;
    for (int i = 0; i < tabs->count(); ++i) {
        shown << tabs->tabText(i);
        QTableWidget* table = ItemTable(i);
        QVERIFY(table);
        QCOMPARE(
            Headers(table), QStringList({ "序号", "检测项", "数量", "占NG比例", "占总数比例" }));
        QCOMPARE(table->columnWidth(0), 60);
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
        QVERIFY(table->alternatingRowColors());
    }
    // Comparing the whole list also checks the number of tabs. With no camera the loop body does
    // not run, and two empty lists have to match.
    QCOMPARE(shown, titles);
}

// The title strip is the top 60 pixels; below it, or on an edge, nothing moves.
void TestHistoryDataWid::frameMovesByTitleOnly()
{
    OpenDialog();
    // Moving the frameless window is the work of this helper, so its absence is reported before a
    // drag that does nothing.
    QVERIFY(dialog->findChild<QFrameHelper*>());
    const QRect before = dialog->geometry();
    // Plays a left drag by sending the three mouse events straight to the child under the start
    // point. The child is looked up once, before the press, so the later events reach the same
    // widget even when the pointer has left it, as with a real mouse grab.
    auto drag = [this](const QPoint& from, const QPoint& delta) {
        QWidget* hit = dialog->childAt(from);
        const QPoint global = dialog->mapToGlobal(from);
        auto send = [hit](QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
            // The positions are worked out anew for each event because the dialog may have moved
            // in between; only the global point is independent of that.
            QMouseEvent event(type, hit->mapFromGlobal(at), hit->window()->mapFromGlobal(at), at,
                Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(hit, &event);
        };
        send(QEvent::MouseButtonPress, global, Qt::LeftButton);
        send(QEvent::MouseMove, global + delta, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, global + delta, Qt::NoButton);
        QApplication::processEvents();
    };

    // Row 65 lies just below the title and row 59, used last, is its bottom row, so the two drags
    // enclose the limit of 60.
    drag(QPoint(400, 65), QPoint(30, 20));
    QCOMPARE(dialog->geometry(), before);
    // Two pixels from the bottom right corner is where a frame would be resized, so neither size
    // nor position may change.
    drag(QPoint(dialog->width() - 2, dialog->height() - 2), QPoint(40, 40));
    QCOMPARE(dialog->geometry(), before);
    drag(QPoint(400, 59), QPoint(30, 20));
    QCOMPARE(dialog->geometry(), before.translated(30, 20));
}

void TestHistoryDataWid::findFillsModelTable_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("prj");
    QTest::addColumn<Rows>("expected");

    // The cells are name, first row, last row, total, OK rate, OK and NG. modelB sums its rows of
    // 09:00 and 11:00: 15 of 19 pieces are OK, which gives 78.9%.
    const QStringList modelA { "modelA", "2025-06-01 10:00:00.000", "2025-06-01 10:00:00.000", "5",
        "100.0%", "5", "0" };
    const QStringList modelB { "modelB", "2025-06-01 09:00:00.000", "2025-06-01 11:00:00.000", "19",
        "78.9%", "15", "4" };
    const QStringList modelC { "modelC", "2025-06-01 20:00:00.500", "2025-06-01 20:00:00.500", "4",
        "75.0%", "3", "1" };
    // modelC is missing from this result because its row lies half a second after the end bound.
    QTest::newRow("all models in name order, not time order") << "08:00:00"
                                                              << "20:00:00"
                                                              << "" << Rows { modelA, modelB };
    QTest::newRow("one model") << "08:00:00"
                               << "20:00:00"
                               << "modelB" << Rows { modelB };
    // Here the same row is found: 20:00:00.500 lies between 20:00:00 and 20:00:01.
    QTest::newRow("a start bound in the row's second includes it") << "20:00:00"
                                                                   << "20:00:01"
                                                                   << "" << Rows { modelC };
}

void TestHistoryDataWid::findFillsModelTable()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, prj);
    QFETCH(Rows, expected);

    SeedLine();
    // The selector lists the folders of the data directory, so they have to exist for the row that
    // filters by modelB.
    for (const char* name : { "modelA", "modelB", "modelC" })
        QDir(dir->path()).mkdir(name);
    OpenDialog();
    // One pair of log lines per expected row, taken from the row's own cells. Cell 4 is skipped,
    // as the rate is not logged.
    for (const QStringList& row : expected)
        ExpectModelLog(row.at(0), row.at(1), row.at(2), row.at(3).toLongLong(),
            row.at(5).toLongLong(), row.at(6).toLongLong());
    QVERIFY(Find(AtSecond(from), AtSecond(to), prj));

    QCOMPARE(TableRows(ModelTable()), expected);
    const QString start = AtSecond(from).toString(BoundFormat);
    const QString end = AtSecond(to).toString(BoundFormat);
    for (int row = 0; row < ModelTable()->rowCount(); ++row) {
        // The time cells hold two values: the text is the first or last row found, the user role
        // the bound that was searched with. The bound is what a later item request needs.
        QCOMPARE(ModelTable()->item(row, 1)->data(Qt::UserRole).toString(), start);
        QCOMPARE(ModelTable()->item(row, 2)->data(Qt::UserRole).toString(), end);
        QCOMPARE(ModelTable()->item(row, 6)->textAlignment(), int(Qt::AlignCenter));
    }
}

// An empty answer empties every table and asks for no items.
void TestHistoryDataWid::findWithoutRows_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");

    // A reversed range is expected to give an ordinary empty answer, not an error.
    QTest::newRow("start after end") << "12:00:00"
                                     << "08:00:00";
    QTest::newRow("end bound before the row's milliseconds") << "19:00:00"
                                                             << "20:00:00";
}

void TestHistoryDataWid::findWithoutRows()
{
    QFETCH(QString, from);
    QFETCH(QString, to);

    SeedLine();
    OpenDialog();
    // The first find fills the tables, so that empty ones afterwards are the work of the second.
    // Its end of 20:00:01 brings in modelC, and modelB still counts through its row of 11:00,
    // which makes three models.
    QVERIFY(Find(AtSecond("09:30:00"), AtSecond("20:00:01")));
    QCOMPARE(ModelTable()->rowCount(), 3);
    QVERIFY(ItemTable(0)->rowCount() > 0);
    const QString title = Chart()->title();

    // Created after the first find, so the request of that find's automatic selection is not
    // counted.
    QSignalSpy itemRequests(store.get(), &KestroDatas::Signal_FindItemData);
    QVERIFY(Find(AtSecond(from), AtSecond(to)));
    QCOMPARE(ModelTable()->rowCount(), 0);
    QCOMPARE(StationTable()->rowCount(), 0);
    for (int station = 0; station < 3; ++station)
        QCOMPARE(ItemTable(station)->rowCount(), 0);
    QCOMPARE(itemRequests.count(), 0);
    // The chart is not redrawn by an empty answer: its title still names the model and station
    // shown before.
    QCOMPARE(Chart()->title(), title);
}

// The item request takes the bounds the row was found with, not the editors'.
void TestHistoryDataWid::autoSelectionUsesStoredBounds()
{
    SeedLine();
    OpenDialog();
    QSignalSpy itemRequests(store.get(), &KestroDatas::Signal_FindItemData);
    QVERIFY(Find(AtSecond("08:00:00"), AtSecond("20:00:00")));
    // The result itself selects the first row and sends exactly one item request, without a click.
    QCOMPARE(ModelTable()->currentRow(), 0);
    QCOMPARE(itemRequests.count(), 1);
    const QVariantList first { "2025-06-01 08:00:00", "2025-06-01 20:00:00", "modelA" };
    QCOMPARE(itemRequests.at(0), first);

    // The editors are moved years away from the data. A request built from them would carry 2030
    // and fail the comparison below.
    Child<QDateTimeEdit>("dateTimeStart")
        ->setDateTime(QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)));
    Child<QDateTimeEdit>("dateTimeEnd")->setDateTime(QDateTime(QDate(2030, 1, 3), QTime(3, 4, 5)));
    QVERIFY(ClickModelRow(1));
    QCOMPARE(itemRequests.count(), 2);
    const QVariantList second { "2025-06-01 08:00:00", "2025-06-01 20:00:00", "modelB" };
    QCOMPARE(itemRequests.at(1), second);
}

void TestHistoryDataWid::stationTableSumsCamData_data()
{
    QTest::addColumn<int>("modelRow");
    QTest::addColumn<Rows>("expected");

    // The cells are camera, total, OK rate, OK and NG. Cameras 1 and 2 have no data for modelA but
    // keep their rows. Their rate is 0% without a decimal, which marks a total of zero; 0 of a
    // real total is written 0.0%.
    QTest::newRow("auto-selected first model fills every camera row")
        << 0
        << Rows { { "0", "5", "100.0%", "5", "0" }, { "1", "0", "0%", "0", "0" },
               { "2", "0", "0%", "0", "0" } };
    // Worked rates: 12 of 15 is 80.0%, 3 of 4 is 75.0%, 8 of 9 is 88.9% and 2 of 3 is 66.7%.
    // Camera 5 is beyond the three station tabs, yet it is listed. The camera totals add up to 31,
    // not to the model's 19, as each camera counts for itself.
    QTest::newRow("clicked model sums its rows; camera 5 adds its own row")
        << 1
        << Rows { { "0", "15", "80.0%", "12", "3" }, { "1", "4", "75.0%", "3", "1" },
               { "2", "9", "88.9%", "8", "1" }, { "5", "3", "66.7%", "2", "1" } };
}

void TestHistoryDataWid::stationTableSumsCamData()
{
    QFETCH(int, modelRow);
    QFETCH(Rows, expected);

    SeedLine();
    OpenDialog();
    QVERIFY(Find(AtSecond("08:00:00"), AtSecond("20:00:00")));
    // Row 0 is already selected by the find, so clicking is left to the rows that need it.
    if (modelRow != 0)
        QVERIFY(ClickModelRow(modelRow));
    QCOMPARE(TableRows(StationTable()), expected);
}

void TestHistoryDataWid::itemTables_data()
{
    QTest::addColumn<int>("modelRow");
    QTest::addColumn<QVector<Rows>>("expected");

    // The item has a count of 0. Its share of the station's NG is 0% because there are no NG
    // pieces to divide by, while 0 of 5 pieces gives 0.0%.
    QTest::newRow("zero count, zero NG and a zero total")
        << 0 << QVector<Rows> { { { "0", "划痕", "0", "0%", "0.0%" } }, {}, {} };
    // Shares are taken within the station. At the first one, 3 of 3 NG is 100.0% and 3 of 15
    // pieces 20.0%; 1 of 3 is 33.3% and 1 of 15 is 6.7%. The NG shares may add up to more than
    // 100.
    QTest::newRow("counts summed over rows, numbered from 0")
        << 1
        << QVector<Rows> { { { "0", "划痕", "3", "100.0%", "20.0%" },
                               { "1", "脏污", "1", "33.3%", "6.7%" } },
               { { "0", "缺料", "1", "100.0%", "25.0%" } },
               { { "0", "压伤", "1", "100.0%", "11.1%" } } };
}

void TestHistoryDataWid::itemTables()
{
    QFETCH(int, modelRow);
    QFETCH(QVector<Rows>, expected);

    SeedLine();
    OpenDialog();
    QVERIFY(Find(AtSecond("08:00:00"), AtSecond("20:00:00")));
    if (modelRow != 0)
        QVERIFY(ClickModelRow(modelRow));
    // The tables are compared station by station, so an item filed under the wrong station shows
    // up in two of them.
    for (int station = 0; station < expected.size(); ++station)
        QCOMPARE(TableRows(ItemTable(station)), expected.at(station));
}

void TestHistoryDataWid::pieChart_data()
{
    QTest::addColumn<int>("modelRow");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("title");

    // The item is in the table with a count of 0, but gets no slice. The title still changes to
    // the model, counting stations from 1.
    QTest::newRow("station without NG draws no slice")
        << 0 << QStringList() << QStringLiteral("型号:modelA,  工位:1");
    // The labels carry each item's share of the station's NG pieces, not its part of the circle:
    // 100.0% and 33.3% stand side by side in one pie.
    QTest::newRow("one slice per counted item")
        << 1 << QStringList({ "划痕 (100.0%)", "脏污 (33.3%)" })
        << QStringLiteral("型号:modelB,  工位:1");
}

void TestHistoryDataWid::pieChart()
{
    QFETCH(int, modelRow);
    QFETCH(QStringList, labels);
    QFETCH(QString, title);

    SeedLine();
    OpenDialog();
    QVERIFY(Find(AtSecond("08:00:00"), AtSecond("20:00:00")));
    if (modelRow != 0)
        QVERIFY(ClickModelRow(modelRow));

    // There is one series even when the pie has no slices, and a redraw has to replace the old
    // series, not add another.
    QCOMPARE(Chart()->series().size(), 1);
    auto* pie = qobject_cast<QPieSeries*>(Chart()->series().first());
    QVERIFY(pie);
    QCOMPARE(SliceLabels(), labels);
    QCOMPARE(pie->holeSize(), 0.25);
    QCOMPARE(Chart()->title(), title);
    QCOMPARE(Chart()->legend()->alignment(), Qt::AlignLeft);
    QCOMPARE(Chart()->legend()->font().family(), QStringLiteral("Arial"));
    for (const QPieSlice* slice : pie->slices()) {
        QVERIFY(slice->isLabelVisible());
        QCOMPARE(slice->labelFont().family(), QStringLiteral("Arial"));
        QCOMPARE(slice->labelFont().pointSize(), 12);
    }
    // The second slice is 1 of 3 NG pieces. The expected value is worked out in single precision
    // and both sides are compared as float, so the rounding of the third does not matter. The row
    // without labels has no second slice to read.
    if (!labels.isEmpty())
        QCOMPARE(float(pie->slices().at(1)->value()), float(1.0f / 3.0f) * 100.0f);
}

// A tab change redraws for that station; a new result goes back to station 1
// without changing the tab.
void TestHistoryDataWid::pieFollowsTabsAndResetsToFirstStation()
{
    SeedLine();
    OpenDialog();
    QVERIFY(Find(AtSecond("08:00:00"), AtSecond("20:00:00")));
    // modelB is used because its three stations have different items, so the labels tell which
    // station was drawn.
    QVERIFY(ClickModelRow(1));
    auto* tabs = Child<QTabWidget>("tabWidItem");

    tabs->setCurrentIndex(2);
    QCOMPARE(Chart()->title(), QStringLiteral("型号:modelB,  工位:3"));
    QCOMPARE(SliceLabels(), QStringList({ "压伤 (100.0%)" }));
    tabs->setCurrentIndex(1);
    QCOMPARE(Chart()->title(), QStringLiteral("型号:modelB,  工位:2"));
    QCOMPARE(SliceLabels(), QStringList({ "缺料 (100.0%)" }));

    // Clicking the same row again brings a new item answer. The tab stays on the second station
    // while the chart goes back to the first, so for a moment they show different stations.
    QVERIFY(ClickModelRow(1));
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(Chart()->title(), QStringLiteral("型号:modelB,  工位:1"));
    QCOMPARE(SliceLabels(), QStringList({ "划痕 (100.0%)", "脏污 (33.3%)" }));
}

// Texts the store cannot write: garbage is skipped, the rest still counts, and
// sums past 2^31 are shown whole.
void TestHistoryDataWid::garbageAndLongRangeTexts()
{
    OpenDialog();
    // The first text is no JSON, the second no array, and the third holds no object with a camID,
    // so none of them counts. Camera 0 appears twice with 2147483647 pieces, which gives
    // 4294967294. For camera 1 the fraction 2.5 and the text "7" read as 0, while its OK count of
    // 3 is kept.
    const QVector<QString> camDatas {
        "not json",
        R"({"camID":0,"camTotalCount":9})",
        R"([5,"x",{"camTotalCount":7}])",
        R"([{"camID":0,"camNGCount":2147483647,"camOKCount":0,"camTotalCount":2147483647}])",
        R"([{"camID":0,"camNGCount":2147483647,"camOKCount":0,"camTotalCount":2147483647}])",
        R"([{"camID":1,"camNGCount":2.5,"camOKCount":3,"camTotalCount":"7"}])",
    };
    // The map is ordered by name, so "big" becomes row 0 and is the model selected automatically.
    HistoryProDatasMap found;
    found.insert("big", Record("big", 5000000000, 2000000000, 3000000000, camDatas));
    // 7 of 80 is 8.75 in double precision but 8.7499998 in single.
    found.insert("rate", Record("rate", 80, 73, 7, {}));

    // The real store answers the automatic item request first, with no rows.
    QSignalSpy storeItems(store.get(), &KestroDatas::Signal_FindItemResult);
    emit store->Signal_FindResult(found);
    // Without this wait the store's empty answer could arrive after the item answer made by hand
    // below, and clear the tables again.
    QVERIFY(storeItems.wait(WaitMs));
    QCOMPARE(TableRows(ModelTable()),
        Rows({ { "big", "2025-06-01 09:00:00.000", "2025-06-01 11:00:00.000", "5000000000", "60.0%",
                   "3000000000", "2000000000" },
            { "rate", "2025-06-01 09:00:00.000", "2025-06-01 11:00:00.000", "80", "8.7%", "7",
                "73" } }));
    // Camera 0 has 0 OK of a real total and shows 0.0%. Camera 1 has a total of 0 and shows 0%,
    // although its OK count is 3.
    QCOMPARE(TableRows(StationTable()),
        Rows({ { "0", "4294967294", "0.0%", "0", "4294967294" }, { "1", "0", "0%", "3", "0" },
            { "2", "0", "0%", "0", "0" } }));

    // The first two texts hold no object, and the value of station 1 is no list. In station 0 the
    // bare 7 is skipped and -5 counts as 0, while the two large values add up to 4294967294.
    // Station 7 has no tab, so its item must not appear anywhere.
    const QVector<QString> itemDatas {
        "garbage",
        "[1,2]",
        R"({"0":[{"name":"划痕","value":2147483647}],"1":"x"})",
        R"({"0":[{"name":"划痕","value":2147483647},{"name":"负数","value":-5},7,)"
        R"({"name":"零","value":0}],)"
        R"("7":[{"name":"别的工位","value":1}]})",
    };
    emit store->Signal_FindItemResult(Items("big", itemDatas));
    QCOMPARE(TableRows(ItemTable(0)),
        Rows({ { "0", "划痕", "4294967294", "100.0%", "100.0%" },
            { "1", "负数", "0", "0.0%", "0.0%" }, { "2", "零", "0", "0.0%", "0.0%" } }));
    QCOMPARE(ItemTable(1)->rowCount(), 0);
    QCOMPARE(ItemTable(2)->rowCount(), 0);
    // Three items are in the table, but only the one with a count above 0 becomes a slice.
    QCOMPARE(SliceLabels(), QStringList({ "划痕 (100.0%)" }));
    QCOMPARE(Chart()->title(), QStringLiteral("型号:big,  工位:1"));
}

// An item answer that arrives after a later find emptied the tables reads
// the missing counts as 0 and the missing model as empty.
void TestHistoryDataWid::resultAfterTablesEmptied()
{
    SeedLine();
    OpenDialog();
    QVERIFY(Find(AtSecond("08:00:00"), AtSecond("20:00:00")));
    // The dialog handles an emitted result before emit returns, so the tables can be read at once.
    emit store->Signal_FindResult(HistoryProDatasMap());
    QCOMPARE(StationTable()->rowCount(), 0);

    emit store->Signal_FindItemResult(Items("modelB", { R"({"0":[{"name":"划痕","value":2}]})" }));
    // The count of 2 is shown, but both shares are 0%, as the station's NG and total are no longer
    // there to divide by. For the same reason the item gets no slice.
    QCOMPARE(TableRows(ItemTable(0)), Rows({ { "0", "划痕", "2", "0%", "0%" } }));
    QCOMPARE(Chart()->title(), QStringLiteral("型号:,  工位:1"));
    QVERIFY(SliceLabels().isEmpty());
    Child<QTabWidget>("tabWidItem")->setCurrentIndex(1);
    QCOMPARE(Chart()->title(), QStringLiteral("型号:,  工位:2"));

    // A null answer has to be ignored: the row from the answer before is still there.
    emit store->Signal_FindItemResult(nullptr);
    QCOMPARE(ItemTable(0)->rowCount(), 1);
}

// The panel that owns the proxy may go while the dialog is open: a result
// that would read the host then does nothing but warn.
void TestHistoryDataWid::proxyGoneIsANoOp()
{
    OpenDialog();
    QSignalSpy itemRequests(store.get(), &KestroDatas::Signal_FindItemData);
    // The store and the dialog live on; only the link to the host is gone when the result arrives.
    proxy.reset();

    HistoryProDatasMap result;
    result.insert("modelB", Record("modelB", 10, 3, 7, { R"([{"camID":0,"camTotalCount":10}])" }));
    // The figures are still logged, as the model row needs nothing from the host. The warning
    // comes after it.
    ExpectModelLog("modelB", "2025-06-01 09:00:00.000", "2025-06-01 11:00:00.000", 10, 7, 3);
    MessageGuard::expect(QtWarningMsg, "HistoryDataWid: 宿主接口已释放，忽略本次操作。");
    emit store->Signal_FindResult(result);

    // The model table is filled and its row selected, but the work stops there: no station rows
    // and no item request.
    QCOMPARE(ModelTable()->rowCount(), 1);
    QCOMPARE(ModelTable()->currentRow(), 0);
    QCOMPARE(StationTable()->rowCount(), 0);
    QCOMPARE(itemRequests.count(), 0);
}

void TestHistoryDataWid::clearAsksFirst_data()
{
    QTest::addColumn<QString>("prj");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("answer");

    // An empty model stands for the first entry of the selector. Deleting everything is refused by
    // a box that offers nothing but OK.
    QTest::newRow("all models is refused")
        << "" << int(QMessageBox::Information) << "不能一次性删除所有型号历史数据！"
        << int(QMessageBox::Ok) << int(QMessageBox::Ok);
    QTest::newRow("answer No sends nothing")
        << "modelB" << int(QMessageBox::Question) << "确认删除型号：modelB的历史记录吗?"
        << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No);
}

void TestHistoryDataWid::clearAsksFirst()
{
    QFETCH(QString, prj);
    QFETCH(int, icon);
    QFETCH(QString, text);
    QFETCH(int, buttons);
    QFETCH(int, answer);

    SeedLine();
    for (const char* name : { "modelA", "modelB" })
        QDir(dir->path()).mkdir(name);
    OpenDialog();
    QVERIFY(Find(AtSecond("08:00:00"), AtSecond("20:00:00")));
    const Rows before = TableRows(ModelTable());

    // Starts at 0 and has to end at 1, which also catches a second question after the first.
    int asked = 0;
    int shownIcon = -1;
    QString shownTitle;
    QString shownText;
    int offered = 0;
    // The prompt takes the place of the message box: it notes what would be shown and answers at
    // once, so the click below returns without a modal loop.
    dialog->SetPrompt([&](QMessageBox::Icon boxIcon, const QString& boxTitle,
                          const QString& boxText, QMessageBox::StandardButtons boxButtons) {
        ++asked;
        shownIcon = int(boxIcon);
        shownTitle = boxTitle;
        shownText = boxText;
        offered = int(boxButtons);
        return QMessageBox::StandardButton(answer);
    });
    auto* models = Child<QComboBox>("comboBoxPrj");
    // The entry is looked up by its data, not by its text. For all models the index is given
    // directly.
    models->setCurrentIndex(prj.isEmpty() ? 0 : models->findData(prj));
    QSignalSpy clears(store.get(), &KestroDatas::Signal_ClearData);
    QTest::mouseClick(Child<QPushButton>("btnClear"), Qt::LeftButton);
    QCOMPARE(asked, 1);
    QCOMPARE(shownIcon, icon);
    QCOMPARE(shownTitle, QStringLiteral("提示"));
    QCOMPARE(shownText, text);
    QCOMPARE(offered, buttons);
    // The clear request is sent during the click, as the test for the answer Yes shows, so a count
    // of 0 right here is conclusive without waiting.
    QCOMPARE(clears.count(), 0);
    QCOMPARE(TableRows(ModelTable()), before);
}

// Yes deletes the model from both tables; the store's repeated query refreshes.
void TestHistoryDataWid::clearYesDeletesModel()
{
    SeedLine();
    for (const char* name : { "modelA", "modelB" })
        QDir(dir->path()).mkdir(name);
    OpenDialog();
    QVERIFY(Find(AtSecond("08:00:00"), AtSecond("20:00:00")));
    // Only modelA and modelB lie within the range. modelC is in the file but not in the table,
    // which matters at the end of the test.
    QCOMPARE(ModelTable()->rowCount(), 2);

    dialog->SetPrompt([](QMessageBox::Icon, const QString&, const QString&,
                          QMessageBox::StandardButtons) { return QMessageBox::Yes; });
    auto* models = Child<QComboBox>("comboBoxPrj");
    models->setCurrentIndex(models->findData("modelB"));
    // Both spies are connected before the click: the request leaves during it, the refreshed
    // result comes later.
    QSignalSpy clears(store.get(), &KestroDatas::Signal_ClearData);
    QSignalSpy found(store.get(), &KestroDatas::Signal_FindResult);
    QTest::mouseClick(Child<QPushButton>("btnClear"), Qt::LeftButton);
    QCOMPARE(clears.count(), 1);
    QCOMPARE(clears.at(0).at(0).toString(), QStringLiteral("modelB"));
    // No find is started here. The result that arrives comes from the store itself once the model
    // is deleted.
    QVERIFY(found.wait(WaitMs));
    QCOMPARE(ModelTable()->rowCount(), 1);
    QCOMPARE(ModelTable()->item(0, 0)->text(), QStringLiteral("modelA"));
    // The refresh selects the first row again, so the station table now shows modelA with its 5
    // pieces.
    QCOMPARE(TableRows(StationTable()).first(), QStringList({ "0", "5", "100.0%", "5", "0" }));

    // The file is read directly to show that the rows are gone from the database and not just from
    // the view.
    StoreTestDatabase file(
        StoreTestDatabase::InFolder(dir->path()), StoreTestDatabase::Mode::ReadOnly);
    QStringList statsModels;
    for (const auto& row : file.Stats())
        statsModels << row.prjName;
    QStringList itemModels;
    for (const auto& row : file.Items())
        itemModels << row.prjName;
    // Checked after both reads and before the lists are compared, so that a failed read is
    // reported as such and not as missing models.
    QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
    // modelC lies outside the searched range and has to survive: the deletion goes by model.
    // modelB had two rows, and neither may be left.
    QCOMPARE(statsModels, QStringList({ "modelA", "modelC" }));
    QCOMPARE(itemModels, QStringList({ "modelA", "modelC" }));
}

// Qt's model checks on the model of every table and list of the dialog while
// a find fills the tables, another model row refills the station and item
// tables, and a find without rows empties them all.
void TestHistoryDataWid::itemModelsKeepTheirContractWhileTablesFill()
{
    SeedLine();
    OpenDialog();
    ModelTesters testers;
    // The models are watched before the first find, so that the filling, refilling and emptying
    // below all happen under the checks.
    testers.Watch(dialog);
    // Model, station, three item tables, the recorded clears and the plant's
    // lines; the plant's source and line selectors.
    QCOMPARE(testers.CountOf("QTableModel"), 7);
    QCOMPARE(testers.CountOf<QStandardItemModel>(), 4);

    QVERIFY(Find(AtSecond("08:00:00"), AtSecond("20:00:00")));
    QCOMPARE(ModelTable()->rowCount(), 2);
    QVERIFY(ClickModelRow(1));
    // Three camera rows plus the row of camera 5. The model selected before had three, so the
    // table has to grow while it is being watched.
    QCOMPARE(StationTable()->rowCount(), 4);
    QCOMPARE(ItemTable(0)->rowCount(), 2);
    Child<QTabWidget>("tabWidItem")->setCurrentIndex(2);
    // The start lies after the end, so nothing is found and the filled tables are emptied.
    QVERIFY(Find(AtSecond("20:00:00"), AtSecond("08:00:00")));
    QCOMPARE(ModelTable()->rowCount(), 0);
    QCOMPARE(StationTable()->rowCount(), 0);
    QCOMPARE(ItemTable(0)->rowCount(), 0);
    QCOMPARE(testers.Watch(dialog), 0);
}

// Without a prompt set, the real boxes appear with the dialog as parent.
void TestHistoryDataWid::realMessageBoxes_data()
{
    QTest::addColumn<QString>("prj");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("press");

    QTest::newRow("information box")
        << ""
        << "不能一次性删除所有型号历史数据！" << int(QMessageBox::Ok) << int(QMessageBox::Ok);
    QTest::newRow("question box answered No")
        << "modelB"
        << "确认删除型号：modelB的历史记录吗?" << int(QMessageBox::Yes | QMessageBox::No)
        << int(QMessageBox::No);
}

void TestHistoryDataWid::realMessageBoxes()
{
    QFETCH(QString, prj);
    QFETCH(QString, text);
    QFETCH(int, buttons);
    QFETCH(int, press);

    // One folder is enough: no rows are needed to be asked about a model.
    QDir(dir->path()).mkdir("modelB");
    OpenDialog();
    auto* models = Child<QComboBox>("comboBoxPrj");
    models->setCurrentIndex(prj.isEmpty() ? 0 : models->findData(prj));

    QString shownTitle;
    QString shownText;
    int shownButtons = 0;
    // A real box runs its own event loop inside the click below, so the test cannot go on until
    // someone presses a button. The timer does that from within this loop.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* box = dialog->findChild<QMessageBox*>();
        // Ticks that come before the box is on the screen do nothing and leave the work to the
        // next one.
        if (!box || !box->isVisible())
            return;
        // Stopped first, so that no further tick handles the box while it is closing.
        poll.stop();
        shownTitle = box->windowTitle();
        shownText = box->text();
        shownButtons = int(box->standardButtons());
        // The texts are copied before this click, because the box may not outlive it.
        box->button(QMessageBox::StandardButton(press))->click();
    });
    poll.start(10);
    QSignalSpy clears(store.get(), &KestroDatas::Signal_ClearData);
    // Returns only after the box is closed, so the copied texts are complete when they are
    // compared.
    QTest::mouseClick(Child<QPushButton>("btnClear"), Qt::LeftButton);

    QCOMPARE(shownTitle, QStringLiteral("提示"));
    QCOMPARE(shownText, text);
    QCOMPARE(shownButtons, buttons);
    QCOMPARE(clears.count(), 0);
}

// A closed dialog is deleted and gives back its share of the store.
void TestHistoryDataWid::closedDialogIsDeleted_data()
{
    QTest::addColumn<bool>("modal");

    QTest::newRow("shown") << false;
    QTest::newRow("run with exec()") << true;
}

void TestHistoryDataWid::closedDialogIsDeleted()
{
    QFETCH(bool, modal);

    // Created by hand, as this test decides how the dialog is run and expects it to delete itself.
    // The dialog pointer clears when that happens.
    dialog = new HistoryDataWid(proxy.get(), store, nullptr);
    // One share belongs to the fixture and one to the dialog. The count is compared again at the
    // end.
    QCOMPARE(store.use_count(), 2);
    auto* close = Child<QPushButton>("btnClose");
    if (modal) {
        // exec() blocks, so the click is queued first and runs once the dialog's loop has started.
        // The button as context drops the click if it is deleted before then.
        QTimer::singleShot(0, close, [close] { QTest::mouseClick(close, Qt::LeftButton); });
        dialog->exec();
        // Gone as soon as exec() returns, so no waiting is needed here.
        QVERIFY(dialog.isNull());
    } else {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::mouseClick(close, Qt::LeftButton);
        // A dialog that was just shown is deleted later by the event loop, so this case has to
        // wait for it.
        QTRY_VERIFY(dialog.isNull());
    }
    QCOMPARE(store.use_count(), 1);
    // Results sent after the deletion must find no listener left. A connection that outlived the
    // dialog would run into freed memory here.
    emit store->Signal_FindResult(HistoryProDatasMap());
    emit store->Signal_FindItemResult(Items("modelA", {}));
}

KESTRO_TEST_MAIN(TestHistoryDataWid)
#include "tst_historydatawid.moc"
