#include "HistoryDialogFixture.h"
#include "HistorySeed.h"
#include "KestroDatas.h"
#include "MessageGuard.h"
#include "ParetoChart.h"
#include "TrendChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineSeries>
#include <QPieSeries>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using kestro::ParetoChart;
using kestro::TrendChart;

using namespace QtCharts;

using Rows = QList<QStringList>;

namespace {

// Both the seeded day and the date of the fixed clocks, so presets and batches fall on the same
// day.
const QDate Day(2025, 6, 1);
// Stops at seconds, so milliseconds left in an editor would not show in the comparison.
const QString BoundFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// A table as the export should hold it.
struct Table {
    // The first line of the table in CSV, and its key in the root object in JSON.
    QString title;
    QStringList headers;
    // Each row needs as many cells as there are headers, since ExpectedJson takes the cells by
    // header position.
    Rows rows;
};

const QStringList ModelHeaders { "产品型号", "开始时间", "结束时间", "总数", "合格率", "OK总数",
    "NG总数" };
const QStringList StationHeaders { "相机", "总数", "合格率", "OK总数", "NG总数" };
// paretoMatchesItemTables reads columns 1 and 2, the item's name and its count, by number.
const QStringList ItemHeaders { "序号", "检测项", "数量", "占NG比例", "占总数比例" };

// What the dialog shows for the seeded line with modelB selected.
QVector<Table> ModelBTables()
{
    // Rates are OK over total: modelB has 15 of 19, 78.9%. In the first item table 划痕 is 3 of the
    // station's 3 NG, 100.0%, and 3 of its 15 in total, 20.0%; 脏污 adds another 33.3%, so the NG
    // shares may pass 100%. Camera 5 has counts but no item table, so there are four station rows
    // and three item tables. The model order matters too, because FindModelB clicks row 1 to reach
    // modelB.
    return {
        { "型号统计数据", ModelHeaders,
            { { "modelA", "2025-06-01 10:00:00.000", "2025-06-01 10:00:00.000", "5", "100.0%", "5",
                  "0" },
                { "modelB", "2025-06-01 09:00:00.000", "2025-06-01 11:00:00.000", "19", "78.9%",
                    "15", "4" } } },
        { "工位统计数据（型号：modelB）", StationHeaders,
            { { "0", "15", "80.0%", "12", "3" }, { "1", "4", "75.0%", "3", "1" },
                { "2", "9", "88.9%", "8", "1" }, { "5", "3", "66.7%", "2", "1" } } },
        { "工位1分类数据（型号：modelB）", ItemHeaders,
            { { "0", "划痕", "3", "100.0%", "20.0%" }, { "1", "脏污", "1", "33.3%", "6.7%" } } },
        { "工位2分类数据（型号：modelB）", ItemHeaders,
            { { "0", "缺料", "1", "100.0%", "25.0%" } } },
        { "工位3分类数据（型号：modelB）", ItemHeaders,
            { { "0", "压伤", "1", "100.0%", "11.1%" } } },
    };
}

// None of the cells needs quoting, so the file is the plain join.
QByteArray ExpectedCsv(const QVector<Table>& tables)
{
    QStringList parts;
    for (const Table& table : tables) {
        QStringList lines { table.title, table.headers.join(',') };
        for (const QStringList& row : table.rows)
            lines << row.join(',');
        // Each part already ends with CRLF. Joining the parts with one more makes the blank line
        // between tables and leaves none after the last.
        parts << lines.join("\r\n") + "\r\n";
    }
    return QByteArray("\xEF\xBB\xBF") + parts.join("\r\n").toUtf8();
}

QJsonObject ExpectedJson(const QVector<Table>& tables)
{
    // JSON objects compare without regard to key order, so only the CSV expectation pins the order
    // of tables and columns.
    QJsonObject root;
    for (const Table& table : tables) {
        QJsonArray rows;
        for (const QStringList& cells : table.rows) {
            QJsonObject row;
            for (int column = 0; column < table.headers.size(); ++column)
                row.insert(table.headers.at(column), cells.at(column));
            rows.append(row);
        }
        root.insert(table.title, rows);
    }
    return root;
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives a marker text and not empty bytes, so it cannot pass for
    // an empty file and the failure output tells the reason.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot read>");
}

// Item name -> count as a Pareto chart draws it, in bar order.
QList<QPair<QString, qint64>> ParetoBars(QChart* chart)
{
    // Series that are not bars are skipped. A chart without bars gives an empty list, which
    // paretoFollowsStationTab uses to show that nothing is drawn.
    QList<QPair<QString, qint64>> bars;
    for (QAbstractSeries* series : chart->series()) {
        auto* barSeries = qobject_cast<QBarSeries*>(series);
        if (!barSeries)
            continue;
        // Bar i belongs to category i of the axis attached to this very series. Below, value(i)
        // gives an empty name if there are fewer categories than bars, so a mismatch shows up as a
        // failed comparison and not as a read past the end.
        const QStringList names
            = qobject_cast<QBarCategoryAxis*>(chart->axes(Qt::Horizontal, barSeries).first())
                  ->categories();
        const QBarSet* set = barSeries->barSets().first();
        for (int i = 0; i < set->count(); ++i)
            bars.append({ names.value(i), qint64(set->at(i)) });
    }
    return bars;
}

} // namespace

class TestHistoryTools : public QObject, public HistoryDialogFixture {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void init() { Start(); }
    void cleanup() { Stop(); }

    void controlsBesideTheQuery();
    void chartTabs();

    void presetFillsEditorsFindQueries_data();
    void presetFillsEditorsFindQueries();
    void neutralItemAndHandEdits();

    void exportShownTables_data();
    void exportShownTables();
    void exportFailureIsShown_data();
    void exportFailureIsShown();
    void exportNeedsData();
    void exportCancelled();

    void paretoMatchesItemTables();
    void paretoFollowsStationTab();
    void trendShowsTheModelsHours();

private:
    void SeedLine();
    bool FindModelB();
    void ChoosePreset(const QString& label);
    QComboBox* RangeBox() const { return Child<QComboBox>("comboBoxRange"); }
    // Looks the view up by type beneath the named page, so the page must contain a chart view;
    // findChild gives null otherwise.
    QChart* PageChart(const char* page) const
    {
        return Child<QWidget>(page)->findChild<QChartView*>()->chart();
    }
    // The pie's view is itself the first tab page, while the trend and Pareto views sit inside a
    // page widget. That is why it is taken by index and cast.
    QChart* PieChart() const
    {
        return qobject_cast<QChartView*>(Child<QTabWidget>("tabWidChart")->widget(0))->chart();
    }
};

void TestHistoryTools::SeedLine()
{
    // Has to run before FindModelB, which needs two model rows to click on.
    const QString path = dir->path();
    HistorySeed::ThreeBatches(path, Day);
}

// Finds the day shift of the seeded day and selects modelB, waiting for the
// item answer each step asks for.
bool TestHistoryTools::FindModelB()
{
    // The range 08:00 to 20:00 takes in the batches at 09:00, 10:00 and 11:00.
    Child<QDateTimeEdit>("dateTimeStart")->setDateTime(QDateTime(Day, QTime(8, 0)));
    Child<QDateTimeEdit>("dateTimeEnd")->setDateTime(QDateTime(Day, QTime(20, 0)));
    // The spy is in place before the click so that the first answer is not missed. One answer
    // follows the search itself, the next follows the click on a row; skipping the first wait
    // could mean clicking before the rows exist and taking the first model's answer for modelB's.
    QSignalSpy items(store.get(), &KestroDatas::Signal_FindItemResult);
    QTest::mouseClick(Child<QPushButton>("btnFind"), Qt::LeftButton);
    if (!items.wait(WaitMs))
        return false;
    auto* table = Child<QTableWidget>("tblWidProject");
    // visualItemRect is given in viewport coordinates, so the click has to go to the viewport and
    // not to the table.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
        table->visualItemRect(table->item(1, 0)).center());
    // False means the answer did not come within WaitMs. Callers put the call in QVERIFY, which
    // ends the case there.
    return items.wait(WaitMs);
}

// Steps down the list by keyboard, as a user does; each step is a choice.
void TestHistoryTools::ChoosePreset(const QString& label)
{
    const int index = RangeBox()->findText(label);
    // findText gives -1 for an unknown label and 0 is the neutral item, so both are refused. A
    // failure here marks the case as failed but returns only from this helper.
    QVERIFY(index > 0);
    // Starting from the neutral item makes the number of key presses equal to the index. The
    // presets on the way are chosen too, so the last one has to replace what they filled in.
    RangeBox()->setCurrentIndex(0);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(RangeBox(), Qt::Key_Down);
    QCOMPARE(RangeBox()->currentText(), label);
}

void TestHistoryTools::controlsBesideTheQuery()
{
    OpenDialog();
    auto* row = Child<QHBoxLayout>("horizontalLayout_5");
    QVERIFY(row);
    // The places are compared within the row's layout, so a widget put between the two would break
    // the comparison.
    QCOMPARE(row->indexOf(RangeBox()), row->indexOf(Child<QWidget>("dateTimeEnd")) + 1);
    QCOMPARE(
        row->indexOf(Child<QWidget>("btnExport")), row->indexOf(Child<QWidget>("btnFind")) + 1);

    QStringList items;
    for (int i = 0; i < RangeBox()->count(); ++i)
        items << RangeBox()->itemText(i);
    // The neutral item has to stay first: the other cases reach it and recognise it by index 0.
    QCOMPARE(items,
        QStringList({ "自定义", "本班", "上一班", "今天", "昨天", "最近7天", "最近30天", "本月",
            "最近一年" }));
    QCOMPARE(RangeBox()->currentIndex(), 0);

    auto* exportButton = Child<QPushButton>("btnExport");
    auto* find = Child<QPushButton>("btnFind");
    QCOMPARE(exportButton->text(), QStringLiteral("导出"));
    // Comparing with the find button keeps the two alike. The literal colour and font size below
    // then pin the look itself, which a change to both buttons would otherwise slip past.
    QCOMPARE(exportButton->minimumSize(), find->minimumSize());
    QCOMPARE(exportButton->maximumSize(), find->maximumSize());
    for (QPalette::ColorRole role : { QPalette::Button, QPalette::ButtonText })
        QCOMPARE(exportButton->palette().color(role), find->palette().color(role));
    QCOMPARE(exportButton->palette().color(QPalette::Button), QColor("#00BCD4"));
    QCOMPARE(exportButton->font().pixelSize(), 24);
}

// The pie stays first and stays the dialog's first chart view; the trend and
// Pareto charts follow on pages of their own, and the recorded clears last.
void TestHistoryTools::chartTabs()
{
    SeedLine();
    OpenDialog();
    auto* tabs = Child<QTabWidget>("tabWidChart");
    QVERIFY(tabs);
    QCOMPARE(tabs->parentWidget(), Child<QWidget>("widChart"));
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    QCOMPARE(titles, QStringList({ "饼图", "趋势", "柏拉图", "清空日志" }));
    QCOMPARE(tabs->currentIndex(), 0);
    // Asking for a chart view without a name gives the first match. backToTheLine in the plant
    // tests reaches its chart that way, so a view placed ahead of the pie would be taken instead.
    QCOMPARE(dialog->findChild<QChartView*>(), tabs->widget(0));
    QCOMPARE(tabs->widget(1), Child<QWidget>("widTrend"));
    QCOMPARE(tabs->widget(2), Child<QWidget>("widPareto"));
    QCOMPARE(tabs->widget(3), Child<QWidget>("tblWidAudit"));
    QVERIFY(qobject_cast<TrendChart*>(PageChart("widTrend")));
    QVERIFY(qobject_cast<ParetoChart*>(PageChart("widPareto")));

    // Searching and selecting draw the pie straight away, while the trend page keeps an empty
    // chart as long as its tab is hidden.
    QVERIFY(FindModelB());
    QCOMPARE(PieChart()->series().size(), 1);
    QVERIFY(qobject_cast<QPieSeries*>(PieChart()->series().first()));
    QVERIFY(PageChart("widTrend")->series().isEmpty());
}

void TestHistoryTools::presetFillsEditorsFindQueries_data()
{
    // Shifts change at 08:00 and 20:00, so at 21:30 the current one runs to 08:00 the next day.
    // Calendar presets end at the midnight that closes them: 本月 ends on 2025-07-01 at 00:00:00.
    // The rolling ones end at the clock's own time and start the same time of day 7 days or a year
    // earlier.
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");

    // The clock stands in the night shift, 21:30:15.250.
    QTest::newRow("current shift") << "本班"
                                   << "2025-06-01 20:00:00"
                                   << "2025-06-02 08:00:00";
    QTest::newRow("previous shift") << "上一班"
                                    << "2025-06-01 08:00:00"
                                    << "2025-06-01 20:00:00";
    QTest::newRow("yesterday") << "昨天"
                               << "2025-05-31 00:00:00"
                               << "2025-06-01 00:00:00";
    QTest::newRow("last 7 days") << "最近7天"
                                 << "2025-05-25 21:30:15"
                                 << "2025-06-01 21:30:15";
    QTest::newRow("this month") << "本月"
                                << "2025-06-01 00:00:00"
                                << "2025-07-01 00:00:00";
    QTest::newRow("last year") << "最近一年"
                               << "2024-06-01 21:30:15"
                               << "2025-06-01 21:30:15";
}

void TestHistoryTools::presetFillsEditorsFindQueries()
{
    QFETCH(QString, preset);
    QFETCH(QString, start);
    QFETCH(QString, end);

    OpenDialog();
    // Set before a preset is chosen, because the preset takes its bounds from the clock at that
    // moment.
    dialog->SetClock([] { return QDateTime(Day, QTime(21, 30, 15, 250)); });
    QSignalSpy finds(store.get(), &KestroDatas::Signal_FindData);
    // For 最近一年 the helper steps through all eight presets, so the editors must show the bounds of
    // the last one and nothing left over from the others.
    ChoosePreset(preset);
    QCOMPARE(Child<QDateTimeEdit>("dateTimeStart")->dateTime().toString(BoundFormat), start);
    QCOMPARE(Child<QDateTimeEdit>("dateTimeEnd")->dateTime().toString(BoundFormat), end);
    // Choosing a preset only fills the editors, however many were passed on the way. The query
    // waits for the click on Find.
    QCOMPARE(finds.count(), 0);
    QCOMPARE(RangeBox()->currentText(), preset);

    QTest::mouseClick(Child<QPushButton>("btnFind"), Qt::LeftButton);
    QCOMPARE(finds.count(), 1);
    // The query carries the bounds as the same text the editors show, followed by an empty third
    // value.
    QCOMPARE(finds.at(0), QVariantList({ start, end, QString() }));
}

// Going back to the neutral item changes nothing; a range typed by hand
// shows the neutral item again.
void TestHistoryTools::neutralItemAndHandEdits()
{
    OpenDialog();
    dialog->SetClock([] { return QDateTime(Day, QTime(9, 0)); });
    auto* startEdit = Child<QDateTimeEdit>("dateTimeStart");
    auto* endEdit = Child<QDateTimeEdit>("dateTimeEnd");
    ChoosePreset(QStringLiteral("今天"));
    QCOMPARE(startEdit->dateTime(), QDateTime(Day, QTime(0, 0)));

    // Setting one editor directly stands for a hand edit. The range box goes back to neutral,
    // while the end editor keeps the next midnight that 今天 gave it.
    startEdit->setDateTime(QDateTime(Day, QTime(6, 0)));
    QCOMPARE(RangeBox()->currentIndex(), 0);
    QCOMPARE(endEdit->dateTime(), QDateTime(Day.addDays(1), QTime(0, 0)));

    ChoosePreset(QStringLiteral("本班"));
    // 本班 is item 1, so a single step up lands on the neutral item. The editors keep 08:00 to
    // 20:00, the shift in which the 09:00 clock stands.
    QTest::keyClick(RangeBox(), Qt::Key_Up);
    QCOMPARE(RangeBox()->currentIndex(), 0);
    QCOMPARE(startEdit->dateTime(), QDateTime(Day, QTime(8, 0)));
    QCOMPARE(endEdit->dateTime(), QDateTime(Day, QTime(20, 0)));
}

void TestHistoryTools::exportShownTables_data()
{
    QTest::addColumn<QString>("fileName");

    // Only the suffix differs between the rows; the seeded data and the steps are the same.
    QTest::newRow("csv") << "历史.csv";
    QTest::newRow("json") << "历史.json";
}

void TestHistoryTools::exportShownTables()
{
    QFETCH(QString, fileName);

    SeedLine();
    OpenDialog();
    QVERIFY(FindModelB());
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString path = out.filePath(fileName);
    int asked = 0;
    dialog->SetSaveFileName([&](QWidget* parent, const QString& caption, const QString& filters) {
        ++asked;
        // On failure QCOMPARE leaves its function with a plain return, which does not fit a lambda
        // that returns a string. The inner lambda returns nothing and gives the checks a place;
        // the path is returned either way.
        [&] {
            QCOMPARE(parent, dialog.data());
            QCOMPARE(caption, QStringLiteral("导出历史数据"));
            QCOMPARE(
                filters, QStringLiteral("CSV 文件 (*.csv);;JSON 文件 (*.json);;PDF 报表 (*.pdf)"));
        }();
        return path;
    });
    // Counts messages of every kind, so the check for zero below means that a successful export is
    // silent.
    int prompts = 0;
    dialog->SetPrompt(
        [&](QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons) {
            ++prompts;
            return QMessageBox::Ok;
        });
    QTest::mouseClick(Child<QPushButton>("btnExport"), Qt::LeftButton);
    QCOMPARE(asked, 1);
    QCOMPARE(prompts, 0);

    const QByteArray bytes = FileBytes(path);
    if (fileName.endsWith(".csv")) {
        QCOMPARE(bytes, ExpectedCsv(ModelBTables()));
    } else {
        // JSON is parsed before it is compared, so indentation and key order do not matter here,
        // unlike the bytes of the CSV file.
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(document.object(), ExpectedJson(ModelBTables()));
    }
}

void TestHistoryTools::exportFailureIsShown_data()
{
    QTest::addColumn<QString>("fileName");

    // The folder does not exist in either row, so the file cannot be created. Both formats have to
    // end in the same kind of message, and the second row has its suffix in capitals.
    QTest::newRow("csv") << "missing/历史.csv";
    QTest::newRow("pdf") << "missing/历史.PDF";
}

void TestHistoryTools::exportFailureIsShown()
{
    QFETCH(QString, fileName);

    SeedLine();
    OpenDialog();
    QVERIFY(FindModelB());
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString path = out.filePath(fileName);
    dialog->SetSaveFileName([&](QWidget*, const QString&, const QString&) { return path; });
    int asked = 0;
    // No message box icon has the value -1, so a prompt that never came cannot look like one that
    // did.
    int shownIcon = -1;
    QString shownTitle;
    QString shownText;
    dialog->SetPrompt([&](QMessageBox::Icon icon, const QString& title, const QString& text,
                          QMessageBox::StandardButtons) {
        ++asked;
        shownIcon = int(icon);
        shownTitle = title;
        shownText = text;
        return QMessageBox::Ok;
    });
    QTest::mouseClick(Child<QPushButton>("btnExport"), Qt::LeftButton);
    QCOMPARE(asked, 1);
    QCOMPARE(shownIcon, int(QMessageBox::Warning));
    QCOMPARE(shownTitle, QStringLiteral("提示"));
    // The message is a fixed lead with the path in native separators, then a reason, then the
    // closing bracket. The reason's wording depends on the system, so only its presence is
    // checked: a size above the lead plus one leaves at least one character between the brackets.
    const QString lead
        = QStringLiteral("导出失败：无法写入文件 %1（").arg(QDir::toNativeSeparators(path));
    QVERIFY2(shownText.startsWith(lead) && shownText.endsWith(QStringLiteral("）"))
            && shownText.size() > lead.size() + 1,
        qPrintable(shownText));
    QVERIFY(!QFile::exists(path));
}

void TestHistoryTools::exportNeedsData()
{
    OpenDialog();
    // No search has run, so there are no rows to export. The user must be told before a file name
    // is asked for, which is why asked has to stay 0.
    int asked = 0;
    dialog->SetSaveFileName([&](QWidget*, const QString&, const QString&) {
        ++asked;
        return QString();
    });
    QString shownText;
    int shownIcon = -1;
    dialog->SetPrompt([&](QMessageBox::Icon icon, const QString&, const QString& text,
                          QMessageBox::StandardButtons) {
        shownIcon = int(icon);
        shownText = text;
        return QMessageBox::Ok;
    });
    QTest::mouseClick(Child<QPushButton>("btnExport"), Qt::LeftButton);
    QCOMPARE(asked, 0);
    QCOMPARE(shownIcon, int(QMessageBox::Information));
    QCOMPARE(shownText, QStringLiteral("没有可导出的数据，请先查找。"));
}

void TestHistoryTools::exportCancelled()
{
    SeedLine();
    OpenDialog();
    QVERIFY(FindModelB());
    int asked = 0;
    dialog->SetSaveFileName([&](QWidget*, const QString&, const QString&) {
        ++asked;
        // An empty name is what Qt's file dialog returns when the user cancels. The export must
        // then end without any message, neither an error nor a notice.
        return QString();
    });
    int prompts = 0;
    dialog->SetPrompt(
        [&](QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons) {
            ++prompts;
            return QMessageBox::Ok;
        });
    QTest::mouseClick(Child<QPushButton>("btnExport"), Qt::LeftButton);
    QCOMPARE(asked, 1);
    QCOMPARE(prompts, 0);
}

// Each station's Pareto bars are its item table's counts, largest first.
void TestHistoryTools::paretoMatchesItemTables()
{
    SeedLine();
    OpenDialog();
    QVERIFY(FindModelB());
    // A hidden Pareto is not drawn; showing its tab draws it.
    QVERIFY(PageChart("widPareto")->series().isEmpty());
    Child<QTabWidget>("tabWidChart")->setCurrentIndex(2);
    auto* stations = Child<QTabWidget>("tabWidItem");
    // One list for each station tab, in tab order. Camera 5 has no items and so no entry here.
    const QList<QList<QPair<QString, qint64>>> expected {
        { { "划痕", 3 }, { "脏污", 1 } },
        { { "缺料", 1 } },
        { { "压伤", 1 } },
    };
    for (int station = 0; station < stations->count(); ++station) {
        stations->setCurrentIndex(station);
        QChart* pareto = PageChart("widPareto");
        QCOMPARE(ParetoBars(pareto), expected.at(station));
        // Tabs count from 0 and the titles from 1, so tab 0 is 工位:1.
        QCOMPARE(pareto->title(), QStringLiteral("型号:modelB,  工位:%1").arg(station + 1));

        const auto* items = qobject_cast<QTableWidget*>(stations->widget(station));
        // The order of the bars is already settled above, so maps are enough here. This second
        // comparison ties the chart to the table actually on screen and not just to the literals.
        QMap<QString, qint64> table;
        for (int row = 0; row < items->rowCount(); ++row)
            table.insert(items->item(row, 1)->text(), items->item(row, 2)->text().toLongLong());
        QMap<QString, qint64> drawn;
        for (const auto& bar : ParetoBars(pareto))
            drawn.insert(bar.first, bar.second);
        QCOMPARE(drawn, table);
    }
}

// A new item answer redraws the Pareto for the station tab shown, while the
// pie goes back to the first station.
void TestHistoryTools::paretoFollowsStationTab()
{
    SeedLine();
    OpenDialog();
    // With the Pareto tab shown from the start, a later item answer draws the chart at once.
    Child<QTabWidget>("tabWidChart")->setCurrentIndex(2);
    QVERIFY(FindModelB());
    // Puts the station choice on the third tab before the next model is selected, so the answer
    // arrives with a station other than the first in view.
    Child<QTabWidget>("tabWidItem")->setCurrentIndex(2);
    QSignalSpy items(store.get(), &KestroDatas::Signal_FindItemResult);
    auto* table = Child<QTableWidget>("tblWidProject");
    // Row 0 is modelA, while FindModelB left modelB selected, so this click asks for new items.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
        table->visualItemRect(table->item(0, 0)).center());
    QVERIFY(items.wait(WaitMs));
    QCOMPARE(PieChart()->title(), QStringLiteral("型号:modelA,  工位:1"));
    QCOMPARE(PageChart("widPareto")->title(), QStringLiteral("型号:modelA,  工位:3"));
    // The title has moved on to modelA, but its third station has no bars. Those of modelB must be
    // gone.
    QVERIFY(ParetoBars(PageChart("widPareto")).isEmpty());

    Child<QTabWidget>("tabWidItem")->setCurrentIndex(0);
    // modelA has no NG pieces, yet its first station still lists 划痕 with a count of 0. A count of
    // zero is kept as a bar and not left out.
    QCOMPARE(ParetoBars(PageChart("widPareto")), (QList<QPair<QString, qint64>> { { "划痕", 0 } }));
}

// The trend of the selected model comes from the store once a row is
// selected, and is drawn when its tab is shown: one rate point per hour.
void TestHistoryTools::trendShowsTheModelsHours()
{
    SeedLine();
    OpenDialog();
    QSignalSpy trends(store.get(), &KestroDatas::Signal_FindTrendResult);
    QVERIFY(FindModelB());
    QTRY_COMPARE_WITH_TIMEOUT(trends.count(), 2, WaitMs);
    const auto trend = trends.last().at(0).value<std::shared_ptr<HistoryProTrend>>();
    QCOMPARE(trend->prjName, QStringLiteral("modelB"));
    QCOMPARE(trend->points.size(), 2);
    QCOMPARE(trend->points.at(0).hour, QStringLiteral("2025-06-01 09"));
    QCOMPARE(trend->points.at(0).total, qint64(10));
    QCOMPARE(trend->points.at(1).ok, qint64(8));

    QChart* chart = PageChart("widTrend");
    QVERIFY(chart->series().isEmpty());
    Child<QTabWidget>("tabWidChart")->setCurrentIndex(1);
    QLineSeries* rate = nullptr;
    for (QAbstractSeries* series : chart->series()) {
        if (series->name() == QStringLiteral("合格率"))
            rate = qobject_cast<QLineSeries*>(series);
    }
    QVERIFY(rate);
    QCOMPARE(rate->count(), 2);
    QCOMPARE(rate->at(0).y(), double(float(7) / float(10)) * 100.0);
    QCOMPARE(rate->at(1).y(), double(float(8) / float(9)) * 100.0);
}

KESTRO_TEST_MAIN(TestHistoryTools)
#include "tst_historytools.moc"
