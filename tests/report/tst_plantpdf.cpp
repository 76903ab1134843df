#include "MessageGuard.h"
#include "PdfProbe.h"
#include "PdfTables.h"
#include "PlantDialogFixture.h"
#include "ReportProcess.h"
#include "TableCells.h"

#include <QFileInfo>
#include <QSysInfo>
#include <QTabWidget>
#include <QTableWidget>

using Rows = PdfTables::Rows;
using Tables = PdfTables::Tables;

namespace {

const QString LinesTitle = QStringLiteral("产线统计数据");
const QStringList ModelHeaders { "产品型号", "开始时间", "结束时间", "总数", "合格率", "OK总数",
    "NG总数" };
const QStringList LinesHeaders { "产线", "总数", "合格率", "OK总数", "NG总数" };
const QStringList StationHeaders { "相机", "总数", "合格率", "OK总数", "NG总数" };
const QStringList ItemHeaders { "序号", "检测项", "数量", "占NG比例", "占总数比例" };
constexpr int Stations = 3;

} // namespace

// The shift report's PDF over the plant server, from kestro-report --server
// and from the dialog's 导出 while 全厂 is the source: titled with the line
// filter, the lines table for every line, the tables and the charts of a
// file's report.
class TestPlantPdf : public QObject, public PlantDialogFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { Start(); }
    void cleanup() { Stop(); }

    void reportOverThePlant_data();
    void reportOverThePlant();
    void dialogExportOverThePlant_data();
    void dialogExportOverThePlant();

private:
    QString PdfPath() const { return dir->filePath(QStringLiteral("plant.pdf")); }
    static QStringList Arguments(
        const QString& from, const QString& to, const QString& prj, const QString& line);
    // The tables of the same find as the JSON report prints them.
    static Tables JsonTables(const QStringList& arguments, const QString& shown, bool everyLine);
    // The tables the dialog shows over the plant, in the order its export writes them.
    Tables ShownTables(const QString& shown);
};

void TestPlantPdf::initTestCase()
{
    MessageGuard::install();
    const QString missing = PdfProbe::MissingTool();
    QVERIFY2(missing.isEmpty(),
        qPrintable(missing + QStringLiteral(" missing: scripts/setup.sh installs poppler-utils")));
    StartServer();
}

QStringList TestPlantPdf::Arguments(
    const QString& from, const QString& to, const QString& prj, const QString& line)
{
    QStringList arguments { "--server", QString(), "--from", from, "--to", to };
    if (!prj.isEmpty())
        arguments << "--model" << prj;
    if (!line.isEmpty())
        arguments << "--line" << line;
    return arguments;
}

Tables TestPlantPdf::JsonTables(const QStringList& arguments, const QString& shown, bool everyLine)
{
    QList<QPair<QString, QStringList>> layout { { QStringLiteral("型号统计数据"), ModelHeaders } };
    if (everyLine)
        layout.append({ LinesTitle, LinesHeaders });
    layout.append({ QStringLiteral("工位统计数据（型号：%1）").arg(shown), StationHeaders });
    for (int station = 1; station <= Stations; ++station)
        layout.append(
            { QStringLiteral("工位%1分类数据（型号：%2）").arg(station).arg(shown), ItemHeaders });
    QMap<QString, QStringList> headers;
    for (const auto& table : layout)
        headers.insert(table.first, table.second);
    const ReportProcess::Result report
        = ReportProcess::Run(arguments + QStringList { "--format", "json" });
    QString error = report.exitCode == 0 ? QString() : report.errors;
    const QMap<QString, Rows> json = ReportProcess::JsonTables(report.output, headers, &error);
    Tables tables;
    for (const auto& table : layout)
        tables.append({ table.first, Rows { table.second } + json.value(table.first) });
    return error.isEmpty() ? tables : Tables { { error, {} } };
}

Tables TestPlantPdf::ShownTables(const QString& shown)
{
    Tables tables { { QStringLiteral("型号统计数据"),
        Rows { ModelHeaders } + TableCells::TableRows(Child<QTableWidget>("tblWidProject")) } };
    tables.append({ LinesTitle,
        Rows { LinesHeaders } + TableCells::TableRows(Child<QTableWidget>("tblWidLines")) });
    tables.append({ QStringLiteral("工位统计数据（型号：%1）").arg(shown),
        Rows { StationHeaders } + TableCells::TableRows(Child<QTableWidget>("tblWidCam")) });
    auto* tabs = Child<QTabWidget>("tabWidItem");
    for (int station = 0; station < tabs->count(); ++station)
        tables.append({ QStringLiteral("工位%1分类数据（型号：%2）").arg(station + 1).arg(shown),
            Rows { ItemHeaders }
                + TableCells::TableRows(qobject_cast<QTableWidget*>(tabs->widget(station))) });
    return tables;
}

void TestPlantPdf::reportOverThePlant_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("prj");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");
    QTest::newRow("one model over every line, edges inside hours") << "2025-06-01 09:17:31"
                                                                   << "2025-06-02 00:47:10"
                                                                   << "modelA"
                                                                   << ""
                                                                   << "modelA";
    QTest::newRow("one line, one model") << "2025-06-01 07:00:00"
                                         << "2025-06-02 02:00:00"
                                         << "modelC"
                                         << "L3"
                                         << "modelC";
    // L2's rows without a model name come first: no item tables, a trend of every model.
    QTest::newRow("every line and model") << "2025-06-01 08:00:00"
                                          << "2025-06-01 20:00:00"
                                          << ""
                                          << ""
                                          << "";
}

void TestPlantPdf::reportOverThePlant()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, prj);
    QFETCH(QString, line);
    QFETCH(QString, shown);
    QStringList arguments = Arguments(from, to, prj, line);
    arguments[1] = server.Uri();
    const Tables tables = JsonTables(arguments, shown, line.isEmpty());
    QVERIFY2(tables.size() > 1, qPrintable(tables.first().first));
    // Rows found, and for every line more than one line counted.
    QVERIFY(tables.first().second.size() > 1);
    if (line.isEmpty())
        QVERIFY(tables.at(1).second.size() > 2);

    const ReportProcess::Result report
        = ReportProcess::Run(arguments + QStringList { "--format", "pdf", "--out", PdfPath() });
    QVERIFY2(report.finished, qPrintable(report.errors));
    QCOMPARE(report.errors, QString());
    QCOMPARE(report.exitCode, 0);
    QCOMPARE(report.output, QByteArray());
    const QString text = PdfProbe::Text(PdfPath());
    QCOMPARE(PdfTables::MissingLine(text, tables), QString());
    QCOMPARE(PdfTables::LinesMatching(text, { LinesTitle }), line.isEmpty() ? 1 : 0);

    const QString first = PdfProbe::Text(PdfPath(), 1);
    QCOMPARE(PdfTables::LinesMatching(first, { "生产统计报表" }), 1);
    QCOMPARE(
        PdfTables::LinesMatching(first, { QStringLiteral("时间范围：%1 至 %2").arg(from, to) }), 1);
    QCOMPARE(PdfTables::LinesMatching(
                 first, { QStringLiteral("产线：%1").arg(line.isEmpty() ? "所有产线" : line) }),
        1);
    QCOMPARE(PdfTables::LinesMatching(
                 first, { QStringLiteral("型号：%1").arg(prj.isEmpty() ? "所有型号" : prj) }),
        1);

    // The trend and, for a named model, one Pareto chart per station, each
    // drawn in colour below its title.
    const QString title = QStringLiteral("型号:%1").arg(shown);
    QList<PdfProbe::Word> titles;
    for (const PdfProbe::Word& word : PdfProbe::Words(PdfPath())) {
        if (word.text == title || word.text == title + QLatin1Char(','))
            titles << word;
    }
    QCOMPARE(titles.size(), shown.isEmpty() ? 1 : 1 + Stations);
    QCOMPARE(titles.first().text, title);
    for (const PdfProbe::Word& word : titles) {
        const QImage page = PdfProbe::Render(PdfPath(), word.page);
        QVERIFY(!page.isNull());
        const QRect below(0, qRound(word.box.bottom()), page.width(), 150);
        QVERIFY2(PdfProbe::ColouredPixels(page, below) > 300,
            qPrintable(QStringLiteral("%1 on page %2").arg(word.text).arg(word.page)));
    }
}

void TestPlantPdf::dialogExportOverThePlant_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("prj");
    QTest::addColumn<QString>("line");
    QTest::newRow("every line") << "2025-06-01 09:17:31"
                                << "2025-06-02 00:47:10"
                                << "modelA"
                                << "";
    QTest::newRow("one line") << "2025-06-01 07:00:00"
                              << "2025-06-02 02:00:00"
                              << "modelB"
                              << "L2";
}

// For every line, the words on each page are the report's for the same find.
void TestPlantPdf::dialogExportOverThePlant()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, prj);
    QFETCH(QString, line);
    OpenPlantDialog(server.Uri());
    QVERIFY(ChoosePlant());
    QSignalSpy trend(store->PlantHistory(), &HistorySource::Signal_FindTrendResult);
    QVERIFY(PlantFind(from, to, prj, line));
    QVERIFY(!trend.isEmpty() || trend.wait(WaitMs));
    QVERIFY(Child<QTableWidget>("tblWidProject")->rowCount() > 0);
    dialog->SetSaveFileName([this](QWidget*, const QString&, const QString&) { return PdfPath(); });
    QTest::mouseClick(Child<QPushButton>("btnExport"), Qt::LeftButton);
    QVERIFY(QFileInfo::exists(PdfPath()));

    // As its CSV and JSON export, the dialog writes its lines table for one line too.
    const QString text = PdfProbe::Text(PdfPath());
    const Tables shown = ShownTables(prj);
    QCOMPARE(PdfTables::MissingLine(text, shown), QString());
    QCOMPARE(PdfTables::LinesMatching(text, { LinesTitle }), 1);
    QList<QStringList> lines = ExpectedLines(from, to, prj);
    if (!line.isEmpty())
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                        [&line](const QStringList& row) { return row.first() != line; }),
            lines.end());
    QCOMPARE(shown.at(1).second.mid(1), lines);
    const QString named = line.isEmpty() ? QStringLiteral("所有产线") : line;
    QCOMPARE(PdfTables::LinesMatching(text, { QStringLiteral("产线：%1").arg(named) }), 1);
    QCOMPARE(PdfTables::LinesMatching(
                 text, { QStringLiteral("产线：%1").arg(QSysInfo::machineHostName()) }),
        0);

    QStringList arguments = Arguments(from, to, prj, line);
    arguments[1] = server.Uri();
    if (!line.isEmpty()) {
        // The report has no lines table for one line; its tables are the dialog's.
        QCOMPARE(PdfTables::MissingLine(text, JsonTables(arguments, prj, false)), QString());
        return;
    }
    const QString reportPdf = dir->filePath(QStringLiteral("from-report.pdf"));
    const ReportProcess::Result report
        = ReportProcess::Run(arguments + QStringList { "--format", "pdf", "--out", reportPdf });
    QCOMPARE(report.exitCode, 0);
    QCOMPARE(PdfProbe::Pages(PdfPath()), PdfProbe::Pages(reportPdf));
    QCOMPARE(PdfTables::PageWords(PdfPath()), PdfTables::PageWords(reportPdf));
}

KESTRO_TEST_MAIN(TestPlantPdf)
#include "tst_plantpdf.moc"
