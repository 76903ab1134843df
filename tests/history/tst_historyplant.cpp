#include "HistorySeed.h"
#include "MessageGuard.h"
#include "PlantDialogFixture.h"
#include "TableCells.h"

#include <QChart>
#include <QChartView>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTabWidget>

using TableCells::TableRows;

// The history dialog's 全厂 source, used through its widgets against a real
// plant server holding three lines.
class TestHistoryPlant : public QObject, public PlantDialogFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        MessageGuard::install();
        StartServer();
    }
    // QtTest calls these around each data row too, so every row of lineFilter begins with a new
    // Start.
    void init() { Start(); }
    void cleanup() { Stop(); }

    void plantNeedsAServer();
    void findsEveryLineTogether();
    void lineFilter_data();
    void lineFilter();
    void selectedModelFillsStationsAndItems();
    void backToTheLine();
    void serverAwayIsShown();
    void newServerAnswersTheOpenDialog();
    void otherSourceAnswersNothing();
    void exportHoldsTheLinesTable();

private:
    // Works for the line table in either source, since switching the source hides that table and
    // does not remove it.
    QTableWidget* Table(const char* name) const { return Child<QTableWidget>(name); }
};

void TestHistoryPlant::plantNeedsAServer()
{
    // Opened without a server address, unlike the other cases. Both sources are still listed, but
    // the choice is disabled and the plant's own widgets stay hidden.
    OpenDialog();
    auto* source = Child<QComboBox>("comboBoxSource");
    QVERIFY(source);
    QCOMPARE(source->itemText(0), QStringLiteral("本线"));
    QCOMPARE(source->itemText(1), QStringLiteral("全厂"));
    QVERIFY(!source->isEnabled());
    QVERIFY(!Child<QComboBox>("comboBoxLine")->isVisible());
    QVERIFY(!Table("tblWidLines")->isVisible());
}

void TestHistoryPlant::findsEveryLineTogether()
{
    OpenPlantDialog(server.Uri());
    QVERIFY(Child<QComboBox>("comboBoxSource")->isEnabled());
    QVERIFY(ChoosePlant());
    auto* lines = Child<QComboBox>("comboBoxLine");
    QCOMPARE(lines->itemText(0), QStringLiteral("所有产线"));
    // The entry for all lines plus the three seeded lines.
    QCOMPARE(lines->count(), 4);
    QVERIFY(Table("tblWidLines")->isVisible());
    // Clearing is off while the plant is shown; backToTheLine checks that it comes back.
    QVERIFY(!Child<QPushButton>("btnClear")->isEnabled());

    // The range crosses midnight. The same two strings go to the search and to the expected rows,
    // so both sides use the same bounds.
    const QString from = QStringLiteral("2025-06-01 09:17:31");
    const QString to = QStringLiteral("2025-06-02 00:47:10");
    QVERIFY(PlantFind(from, to));
    QCOMPARE(TableRows(Table("tblWidProject")), ExpectedModels(from, to, {}, {}));
    const auto shownLines = TableRows(Table("tblWidLines"));
    QCOMPARE(shownLines, ExpectedLines(from, to, {}));
    QCOMPARE(shownLines.size(), 3);
    // The row order is checked as well: L2 comes first and L1 last, so the lines are not simply
    // sorted by name.
    QCOMPARE(shownLines.first().first(), QStringLiteral("L2"));
    QCOMPARE(shownLines.last().first(), QStringLiteral("L1"));
}

void TestHistoryPlant::lineFilter_data()
{
    // An empty string leaves that filter off. The rows cover the line alone, both filters together
    // and the model alone.
    QTest::addColumn<QString>("prj");
    QTest::addColumn<QString>("line");
    QTest::newRow("one line, all models") << ""
                                          << "L3";
    QTest::newRow("one line, one model") << "modelA"
                                         << "L3";
    QTest::newRow("all lines, one model") << "modelB"
                                          << "";
    QTest::newRow("a line without the model") << "modelC"
                                              << "L2";
}

void TestHistoryPlant::lineFilter()
{
    QFETCH(QString, prj);
    QFETCH(QString, line);
    OpenPlantDialog(server.Uri());
    QVERIFY(ChoosePlant());
    const QString from = QStringLiteral("2025-06-01 10:05:00");
    const QString to = QStringLiteral("2025-06-01 18:40:00");
    QVERIFY(PlantFind(from, to, prj, line));
    QCOMPARE(TableRows(Table("tblWidProject")), ExpectedModels(from, to, prj, line));
    // ExpectedLines knows the range and the model but not the line, so the line filter is applied
    // here by hand.
    QList<QStringList> lines = ExpectedLines(from, to, prj);
    // With L3 chosen, only rows whose first cell is L3 remain. The check for an empty line
    // matters: comparing names with an empty string would remove every row.
    if (!line.isEmpty())
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                        [&line](const QStringList& row) { return row.first() != line; }),
            lines.end());
    QCOMPARE(TableRows(Table("tblWidLines")), lines);
}

// The selected model's station and item tables come from the plant too:
// their totals add up to the model row's.
void TestHistoryPlant::selectedModelFillsStationsAndItems()
{
    OpenPlantDialog(server.Uri());
    QVERIFY(ChoosePlant());
    const QString from = QStringLiteral("2025-06-01 07:00:00");
    const QString to = QStringLiteral("2025-06-02 02:00:00");
    // Filtering by model leaves one row, and no row is clicked here: the station and item tables
    // are read straight after the search.
    QVERIFY(PlantFind(from, to, QStringLiteral("modelB")));
    const auto models = TableRows(Table("tblWidProject"));
    QCOMPARE(models.size(), 1);
    const auto stations = TableRows(Table("tblWidCam"));
    QVERIFY(stations.size() >= 3);
    // Camera 0 carries each batch's own counts in the seed.
    QCOMPARE(stations.first().at(1), models.first().at(3));
    auto* tabs = Child<QTabWidget>("tabWidItem");
    // Adds up the count column over the item tables of all station tabs.
    qint64 counted = 0;
    for (int station = 0; station < tabs->count(); ++station) {
        for (const QStringList& row :
            TableRows(qobject_cast<const QTableWidget*>(tabs->widget(station))))
            counted += row.at(2).toLongLong();
    }
    // The same sum taken straight from the seed, for modelB batches within the bounds. Comparing
    // the keys as strings gives time order because the timestamps start with the year and are
    // padded with zeros.
    qint64 seeded = 0;
    for (const PlantSeed::Batch& batch : seed.Batches()) {
        if (batch.prj != QLatin1String("modelB") || batch.key < from || batch.key > to)
            continue;
        const QJsonObject stationsObject
            = QJsonDocument::fromJson(batch.detectItem.toUtf8()).object();
        // Iterating a JSON object visits its values, so the station keys play no part in the sum.
        // Each value is an array of items with a count under "value".
        for (const QJsonValue& station : stationsObject) {
            for (const QJsonValue& item : station.toArray())
                seeded += item.toObject().value(QLatin1String("value")).toInt();
        }
    }
    // Two sums of zero would also be equal, so the seed must have contributed something.
    QVERIFY(seeded > 0);
    QCOMPARE(counted, seeded);
}

// 本线 again shows the line's own file, and nothing of the plant's. The
// line's own rows ship to the server as L1 too: a year later, outside every
// range the other cases find.
void TestHistoryPlant::backToTheLine()
{
    const QDate localDay = Day.addYears(1);
    // Written before the dialog opens, one year after the plant's day, so that the last search
    // below has rows of the line to find.
    HistorySeed::ThreeBatches(dir->path(), localDay);
    OpenPlantDialog(server.Uri());
    QVERIFY(ChoosePlant());
    QVERIFY(PlantFind(QStringLiteral("2025-06-01 00:00:00"), QStringLiteral("2025-06-02 23:59:59"),
        QStringLiteral("modelA")));
    QCOMPARE(Table("tblWidProject")->rowCount(), 1);

    // The chart has to hold something first, or finding it empty after the switch would prove
    // nothing.
    QVERIFY(!dialog->findChild<QtCharts::QChartView*>()->chart()->series().isEmpty());
    // Switching clears the chart and the tables at once, with no wait in between. The line's own
    // rows appear only after the search further down.
    Child<QComboBox>("comboBoxSource")->setCurrentIndex(0);
    QVERIFY(dialog->findChild<QtCharts::QChartView*>()->chart()->series().isEmpty());
    QCOMPARE(Table("tblWidProject")->rowCount(), 0);
    QCOMPARE(Table("tblWidLines")->rowCount(), 0);
    QVERIFY(!Table("tblWidLines")->isVisible());
    QVERIFY(!Child<QComboBox>("comboBoxLine")->isVisible());
    QVERIFY(Child<QPushButton>("btnClear")->isEnabled());
    QVERIFY(Find(QDateTime(localDay, QTime(0, 0)), QDateTime(localDay, QTime(23, 59, 59))));
    const auto rows = TableRows(Table("tblWidProject"));
    QCOMPARE(rows.size(), 2);
    // mid(3) drops the model name and the two times, leaving total, rate, OK and NG. In the second
    // row 15 of 19 gives 78.9%.
    QCOMPARE(rows.at(0).mid(3), QStringList({ "5", "100.0%", "5", "0" }));
    QCOMPARE(rows.at(1).mid(3), QStringList({ "19", "78.9%", "15", "4" }));
}

void TestHistoryPlant::serverAwayIsShown()
{
    PlantServerProcess away;
    QVERIFY2(away.Start(), qPrintable(away.ErrorText()));
    const QString uri = away.Uri();
    QVERIFY(away.Stop());
    OpenPlantDialog(uri);
    QSignalSpy failed(store->PlantHistory(), &HistorySource::Signal_FindError);
    MessageGuard::expect(QtWarningMsg, QRegularExpression(QStringLiteral("^全厂服务器查询失败")));
    MessageGuard::expect(QtWarningMsg, QRegularExpression(QStringLiteral("^全厂服务器查询失败")));
    Child<QComboBox>("comboBoxSource")->setCurrentIndex(1);
    QVERIFY(failed.wait(WaitMs));
    QTest::mouseClick(Child<QPushButton>("btnFind"), Qt::LeftButton);
    QVERIFY(failed.count() == 2 || failed.wait(WaitMs));
    auto* notice = Child<QLabel>("lbPlantNotice");
    QVERIFY(notice->isVisible());
    QVERIFY2(
        notice->text().contains(QStringLiteral("全厂服务器查询失败")), qPrintable(notice->text()));
    QVERIFY2(notice->text().contains(QString::number(away.Port())), qPrintable(notice->text()));
    QCOMPARE(Table("tblWidProject")->rowCount(), 0);
}

// The dialog keeps its plant source when the server changes under it: the
// next find goes to the new server.
void TestHistoryPlant::newServerAnswersTheOpenDialog()
{
    PlantServerProcess away;
    QVERIFY2(away.Start(), qPrintable(away.ErrorText()));
    const QString uri = away.Uri();
    QVERIFY(away.Stop());
    OpenPlantDialog(uri);
    QSignalSpy failed(store->PlantHistory(), &HistorySource::Signal_FindError);
    MessageGuard::expect(QtWarningMsg, QRegularExpression(QStringLiteral("^全厂服务器查询失败")));
    Child<QComboBox>("comboBoxSource")->setCurrentIndex(1);
    QVERIFY(failed.wait(WaitMs));
    store->SetPlantServer(server.Uri(), QStringLiteral("L1"));
    const QString from = QStringLiteral("2025-06-01 08:00:00");
    const QString to = QStringLiteral("2025-06-01 20:00:00");
    QVERIFY(PlantFind(from, to, QStringLiteral("modelA")));
    QCOMPARE(TableRows(Table("tblWidProject")), ExpectedModels(from, to, "modelA", {}));
    QCOMPARE(TableRows(Table("tblWidLines")), ExpectedLines(from, to, "modelA"));
    QVERIFY(!Child<QLabel>("lbPlantNotice")->isVisible());
    QCOMPARE(failed.count(), 1);
}

// An answer of the source no longer chosen, still on its way when 数据源
// changed, reaches neither the tables nor the notice; the chosen one's does.
void TestHistoryPlant::otherSourceAnswersNothing()
{
    OpenPlantDialog(server.Uri());
    QVERIFY(ChoosePlant());
    auto model = std::make_shared<HistoryProDatas>();
    model->prjName = QStringLiteral("modelA");
    model->pageTotalCount = 7;
    model->pageOKCount = 7;
    const HistoryProDatasMap answer { { model->prjName, model } };
    emit store->Signal_FindResult(answer);
    QCOMPARE(Table("tblWidProject")->rowCount(), 0);

    Child<QComboBox>("comboBoxSource")->setCurrentIndex(0);
    HistorySource* plant = store->PlantHistory();
    emit plant->Signal_FindResult(answer, std::make_shared<HistoryPlantLines>());
    emit plant->Signal_FindError(QStringLiteral("全厂服务器查询失败"));
    QCOMPARE(Table("tblWidProject")->rowCount(), 0);
    QVERIFY(!Child<QLabel>("lbPlantNotice")->isVisible());

    emit store->Signal_FindResult(answer);
    QCOMPARE(Table("tblWidProject")->rowCount(), 1);
    QCOMPARE(Table("tblWidProject")->item(0, 0)->text(), QStringLiteral("modelA"));
}

void TestHistoryPlant::exportHoldsTheLinesTable()
{
    OpenPlantDialog(server.Uri());
    QVERIFY(ChoosePlant());
    const QString from = QStringLiteral("2025-06-01 08:00:00");
    const QString to = QStringLiteral("2025-06-01 20:00:00");
    QVERIFY(PlantFind(from, to, QStringLiteral("modelA")));
    const QString file = dir->filePath(QStringLiteral("plant.json"));
    // Stands in for the file picker, so the click opens no modal window. The lambda holds file by
    // reference, so file must outlive the click. Its .json suffix selects the format.
    dialog->SetSaveFileName([&file](QWidget*, const QString&, const QString&) { return file; });
    QTest::mouseClick(Child<QPushButton>("btnExport"), Qt::LeftButton);
    // The file is opened without waiting: the export is done when the click returns.
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QJsonObject tables = QJsonDocument::fromJson(written.readAll()).object();
    // A missing title gives an empty array, which the size comparison catches as long as rows are
    // expected; the loop alone would pass without checking anything.
    const QJsonArray lines = tables.value(QStringLiteral("产线统计数据")).toArray();
    const auto expected = ExpectedLines(from, to, QStringLiteral("modelA"));
    QCOMPARE(lines.size(), expected.size());
    for (int row = 0; row < lines.size(); ++row) {
        QCOMPARE(lines.at(row).toObject().value(QStringLiteral("产线")).toString(),
            expected.at(row).first());
        QCOMPARE(lines.at(row).toObject().value(QStringLiteral("总数")).toString(),
            expected.at(row).at(1));
    }
}

KESTRO_TEST_MAIN(TestHistoryPlant)
#include "tst_historyplant.moc"
