#include "CameraResultFactory.h"
#include "KestroDataWid.h"
#include "LineSimulator.h"
#include "MentionReference.h"
#include "MessageGuard.h"
#include "ModelTesters.h"
#include "NGCategoryModel.h"
#include "PanelProbe.h"
#include "SimSystem.h"
#include "StoreTestDatabase.h"
#include "SysInterface.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace f = CameraResultFactory;
using PanelProbe::camCell;
using PanelProbe::label;

namespace {

// The line's thread and the store's may be held up for long on a busy machine.
constexpr int WaitMs = 60000;

constexpr qint64 DayMs = 24 * 3600 * 1000;

// A view on a simulated host, with the view's clock in the test's hands.
struct ViewFixture {
    explicit ViewFixture(int cameras = 3)
    {
        // The host is set up before the view is built, since the view lays out its tabs and table
        // rows for the camera count while it is constructed.
        host.setCameraCount(cameras);
        host.setDataDir(dir.path());
        host.setTaskName(QStringLiteral("KX-100"));
        proxy = std::make_unique<SysInterface>(&host);
        view = std::make_unique<KestroDataWid>(proxy.get());
        // The lambda captures this and the view asks it for the time, so a fixture must stay where
        // it was created. Changing now moves the view's clock at once.
        view->SetClock([this] { return now; });
    }

    void camera(
        int cam, const QJsonObject& verdicts, const QJsonObject& categories = f::categories())
    {
        emit host.cameraDetectionCompleted(f::cameraResult(cam, verdicts, categories));
    }
    void product(int productId = 1)
    {
        emit host.productDetectionCompleted(f::productResult(productId));
    }
    // One cycle of camera 0: an image, then the product result.
    void cycle(const QJsonObject& verdicts, const QJsonObject& categories = f::categories())
    {
        // The order matters: a product takes what is pending, so an image sent after it would
        // count for the next product.
        camera(0, verdicts, categories);
        product();
    }
    // Calls the slot by name instead of waiting for the timer. invokeMethod() returns false for an
    // unknown name, so renaming the slot fails here instead of quietly skipping ticks.
    void tick() { QVERIFY(QMetaObject::invokeMethod(view.get(), "Slot_TimerPerMinuteCount")); }
    void run(CurMode mode = CurModeRunning) { emit host.curRunningModeChanged(mode); }

    // The result holds a single member "1" with the product's data. A product must have been sent
    // before, as last() needs a non-empty list.
    QJsonObject lastProduct() const
    {
        return host.productResults().last().result.value(QStringLiteral("1")).toObject();
    }
    QJsonObject lastRows(const char* camKey = "roiResult") const
    {
        return lastProduct().value(QLatin1String(camKey)).toObject();
    }
    QString text(const char* name) const { return label(view.get(), name); }

    // Declared before the host and the view, so the folder is removed after both are gone. The
    // proxy likewise outlives the view.
    QTemporaryDir dir;
    SimSystem host;
    std::unique_ptr<SysInterface> proxy;
    std::unique_ptr<KestroDataWid> view;
    // Milliseconds. The tests reckon from this start value, so only differences matter.
    qint64 now = 100000;
};

// Row verdicts "0".."n-1" with "NG" at the given rows.
QJsonObject rowsWithNg(int n, const QSet<int>& ngRows)
{
    QJsonObject rows;
    for (int i = 0; i < n; ++i)
        rows.insert(QString::number(i), ngRows.contains(i) ? "NG" : "OK");
    return rows;
}

// Rows 0..n-1 as a set.
QSet<int> rowsWithNgRange(int n)
{
    QSet<int> rows;
    for (int i = 0; i < n; ++i)
        rows.insert(i);
    return rows;
}

// Turns the default category's debug output on while it lives, whatever the
// logging rules say; the traces are built only then.
struct DebugOn {
    // installFilter() returns the filter it replaces, which filter() goes on calling and the
    // destructor puts back.
    DebugOn() { previous() = QLoggingCategory::installFilter(&DebugOn::filter); }
    ~DebugOn() { QLoggingCategory::installFilter(previous()); }
    static QLoggingCategory::CategoryFilter& previous()
    {
        // Static because a category filter is a plain function and has no object to keep the
        // earlier filter in.
        static QLoggingCategory::CategoryFilter filterBefore = nullptr;
        return filterBefore;
    }
    static void filter(QLoggingCategory* category)
    {
        // Null while installFilter() applies the new filter the first time.
        if (previous())
            previous()(category);
        // Runs after the earlier filter, so it has the last word on the default category; the
        // others keep what that filter decided.
        if (qstrcmp(category->categoryName(), "default") == 0)
            category->setEnabled(QtDebugMsg, true);
    }
};

// Members are sorted by name within a QJsonObject, so equal objects give equal text and a mismatch
// is printed readably.
QString compact(const QJsonObject& obj)
{
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

// Removes all white space, also within values: "1px solid" becomes "1pxsolid", which is why the
// expected sheet is written that way.
QString withoutSpaces(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

} // namespace

// Each test builds its own ViewFixture, so totals start from nothing. Log lines a test provokes
// are announced with MessageGuard::expect beforehand; any other fails the test.
class TestKestroDataWid : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void layoutWithThreeCameras();
    void stationTables();
    void formBeforeFirstUpdate();
    void layoutWithoutCameras_data();
    void layoutWithoutCameras();

    void mergingFollowsTheLine();
    void rowMarkedByTwoCamerasCountsOnce();
    void dominantCategory_data();
    void dominantCategory();
    void membersTakenInNumericOrder();
    void manyCategoriesInOneImage();
    void badlySizedObjectRejected_data();
    void badlySizedObjectRejected();
    void productMessage();
    void productMessageWithoutImages();

    void detectionAndRunTime();
    void capacityWindow();
    void noRefreshWithoutTick();
    void timesAcrossMidnight();
    void tickTimerFollowsRunMode();

    void detectStep_data();
    void detectStep();
    void detectStepMissingKeepsRows();
    void resetEmptiesPendingResultsOnly();
    void resetKeepsCumulativeFigures();
    void rowsChangeDropsPendingPositions_data();
    void rowsChangeDropsPendingPositions();
    void debugTextsWhenDebugIsOn();

    void slotsRunOnTheGuiThread_data();
    void slotsRunOnTheGuiThread();

    void unmergedCamerasDropped();
    void cameraWithoutStationStillReported();
    void itemModelsKeepTheirContractWhileProductsArrive();
};

void TestKestroDataWid::layoutWithThreeCameras()
{
    ViewFixture fx(3);
    QTabWidget* tabs = PanelProbe::stationTabs(fx.view.get());
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("工位1"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("工位2"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("工位3"));

    QTableWidget* cams = PanelProbe::camTable(fx.view.get());
    QCOMPARE(cams->rowCount(), 3);
    QCOMPARE(cams->columnCount(), 5);
    const QStringList headers { "相机", "总数", "合格", "缺陷", "合格率" };
    for (int column = 0; column < 5; ++column)
        QCOMPARE(cams->horizontalHeaderItem(column)->text(), headers.at(column));
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            QTableWidgetItem* item = cams->item(row, column);
            QVERIFY2(item, qPrintable(QStringLiteral("cell %1,%2").arg(row).arg(column)));
            QCOMPARE(item->textAlignment(), int(Qt::AlignCenter));
            // Camera numbers shown are the index plus one. The remaining cells exist but stay
            // empty until a product arrives, so nothing shows a misleading 0.
            QCOMPARE(item->text(), column == 0 ? QString::number(row + 1) : QString());
        }
    }
    QHeaderView* header = cams->horizontalHeader();
    QCOMPARE(header->sectionSize(0), 60);
    QCOMPARE(header->sectionResizeMode(0), QHeaderView::Fixed);
    for (int column = 1; column < 5; ++column) {
        QCOMPARE(header->sectionSize(column), 115);
        QCOMPARE(header->sectionResizeMode(column), QHeaderView::Interactive);
    }
    QCOMPARE(cams->verticalHeader()->defaultSectionSize(), 30);
    QVERIFY(cams->verticalHeader()->isHidden());
    QCOMPARE(cams->selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(cams->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void TestKestroDataWid::stationTables()
{
    ViewFixture fx(3);
    for (int station = 0; station < 3; ++station) {
        QTableView* table = PanelProbe::stationTable(fx.view.get(), station);
        QVERIFY(table);
        // QTabWidget puts its pages into an inner stacked widget, so the tab widget is the table's
        // grandparent.
        QCOMPARE(table->parent()->parent(), PanelProbe::stationTabs(fx.view.get()));
        QAbstractItemModel* model = table->model();
        QCOMPARE(model->columnCount(), 3);
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("序号"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("检测项"));
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("NG数"));
        // The table owns its model, which is then deleted together with it.
        QCOMPARE(model->parent(), table);
        QVERIFY(table->verticalHeader()->isHidden());
        QVERIFY(table->alternatingRowColors());
        QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    }
}

void TestKestroDataWid::formBeforeFirstUpdate()
{
    ViewFixture fx;
    KestroDataWid* view = fx.view.get();
    QCOMPARE(view->objectName(), QStringLiteral("KestroDataWidClass"));
    QCOMPARE(view->windowTitle(), QStringLiteral("KestroDataWid"));
    QCOMPARE(view->size(), QSize(507, 793));

    auto* bar = view->findChild<QWidget*>(QStringLiteral("widget"));
    QCOMPARE(bar->minimumHeight(), 48);
    QCOMPARE(bar->maximumHeight(), 32);
    auto* button = view->findChild<QPushButton*>(QStringLiteral("btnHistoryData"));
    QCOMPARE(button->parent(), bar);
    QCOMPARE(button->minimumSize(), QSize(100, 42));
    QCOMPARE(button->maximumSize(), QSize(100, 42));
    QCOMPARE(button->text(), QStringLiteral("历史数据"));

    QCOMPARE(
        view->findChild<QGroupBox*>(QStringLiteral("groupBox"))->title(), QStringLiteral("总产能"));
    auto* summary = view->findChild<QGroupBox*>(QStringLiteral("groupBox_2"));
    QCOMPARE(summary->title(), QStringLiteral("汇总数据"));
    QCOMPARE(summary->maximumHeight(), 250);
    QCOMPARE(view->findChild<QGroupBox*>(QStringLiteral("groupBox1"))->title(),
        QStringLiteral("工位分类统计"));

    // lbRealDT is a caption in spite of its name; the two detection times are written to lbRealDTm
    // and lbDTm.
    const QList<QPair<const char*, QString>> captions {
        { "label_4", "工件总数：" },
        { "label_9", "实时检测时间：" },
        { "label_5", "缺陷数量：" },
        { "lbRealDT", "平均检测时间：" },
        { "label_6", "合格数量：" },
        { "label_7", "每小时产能：" },
        { "label_10", "合格率：" },
        { "label_11", "运行时间：" },
    };
    for (const auto& caption : captions) {
        auto* lb = view->findChild<QLabel*>(QLatin1String(caption.first));
        QCOMPARE(lb->text(), caption.second);
        QCOMPARE(lb->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    }
    // The value labels stay empty until the first product, unlike the captions above.
    for (const char* value : { "lbTotal", "lbRealDTm", "lbNGCount", "lbDTm", "lbOKCount",
             "lbCapaPerHour", "lbOKPercent", "lbRunTime" })
        QVERIFY2(fx.text(value).isEmpty(), value);

    const QString expectedSheet = QStringLiteral(
        "QGroupBox{color:#FFFFFF;}"
        "#btnHistoryData{background-color:#00BCD4;color:white;font-size:24px;}"
        "#btnHistoryData:hover{background-color:#03D3ED;}"
        "#btnHistoryData:pressed{background-color:#038EA0;}"
        "#KestroDataWidClass{background-color:#505050;}"
        "QLabel{color:#FFFFFF;font-size:18px;}"
        "QTableView,QTableWidget{font:18px;text-align:center;alternate-background-color:#757575;"
        "background-color:#616161;color:white;}"
        "QHeaderView,QTableViewQTableCornerButton::section{background-color:#5a5a5a;color:white;}"
        "QHeaderView::section,QTableCornerButton:section{text-align:center;border:1pxsolid#242424;"
        "background-color:#5a5a5a;height:32px;font:18px;}"
        "QTabWidget{border-width:0px0px0px0px;border-style:solid;border-color:black;"
        "background-color:rgb(80,80,80);font:18px;}"
        "QTabWidget::pane{border:1pxsolid#BDBDBD;background-color:#616161;}"
        "QTabWidget::tab-bar{alignment:center;top:1px;}"
        "QTabBar::tab{color:white;border:1pxsolid#BDBDBD;}"
        "QTabBar::tab:selected{height:32px;min-width:80px;color:white;font-size:18px;"
        "background-color:#616161;border:1pxsolid#BDBDBD;border-bottom:1pxsolid#616161;}"
        "QTabBar::tab:!selected{height:30px;min-width:80px;font-size:18px;top:2px;"
        "background-color:rgb(110,110,110);}");
    QCOMPARE(withoutSpaces(view->styleSheet()), expectedSheet);
    // The sheet's background really paints: the left margin shows it.
    const QImage image = view->grab().toImage();
    // The pixel lies one column in from the left edge at half height, outside the group boxes.
    // 0x50 in each channel is the #505050 of the sheet's rule for the panel itself.
    QCOMPARE(image.pixelColor(1, image.height() / 2), QColor(0x50, 0x50, 0x50));
}

// A negative count is handled like none.
void TestKestroDataWid::layoutWithoutCameras_data()
{
    QTest::addColumn<int>("cameras");
    QTest::newRow("no camera") << 0;
    QTest::newRow("negative count") << -2;
}

// Without cameras there are no tabs and no rows, but the camera table still gets its five columns
// with headers.
void TestKestroDataWid::layoutWithoutCameras()
{
    QFETCH(int, cameras);
    ViewFixture fx(cameras);
    QCOMPARE(PanelProbe::stationTabs(fx.view.get())->count(), 0);
    QTableWidget* cams = PanelProbe::camTable(fx.view.get());
    QCOMPARE(cams->rowCount(), 0);
    QCOMPARE(cams->columnCount(), 5);
    QCOMPARE(cams->horizontalHeaderItem(4)->text(), QStringLiteral("合格率"));
}

// Image k covers positions 10k..10k+49; product k takes the ten oldest.
void TestKestroDataWid::mergingFollowsTheLine()
{
    ViewFixture fx;
    // Position 12 NG in image 0, OK in image 1: it stays NG.
    // Position 55 (image 1, member 45) is new with image 1.
    fx.camera(0, f::verdicts({ 3, 12 }));
    // Product 0 takes positions 0 to 9, so only the NG at 3 shows; the one at 12 stays pending.
    fx.product();
    QCOMPARE(compact(fx.lastRows()), compact(rowsWithNg(10, { 3 })));

    // Image 1 starts at position 10, so its member 45 is position 55. Product 1 takes 10 to 19 and
    // shows position 12 as row 2, although image 1 judged it OK.
    fx.camera(0, f::verdicts({ 45 }));
    fx.product();
    QCOMPARE(compact(fx.lastRows()), compact(rowsWithNg(10, { 2 })));

    // Products 2 to 4 take positions 20 to 49, where no image found anything.
    for (int k = 2; k < 5; ++k) {
        fx.cycle(f::verdicts());
        QCOMPARE(compact(fx.lastRows()), compact(rowsWithNg(10, {})));
    }
    // Product 5 takes 50 to 59, and position 55 comes out as row 5, four cycles after it was
    // judged.
    fx.cycle(f::verdicts());
    QCOMPARE(compact(fx.lastRows()), compact(rowsWithNg(10, { 5 })));

    // Six products of ten rows make 60. Positions 3, 12 and 55 are the 3 NG, so 57 of 60 are OK,
    // which is 95.0%.
    QCOMPARE(fx.text("lbTotal"), QStringLiteral("60"));
    QCOMPARE(fx.text("lbNGCount"), QStringLiteral("3"));
    QCOMPARE(fx.text("lbOKCount"), QStringLiteral("57"));
    QCOMPARE(fx.text("lbOKPercent"), QStringLiteral("95.0%"));
    QCOMPARE(camCell(fx.view.get(), 0, 1), QStringLiteral("60"));
    QCOMPARE(camCell(fx.view.get(), 0, 2), QStringLiteral("57"));
    QCOMPARE(camCell(fx.view.get(), 0, 3), QStringLiteral("3"));
    QCOMPARE(camCell(fx.view.get(), 0, 4), QStringLiteral("95.0%"));
}

void TestKestroDataWid::rowMarkedByTwoCamerasCountsOnce()
{
    ViewFixture fx;
    fx.camera(0, f::verdicts({ 3 }));
    fx.camera(2, f::verdicts({ 3, 7 }));
    fx.product();

    // Camera 0 marks row 3, camera 2 rows 3 and 7. The panel's total counts the rows marked by at
    // least one camera, so 2 and not 3.
    QCOMPARE(fx.text("lbTotal"), QStringLiteral("10"));
    QCOMPARE(fx.text("lbNGCount"), QStringLiteral("2"));
    QCOMPARE(fx.text("lbOKCount"), QStringLiteral("8"));
    QCOMPARE(fx.text("lbOKPercent"), QStringLiteral("80.0%"));

    // The camera table counts each camera by itself, so the NG cells add up to 3. Camera 1 sent no
    // image and keeps empty cells instead of zeros.
    const QStringList cam0 { "1", "10", "9", "1", "90.0%" };
    const QStringList cam1 { "2", "", "", "", "" };
    const QStringList cam2 { "3", "10", "8", "2", "80.0%" };
    for (int column = 0; column < 5; ++column) {
        QCOMPARE(camCell(fx.view.get(), 0, column), cam0.at(column));
        QCOMPARE(camCell(fx.view.get(), 1, column), cam1.at(column));
        QCOMPARE(camCell(fx.view.get(), 2, column), cam2.at(column));
    }
    // NG positions without a category count under the empty name.
    QCOMPARE(PanelProbe::stationCounts(fx.view.get(), 0), (QMap<QString, int> { { "", 1 } }));
    QCOMPARE(PanelProbe::stationCounts(fx.view.get(), 1), (QMap<QString, int> {}));
    QCOMPARE(PanelProbe::stationCounts(fx.view.get(), 2), (QMap<QString, int> { { "", 2 } }));
}

void TestKestroDataWid::dominantCategory_data()
{
    // Category texts of position 20 in images 0, 1 and 2 (members 20, 10, 0).
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("pick");
    // A has one mention and B two, gathered over two images.
    QTest::newRow("most mentions win") << QStringList { "A,B", "B", "" } << "B";
    // A and B have two mentions each. B is mentioned first, so the tie goes by the order of the
    // names and not by which came first.
    QTest::newRow("tie goes to the first name") << QStringList { "B,A", "A,B", "" } << "A";
    // B wins with two mentions, which also shows that the two wholly empty texts are not mentions:
    // counted as an empty name they would tie with B, and the empty name sorts first.
    QTest::newRow("repeated name counts twice") << QStringList { "A,B,B", "", "" } << "B";
    // The part between the commas is an empty name. All three have one mention, and the empty name
    // is first in order.
    QTest::newRow("empty part is a name") << QStringList { "A,,B", "", "" } << "";
    QTest::newRow("no category") << QStringList { "", "", "" } << "";
    // Two mentions of "a" against one of "A"; they are not added together.
    QTest::newRow("names are case-sensitive") << QStringList { "a", "A", "a" } << "a";
}

void TestKestroDataWid::dominantCategory()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, pick);
    ViewFixture fx;
    // Only image 0 judges position 20 NG. Images 1 and 2 call it OK but still add their category
    // texts to it.
    fx.cycle(f::verdicts({ 20 }), f::categories({ { 20, texts.at(0) } }));
    fx.cycle(f::verdicts(), f::categories({ { 10, texts.at(1) } }));
    // Two products have taken positions 0 to 19, so position 20 is still pending and must not be
    // counted yet.
    QCOMPARE(PanelProbe::stationCounts(fx.view.get(), 0), (QMap<QString, int> {}));
    // Product 2 takes 20 to 29, which puts the position in row 0 and settles its category from all
    // three images.
    fx.cycle(f::verdicts(), f::categories({ { 0, texts.at(2) } }));
    QCOMPARE(compact(fx.lastRows()), compact(rowsWithNg(10, { 0 })));
    QCOMPARE(PanelProbe::stationCounts(fx.view.get(), 0), (QMap<QString, int> { { pick, 1 } }));
}

// Member "10" is position 10, not the third name in text order.
void TestKestroDataWid::membersTakenInNumericOrder()
{
    ViewFixture fx;
    // In text order "10" follows "0" and "1" and would mark row 2 of this product. The category
    // "Y" at position 2 is not counted, since that position is OK.
    fx.cycle(f::verdicts({ 10 }), f::categories({ { 10, "X" }, { 2, "Y" } }));
    QCOMPARE(compact(fx.lastRows()), compact(rowsWithNg(10, {})));
    fx.cycle(f::verdicts());
    QCOMPARE(compact(fx.lastRows()), compact(rowsWithNg(10, { 0 })));
    QCOMPARE(PanelProbe::stationCounts(fx.view.get(), 0), (QMap<QString, int> { { "X", 1 } }));
}

// One image whose ten NG positions name 100,000 categories in all, 10,000 of
// them distinct, with uneven counts: each position is counted once, under the
// name a map of its mentions picks.
void TestKestroDataWid::manyCategoriesInOneImage()
{
    constexpr int ngPositions = 10;
    // A constant seed, so the texts and the expected names are the same on each run.
    QRandomGenerator random(17);
    QMap<int, QString> texts;
    QMap<QString, int> expected;
    for (int position = 0; position < ngPositions; ++position) {
        QStringList names;
        for (int i = 0; i < 10000; ++i) {
            // Skewed toward the low names of the position's own thousand.
            const int name = int(random.bounded(1000) * random.bounded(1000) / 1000);
            // Each position has its own thousand numbers, so a name of one position does not occur
            // at another and the expected counts cannot run together.
            names << QStringLiteral("缺陷%1").arg(position * 1000 + name);
        }
        texts.insert(position, names.join(QLatin1Char(',')));
        // The expected winner comes from a separate reference count over the same mentions, not
        // from the panel.
        ++expected[MentionReference::Dominant(names)];
    }
    ViewFixture fx;
    fx.cycle(f::verdicts(rowsWithNgRange(ngPositions)), f::categories(texts));

    QCOMPARE(camCell(fx.view.get(), 0, 3), QString::number(ngPositions));
    QCOMPARE(PanelProbe::stationCounts(fx.view.get(), 0), expected);
}

void TestKestroDataWid::badlySizedObjectRejected_data()
{
    QTest::addColumn<int>("verdictMembers");
    QTest::addColumn<int>("categoryMembers");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("stationItems");
    // The verdicts are dropped, but category "X" for position 15 is kept and names the NG that
    // image 1 adds there.
    QTest::newRow("49 verdicts, categories still applied")
        << 49 << 50 << "ROI结果Plus，数量不是50." << QStringList { "X" };
    // The categories are dropped, so position 15 has no name when it becomes NG and counts under
    // the empty one.
    QTest::newRow("51 categories, verdicts still applied")
        << 50 << 51 << "ROI结果类别，数量不是50." << QStringList { "" };
}

// Image 0 carries one malformed object; image 1 marks position 15 NG. The
// image count advances either way, so image 1 starts at position 10.
void TestKestroDataWid::badlySizedObjectRejected()
{
    QFETCH(int, verdictMembers);
    QFETCH(int, categoryMembers);
    QFETCH(QString, message);
    QFETCH(QStringList, stationItems);
    ViewFixture fx;

    // Must be announced before the image is sent, because the line is logged while the signal is
    // handled.
    MessageGuard::expect(QtCriticalMsg, qPrintable(message));
    fx.cycle(
        f::verdicts({ 0, 1, 2 }, verdictMembers), f::categories({ { 15, "X" } }, categoryMembers));
    // With 50 members the verdicts are valid and rows 0 to 2 are NG; with 49 the positions come
    // from the categories alone and are all OK.
    QCOMPARE(compact(fx.lastRows()),
        compact(rowsWithNg(10, verdictMembers == 50 ? QSet<int> { 0, 1, 2 } : QSet<int> {})));

    // Member 5 of image 1 is position 10 + 5 = 15, which product 1 shows as row 5. Had the
    // malformed image not been counted, image 1 would not line up with this product.
    fx.cycle(f::verdicts({ 5 }));
    QCOMPARE(compact(fx.lastRows()), compact(rowsWithNg(10, { 5 })));
    QMap<QString, int> expected;
    for (const QString& item : stationItems)
        expected.insert(item, 1);
    // In the 51 category case the three NG rows of product 0 have no name either, so the empty
    // name reaches 1 + 3 = 4.
    if (verdictMembers == 50)
        expected[QString()] += 3;
    QCOMPARE(PanelProbe::stationCounts(fx.view.get(), 0), expected);
}

void TestKestroDataWid::productMessage()
{
    ViewFixture fx;
    fx.camera(0, f::verdicts({ 1 }));
    fx.camera(2, f::verdicts({ 4 }));
    const QVariantList values { 42, QStringLiteral("lot-7") };
    emit fx.host.productDetectionCompleted(f::productResult(7, values));

    QCOMPARE(fx.host.productResultCount(), 1);
    const ProductResultMessage message = fx.host.productResults().first();
    // The index is the product id less one: 7 gives 6, while "pid" below stays "7".
    QCOMPARE(message.index, 6);
    // The host's own values go back to it unchanged and in the same order.
    QCOMPARE(message.values, values);
    QCOMPARE(message.kind, 3);
    QCOMPARE(message.flag, false);
    QCOMPARE(message.reserved, 0);
    QCOMPARE(message.result.keys(), QStringList { "1" });
    const QJsonObject product = message.result.value("1").toObject();
    // keys() is sorted, so this compares the complete set. All three camera members are present,
    // also the one without an image.
    QCOMPARE(product.keys(), (QStringList { "colorResult", "pid", "roi2Result", "roiResult" }));
    QCOMPARE(product.value("pid").toString(), QStringLiteral("7"));
    // Camera 0 fills roiResult and camera 2 fills roi2Result. No image came from camera 1, so
    // colorResult is an empty object.
    QCOMPARE(compact(product.value("roiResult").toObject()), compact(rowsWithNg(10, { 1 })));
    QCOMPARE(compact(product.value("colorResult").toObject()), compact(QJsonObject()));
    QCOMPARE(compact(product.value("roi2Result").toObject()), compact(rowsWithNg(10, { 4 })));
}

void TestKestroDataWid::productMessageWithoutImages()
{
    ViewFixture fx;
    // A result without images reads as product id 0 and so as index -1. It still counts as a cycle
    // of ten rows, all OK.
    emit fx.host.productDetectionCompleted(ProductProcessData());
    const ProductResultMessage message = fx.host.productResults().first();
    QCOMPARE(message.index, -1);
    QCOMPARE(fx.lastProduct().value("pid").toString(), QStringLiteral("0"));
    QCOMPARE(fx.text("lbTotal"), QStringLiteral("10"));
    QCOMPARE(fx.text("lbOKPercent"), QStringLiteral("100.0%"));
}

void TestKestroDataWid::detectionAndRunTime()
{
    ViewFixture fx;
    const qint64 start = fx.now;
    fx.run();
    fx.now = start + 1000;
    // The first product refreshes the figures without a tick. 1000 ms since the start signal,
    // spread over ten rows, gives 100.0 ms.
    fx.product();
    QCOMPARE(fx.text("lbRealDTm"), QStringLiteral("100.0 ms"));
    QCOMPARE(fx.text("lbRunTime"), QStringLiteral("0:0:1"));

    fx.tick();
    // 3000 ms since the previous product over ten rows gives 300.0 ms, while the run time goes on
    // from the start signal: 1 s + 3 s.
    fx.now += 3000;
    fx.product();
    QCOMPARE(fx.text("lbRealDTm"), QStringLiteral("300.0 ms"));
    QCOMPARE(fx.text("lbRunTime"), QStringLiteral("0:0:4"));

    fx.tick();
    // 3725 s is 1 h, 2 min and 5 s. The 999 ms are cut off rather than rounded up, and the parts
    // are not padded with zeros.
    fx.now = start + 3725 * 1000 + 999;
    fx.product();
    QCOMPARE(fx.text("lbRunTime"), QStringLiteral("1:2:5"));
}

void TestKestroDataWid::capacityWindow()
{
    ViewFixture fx;
    const qint64 t0 = fx.now;
    // Every entry within one second: nothing to divide by yet.
    fx.product();
    QCOMPARE(fx.text("lbCapaPerHour"), QString());
    QCOMPARE(fx.text("lbDTm"), QString());

    // Comes without a tick, so the labels stay as they are, but its ten rows enter the window and
    // count in the next figure.
    fx.now = t0 + 20000;
    fx.product();
    fx.tick();
    // The window holds 30 rows over 50 s: 30 / 50 * 3600 is 2160.0 an hour, and 50000 ms / 30 is
    // 1666.7 ms a row.
    fx.now = t0 + 50000;
    fx.product();
    QCOMPARE(fx.text("lbCapaPerHour"), QStringLiteral("2160.0"));
    QCOMPARE(fx.text("lbDTm"), QStringLiteral("1666.7 ms"));

    // Sixty seconds old is still inside the window ...
    fx.tick();
    // The entry at t0 still counts: 40 rows over 60 s give 2400.0 an hour and 1500.0 ms a row.
    fx.now = t0 + 60000;
    fx.product();
    QCOMPARE(fx.text("lbCapaPerHour"), QStringLiteral("2400.0"));
    QCOMPARE(fx.text("lbDTm"), QStringLiteral("1500.0 ms"));

    // ... sixty-one is not: the window now starts at t0 + 20 s.
    fx.tick();
    // The entry at t0 drops out and the new one comes in, leaving 40 rows over 41 s: 3512.2 an
    // hour and 1025.0 ms a row.
    fx.now = t0 + 61000;
    fx.product();
    QCOMPARE(fx.text("lbCapaPerHour"), QStringLiteral("3512.2"));
    QCOMPARE(fx.text("lbDTm"), QStringLiteral("1025.0 ms"));
}

void TestKestroDataWid::noRefreshWithoutTick()
{
    ViewFixture fx;
    const qint64 start = fx.now;
    fx.run();
    fx.now = start + 1000;
    fx.product();
    // This product raises the total to 20, but no tick has come since the last refresh, so the
    // three time figures keep their old texts.
    fx.now = start + 20000;
    fx.product();
    QCOMPARE(fx.text("lbTotal"), QStringLiteral("20"));
    QCOMPARE(fx.text("lbRealDTm"), QStringLiteral("100.0 ms"));
    QCOMPARE(fx.text("lbRunTime"), QStringLiteral("0:0:1"));
    QCOMPARE(fx.text("lbCapaPerHour"), QString());

    fx.tick();
    // The interval runs from the product at 20 s, though that one was not shown: 10000 ms over ten
    // rows is 1000.0 ms. The window holds 30 rows over the 29 s from the first product, which
    // gives 3724.1.
    fx.now = start + 30000;
    fx.product();
    QCOMPARE(fx.text("lbRealDTm"), QStringLiteral("1000.0 ms"));
    QCOMPARE(fx.text("lbRunTime"), QStringLiteral("0:0:30"));
    QCOMPARE(fx.text("lbCapaPerHour"), QStringLiteral("3724.1"));
}

// A run that passes midnight keeps counting forward: no negative times and
// the capacity window keeps refreshing.
void TestKestroDataWid::timesAcrossMidnight()
{
    ViewFixture fx;
    // The run starts 30 s before the end of the day, and the clock then simply passes DayMs
    // without going back to 0.
    fx.now = DayMs - 30000;
    fx.run();
    fx.now = DayMs - 20000;
    fx.product();
    fx.tick();
    // 30 s since the last product over ten rows is 3000.0 ms, and the run is 40 s old. The window
    // holds 20 rows over 30 s, hence 2400.0 an hour.
    fx.now = DayMs + 10000;
    fx.product();
    QCOMPARE(fx.text("lbRealDTm"), QStringLiteral("3000.0 ms"));
    QCOMPARE(fx.text("lbRunTime"), QStringLiteral("0:0:40"));
    QCOMPARE(fx.text("lbCapaPerHour"), QStringLiteral("2400.0"));
    QCOMPARE(fx.text("lbDTm"), QStringLiteral("1500.0 ms"));

    fx.tick();
    // The product from before midnight is 70 s old and leaves the window. 20 rows over the
    // remaining 40 s give 1800.0, and the run time is 80 s.
    fx.now = DayMs + 50000;
    fx.product();
    QCOMPARE(fx.text("lbRunTime"), QStringLiteral("0:1:20"));
    QCOMPARE(fx.text("lbCapaPerHour"), QStringLiteral("1800.0"));
}

void TestKestroDataWid::tickTimerFollowsRunMode()
{
    ViewFixture fx;
    // The view has no timer until the first mode signal, and a stop signal creates it without
    // starting it.
    QVERIFY(!fx.view->findChild<QTimer*>());
    fx.run(CurModeStopped);
    auto* timer = fx.view->findChild<QTimer*>();
    QVERIFY(timer);
    QVERIFY(!timer->isActive());
    fx.run(CurModeRunning);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 1000);
    // Any mode used here other than running stops the timer. It is reused, not created anew, so
    // the view still has a single one.
    fx.run(CurModeDebugging);
    QVERIFY(!timer->isActive());
    QCOMPARE(fx.view->findChildren<QTimer*>().size(), 1);
}

// A step within range goes up to the next ten. 30.01, 40.01 and 50.01 still count as the ten below
// them, whereas 30.02 gives 40; there is no such margin at 20, where 20.005 already gives 30.
// Steps of 0 and 60 fall back to 10.
void TestKestroDataWid::detectStep_data()
{
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("rows");
    QTest::newRow("15 gives 20") << 15.0 << 20;
    QTest::newRow("20 gives 20") << 20.0 << 20;
    QTest::newRow("20.005 gives 30") << 20.005 << 30;
    QTest::newRow("30.01 gives 30") << 30.01 << 30;
    QTest::newRow("30.02 gives 40") << 30.02 << 40;
    QTest::newRow("40.01 gives 40") << 40.01 << 40;
    QTest::newRow("45 gives 50") << 45.0 << 50;
    QTest::newRow("50.01 gives 50") << 50.01 << 50;
    QTest::newRow("5 gives 10") << 5.0 << 10;
    QTest::newRow("10 gives 10") << 10.0 << 10;
    QTest::newRow("60 gives 10") << 60.0 << 10;
    QTest::newRow("0 gives 10") << 0.0 << 10;
}

void TestKestroDataWid::detectStep()
{
    QFETCH(double, step);
    QFETCH(int, rows);
    ViewFixture fx;
    fx.host.setUserParam(QStringLiteral("detect_step"), step);
    MessageGuard::expect(QtInfoMsg,
        qPrintable(
            QStringLiteral("KestroDataWid::Slot_RunModeChanged 设置单次检测几排： %1").arg(rows)));
    fx.run();
    // The NG is at the last position the product should take. One row too few would miss it, and
    // one too many would show in the comparison of the whole object.
    fx.cycle(f::verdicts({ rows - 1 }));
    QCOMPARE(compact(fx.lastRows()), compact(rowsWithNg(rows, { rows - 1 })));
    QCOMPARE(fx.text("lbTotal"), QString::number(rows));
}

void TestKestroDataWid::detectStepMissingKeepsRows()
{
    ViewFixture fx;
    fx.host.setUserParam(QStringLiteral("detect_step"), 30);
    MessageGuard::expect(QtInfoMsg, "KestroDataWid::Slot_RunModeChanged 设置单次检测几排： 30");
    fx.run();
    // With the parameter gone, the two mode signals leave the 30 rows in force. No log line is
    // announced for them either, so a new setting of the rows would fail the test.
    fx.host.removeUserParam(QStringLiteral("detect_step"));
    fx.run(CurModeStopped);
    fx.run(CurModeRunning);
    fx.cycle(f::verdicts());
    QCOMPARE(fx.lastRows().size(), 30);
}

void TestKestroDataWid::resetEmptiesPendingResultsOnly()
{
    ViewFixture fx;
    // Position 12 is left pending by the product below, which takes only 0 to 9; its one NG row
    // comes from camera 1.
    fx.camera(0, f::verdicts({ 12 }));
    fx.camera(1, f::verdicts({ 1 }));
    fx.product();
    const QStringList names { "lbTotal", "lbNGCount", "lbOKCount", "lbOKPercent", "lbRunTime" };
    QStringList before;
    for (const QString& name : names)
        before << fx.text(qPrintable(name));
    QCOMPARE(before.at(1), QStringLiteral("1"));

    MessageGuard::expect(QtInfoMsg, "KestroDataWid::Slot_TaskManagerReqResetCounter..");
    emit fx.host.Signal_TaskManagerReqResetCounter(5);
    QStringList after;
    // The figures must be the very texts from before the signal, not merely equal numbers.
    for (const QString& name : names)
        after << fx.text(qPrintable(name));
    QCOMPARE(after, before);
    QCOMPARE(camCell(fx.view.get(), 1, 3), QStringLiteral("1"));
    QCOMPARE(PanelProbe::stationCounts(fx.view.get(), 1), (QMap<QString, int> { { "", 1 } }));

    // Positions 10..49 of the first images are gone (position 12 was NG) and
    // the next image starts again at position 0.
    fx.camera(0, f::verdicts({ 0 }));
    fx.product();
    QCOMPARE(compact(fx.lastRows()), compact(rowsWithNg(10, { 0 })));
    // Camera 1 has sent no image since the reset, so it has no rows here, and its total below
    // stays at 10 while camera 0 goes to 20.
    QCOMPARE(compact(fx.lastRows("colorResult")), compact(QJsonObject()));
    QCOMPARE(fx.text("lbTotal"), QStringLiteral("20"));
    QCOMPARE(camCell(fx.view.get(), 0, 1), QStringLiteral("20"));
    QCOMPARE(camCell(fx.view.get(), 1, 1), QStringLiteral("10"));
}

// After the host's reset every figure keeps counting since the panel started:
// the station table's counts stay the sums the camera table's NG cell shows.
void TestKestroDataWid::resetKeepsCumulativeFigures()
{
    ViewFixture fx;
    fx.cycle(f::verdicts({ 0, 1, 2 }), f::categories({ { 0, "A" }, { 1, "A" }, { 2, "A" } }));
    QCOMPARE(PanelProbe::stationCounts(fx.view.get(), 0), (QMap<QString, int> { { "A", 3 } }));

    MessageGuard::expect(QtInfoMsg, "KestroDataWid::Slot_TaskManagerReqResetCounter..");
    emit fx.host.Signal_TaskManagerReqResetCounter(1);
    // One more "A" after the reset: the count goes from 3 to 4 instead of starting again at 1, and
    // the camera's NG cell agrees.
    fx.cycle(f::verdicts({ 4 }), f::categories({ { 4, "A" } }));

    QCOMPARE(compact(fx.lastRows()), compact(rowsWithNg(10, { 4 })));
    QCOMPARE(PanelProbe::stationCounts(fx.view.get(), 0), (QMap<QString, int> { { "A", 4 } }));
    QCOMPARE(camCell(fx.view.get(), 0, 3), QStringLiteral("4"));
    QCOMPARE(camCell(fx.view.get(), 0, 1), QStringLiteral("20"));
    QCOMPARE(fx.text("lbNGCount"), QStringLiteral("4"));
    QCOMPARE(fx.text("lbTotal"), QStringLiteral("20"));
}

void TestKestroDataWid::rowsChangeDropsPendingPositions_data()
{
    QTest::addColumn<int>("fromStep");
    QTest::addColumn<int>("toStep");
    QTest::addColumn<int>("cyclesBefore");
    QTest::addColumn<int>("strayImages");
    QTest::addColumn<int>("dropped");
    QTest::addColumn<int>("ngProductsAfter");
    // Three all-NG cycles at 10 leave 40 positions pending.
    QTest::newRow("10 -> 50") << 10 << 50 << 3 << 0 << 40 << 0;
    // An all-NG image whose product never came leaves 50 pending at 50.
    QTest::newRow("50 -> 10") << 50 << 10 << 2 << 1 << 50 << 0;
    // No change keeps the line: the 40 pending NG positions follow in order.
    QTest::newRow("10 -> 10") << 10 << 10 << 3 << 0 << 0 << 4;
}

// All-NG images before the switch, all-OK images after it: the products after
// the switch carry only what the new images judged.
void TestKestroDataWid::rowsChangeDropsPendingPositions()
{
    QFETCH(int, fromStep);
    QFETCH(int, toStep);
    QFETCH(int, cyclesBefore);
    QFETCH(int, strayImages);
    QFETCH(int, dropped);
    QFETCH(int, ngProductsAfter);
    ViewFixture fx;
    const QString rowsLine
        = QStringLiteral("KestroDataWid::Slot_RunModeChanged 设置单次检测几排： %1");
    QSet<int> all;
    for (int j = 0; j < 50; ++j)
        all.insert(j);

    fx.host.setUserParam(QStringLiteral("detect_step"), fromStep);
    MessageGuard::expect(QtInfoMsg, qPrintable(rowsLine.arg(fromStep)));
    fx.run();
    for (int k = 0; k < cyclesBefore; ++k)
        fx.cycle(f::verdicts(all));
    // Images without a product, which stay pending as a whole until the switch.
    for (int k = 0; k < strayImages; ++k)
        fx.camera(0, f::verdicts(all));

    fx.host.setUserParam(QStringLiteral("detect_step"), toStep);
    // Exactly one warning when positions are dropped, none otherwise (the
    // guard fails the test on an unexpected one).
    const QString droppedLine
        = QStringLiteral("单次检测排数由%1改为%2，丢弃待合并的位置：%3").arg(fromStep).arg(toStep);
    if (dropped)
        MessageGuard::expect(QtWarningMsg, qPrintable(droppedLine.arg(dropped)));
    MessageGuard::expect(QtInfoMsg, qPrintable(rowsLine.arg(toStep)));
    // The new step is taken up on this signal too, although the mode is stopped, and the pending
    // positions are dropped at that moment.
    fx.run(CurModeStopped);

    // Eight products reach beyond the four that may still be NG in the unchanged case, so the
    // return to OK is checked as well.
    for (int k = 0; k < 8; ++k) {
        fx.cycle(f::verdicts());
        const QJsonObject rows = fx.lastRows();
        QCOMPARE(rows.size(), toStep);
        const QSet<int> ng = k < ngProductsAfter ? rowsWithNgRange(toStep) : QSet<int>();
        QVERIFY2(compact(rows) == compact(rowsWithNg(toStep, ng)),
            qPrintable(
                QStringLiteral("product %1 after the switch: %2").arg(k).arg(compact(rows))));
    }
}

// With debug logging on, the three traces appear with their exact texts.
void TestKestroDataWid::debugTextsWhenDebugIsOn()
{
    // Created before the view and kept until the end, so the debug lines are enabled while the
    // signals below are handled.
    DebugOn debug;
    ViewFixture fx;
    const QJsonObject categories = f::categories({ { 1, "A" } });
    MessageGuard::expect(QtDebugMsg, "----------->cam Id: 0");
    MessageGuard::expect(QtDebugMsg,
        qPrintable(QStringLiteral("ROI缺陷类别名 ")
            + QString::fromUtf8(QJsonDocument(categories).toJson(QJsonDocument::Indented))));
    fx.camera(0, f::verdicts({ 1 }), categories);
    // The compact text lists members sorted by name, so the order written here does not matter.
    // The cameras without an image appear as empty objects.
    const QJsonObject product { { "colorResult", QJsonObject() }, { "pid", "1" },
        { "roi2Result", QJsonObject() }, { "roiResult", rowsWithNg(10, { 1 }) } };
    // The category trace above uses the indented form, this one the compact form; both are matched
    // to the letter.
    MessageGuard::expect(QtDebugMsg,
        qPrintable(QStringLiteral("结果给运控： ") + compact(QJsonObject { { "1", product } })));
    fx.product();
}

void TestKestroDataWid::slotsRunOnTheGuiThread_data()
{
    QTest::addColumn<bool>("fromHost");
    QTest::newRow("host emits, the proxy relays") << true;
    QTest::newRow("the proxy's signals emitted on the line's thread") << false;
}

// The host may emit from its own threads: the proxy relays on the GUI thread
// and the view's slots run there, so the product result is sent from it.
void TestKestroDataWid::slotsRunOnTheGuiThread()
{
    QFETCH(bool, fromHost);
    ViewFixture fx;
    QThread* const gui = QThread::currentThread();
    QMutex relayMutex;
    QList<QThread*> relayThreads;
    connect(fx.proxy.get(), &SysInterface::productDetectionCompleted,
        [&relayMutex, &relayThreads](const ProductProcessData&) {
            QMutexLocker lock(&relayMutex);
            relayThreads.append(QThread::currentThread());
        });

    SysInterfaceImpl* host = &fx.host;
    SysInterface* proxy = fx.proxy.get();
    std::unique_ptr<QThread> line(QThread::create([=] {
        const ProductProcessData image = f::cameraResult(0, f::verdicts({ 2 }));
        const ProductProcessData product = f::productResult(1);
        if (fromHost) {
            emit host->curRunningModeChanged(CurModeRunning);
            emit host->cameraDetectionCompleted(image);
            emit host->productDetectionCompleted(product);
        } else {
            emit proxy->curRunningModeChanged(CurModeRunning);
            emit proxy->cameraDetectionCompleted(image);
            emit proxy->productDetectionCompleted(product);
        }
    }));
    line->start();
    QVERIFY(line->wait(WaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(fx.host.productResultCount(), 1, WaitMs);

    QCOMPARE(fx.host.productResultThreads(), QList<QThread*> { gui });
    QCOMPARE(compact(fx.lastRows()), compact(rowsWithNg(10, { 2 })));
    auto* timer = fx.view->findChild<QTimer*>();
    QVERIFY(timer);
    QCOMPARE(timer->thread(), gui);
    if (fromHost) {
        QMutexLocker lock(&relayMutex);
        QCOMPARE(relayThreads, QList<QThread*> { gui });
    }
}

// Results of cameras that are never merged are dropped with one log line per
// camera, however often they come.
void TestKestroDataWid::unmergedCamerasDropped()
{
    ViewFixture fx;
    const QString dropped = QStringLiteral("相机编号不在0~2，结果不参与合并，已丢弃。相机： %1");
    // Only two lines are announced for 600 dropped results. Results with two images and with none
    // are both logged as camera -1, so they share one line.
    MessageGuard::expect(QtCriticalMsg, qPrintable(dropped.arg(3)));
    MessageGuard::expect(QtCriticalMsg, qPrintable(dropped.arg(-1)));
    for (int i = 0; i < 200; ++i) {
        fx.camera(3, f::verdicts({ 0 }));
        ProductProcessData twoImages = f::cameraResult(0, f::verdicts({ 0 }));
        twoImages.imageDatas.append(twoImages.imageDatas.first());
        emit fx.host.cameraDetectionCompleted(twoImages);
        emit fx.host.cameraDetectionCompleted(ProductProcessData());
    }
    fx.product();
    QCOMPARE(compact(fx.lastProduct().value("roiResult").toObject()), compact(QJsonObject()));
    QCOMPARE(fx.text("lbNGCount"), QStringLiteral("0"));
    // Member 4 appears as row 4, so neither the dropped results nor the product without images has
    // shifted where camera 0's first image starts.
    fx.cycle(f::verdicts({ 4 }));
    QCOMPARE(compact(fx.lastRows()), compact(rowsWithNg(10, { 4 })));
}

// A host reporting one camera still gets camera 2's verdicts merged and sent.
void TestKestroDataWid::cameraWithoutStationStillReported()
{
    ViewFixture fx(1);
    // Camera 2 has no tab and no table row on a host with one camera, but its verdicts still reach
    // the result and the NG total.
    fx.camera(2, f::verdicts({ 6 }), f::categories({ { 6, "X" } }));
    fx.product();
    QCOMPARE(compact(fx.lastRows("roi2Result")), compact(rowsWithNg(10, { 6 })));
    QCOMPARE(fx.text("lbNGCount"), QStringLiteral("1"));
    QTableWidget* cams = PanelProbe::camTable(fx.view.get());
    QCOMPARE(cams->rowCount(), 1);
    QCOMPARE(camCell(fx.view.get(), 0, 1), QString());
    QCOMPARE(PanelProbe::stationTabs(fx.view.get())->count(), 1);
    QCOMPARE(PanelProbe::stationCounts(fx.view.get(), 0), (QMap<QString, int> {}));

    // Destroys the view before the file is read. The file is then read once without polling, so
    // the product must have been written by then.
    fx.view.reset();
    StoreTestDatabase file(
        StoreTestDatabase::InFolder(fx.dir.path()), StoreTestDatabase::Mode::ReadOnly);
    const auto stats = file.Stats();
    const auto items = file.Items();
    QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
    QCOMPARE(stats.size(), 1);
    // Only the camera that sent an image is stored, under its own number 2, with 9 of 10 rows OK.
    QCOMPARE(stats.first().camData,
        QStringLiteral("[{\"camID\":2,\"camNGCount\":1,\"camOKCount\":9,\"camTotalCount\":10}]"));
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().detectItem, QStringLiteral("{\"2\":[{\"name\":\"X\",\"value\":1}]}"));
}

// Qt's model checks on the camera table's and every station table's model
// while a line on its own thread feeds the panel: counts change, and items
// first named late add rows.
void TestKestroDataWid::itemModelsKeepTheirContractWhileProductsArrive()
{
    ViewFixture fx(3);
    fx.host.setUserParam(QStringLiteral("detect_step"), 20);
    ModelTesters testers;
    testers.Watch(fx.view.get());
    QCOMPARE(testers.CountOf<NGCategoryModel>(), 3);
    QCOMPARE(testers.CountOf("QTableModel"), 1);

    LineSimulator line(&fx.host);
    line.setRowsPerCycle(20);
    line.setNgRate(0.05);
    line.setCyclesPerSecond(1000);
    fx.run();
    const QStringList lateItems { QStringLiteral("压伤"), QStringLiteral("缺料") };
    for (const QStringList& categories : { LineSimulator::defaultCategories(), lateItems }) {
        const int before = line.cyclesCompleted();
        line.setCategories(categories);
        line.start();
        QTRY_VERIFY_WITH_TIMEOUT(line.cyclesCompleted() >= before + 100, 30000);
        line.stop();
        QTRY_COMPARE_WITH_TIMEOUT(fx.host.productResultCount(), line.cyclesCompleted(), WaitMs);
    }

    for (int station = 0; station < 3; ++station) {
        const QStringList shown = PanelProbe::stationCounts(fx.view.get(), station).keys();
        QVERIFY2(shown.size() > lateItems.size(), qPrintable(shown.join(',')));
        for (const QString& item : lateItems)
            QVERIFY2(shown.contains(item), qPrintable(shown.join(',')));
    }
}

KESTRO_TEST_MAIN(TestKestroDataWid)
#include "tst_kestrodatawid.moc"
