/*
 * Has the report program write a PDF, reads text, words, fonts and page images back from it, and
 * holds them against the tables of a JSON run or the cells of the dialog. Before each test
 * function and data row, init() starts the fixture and seeds the store, so the steps of one test
 * do not reach the next. Arguments() gives the runs one time range, 08:00 to 20:00, and Report()
 * demands a clean run before its result is used. JsonTables() brings the JSON into titled lists of
 * rows, which can then be looked for in the PDF's text.
 */
#include "HistoryDialogFixture.h"
#include "HistorySeed.h"
#include "KestroDatas.h"
#include "MessageGuard.h"
#include "PdfProbe.h"
#include "PdfTables.h"
#include "ReportProcess.h"
#include "ReportSeed.h"
#include "TableCells.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

using ReportSeed::Bound;
using Rows = PdfTables::Rows;
using Tables = PdfTables::Tables;

namespace {

// These headers serve to read the JSON tables and also stand as the first row of each expected
// table, so a column renamed or moved in the report has to change here too.
const QStringList ModelHeaders { "产品型号", "开始时间", "结束时间", "总数", "合格率", "OK总数",
    "NG总数" };
const QStringList StationHeaders { "相机", "总数", "合格率", "OK总数", "NG总数" };
const QStringList ItemHeaders { "序号", "检测项", "数量", "占NG比例", "占总数比例" };

// Gives a regular expression, not plain text: the \s* allow for whatever spaces the text
// extraction puts between the parts. For page 2 of 5 it matches both "第2页/共5页" and "第 2 页 / 共 5
// 页".
QString PageNumber(int page, int pages)
{
    return QStringLiteral("第\\s*%1\\s*页\\s*/\\s*共\\s*%2\\s*页").arg(page).arg(pages);
}

} // namespace

// The shift report's PDF, read back with poppler-utils: the same cells as
// the dialog and the JSON report, page numbers, the charts drawn, the
// Chinese texts as text in an embedded font.
class TestReportPdf : public QObject, public HistoryDialogFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { Stop(); }

    void tablesAsTheJsonReport_data();
    void tablesAsTheJsonReport();
    void titleNamesRangeLineAndModel();
    void everyPageIsNumbered();
    void chartsAreDrawn();
    void chineseTextsInAnEmbeddedCjkFont();
    void outFileThatCannotBeWritten();
    void dialogExportsTheSameReport();

private:
    QString StorePath() const { return ReportSeed::StoreFile(dir->path()); }
    QString PdfPath() const { return dir->filePath(QStringLiteral("report.pdf")); }
    QStringList Arguments(const QStringList& extra) const;
    // Runs the report, which must succeed; returns its standard output.
    QByteArray Report(const QStringList& arguments);
    Tables JsonTables(const QStringList& arguments, int cameras, const QString& prj);
};

// A check that fails here makes Qt Test skip the test functions, so a machine without the tools
// gives one clear message and not a failure in each test.
void TestReportPdf::initTestCase()
{
    MessageGuard::install();
    const QString missing = PdfProbe::MissingTool();
    QVERIFY2(missing.isEmpty(),
        qPrintable(missing + QStringLiteral(" missing: scripts/setup.sh installs poppler-utils")));
}

// Start() has to come first, as the seeding writes into the fixture's dir. SeedLine() returns an
// error text, which is empty when the seeding worked.
void TestReportPdf::init()
{
    Start();
    const QString seeded = ReportSeed::SeedLine(dir->path());
    QVERIFY2(seeded.isEmpty(), qPrintable(seeded));
}

QStringList TestReportPdf::Arguments(const QStringList& extra) const
{
    return QStringList { "--db", StorePath(), "--from", Bound("08:00:00"), "--to",
        Bound("20:00:00") }
    + extra;
}

// A failed check marks the test as failed but does not end the caller, which goes on with whatever
// output there is.
QByteArray TestReportPdf::Report(const QStringList& arguments)
{
    const ReportProcess::Result report = ReportProcess::Run(arguments);
    // QVERIFY2 and QCOMPARE leave with a bare return when they fail, which a function with a
    // return value cannot hold; the lambda returns nothing and so can.
    [&] {
        // The standard error is compared before the exit code, so a failed run shows its own
        // message and not just a number. A mere note on standard error fails the run as well.
        QVERIFY2(report.finished, qPrintable(report.errors));
        QCOMPARE(report.errors, QString());
        QCOMPARE(report.exitCode, 0);
    }();
    return report.output;
}

// The tables of the same run as JSON, in the order the report gives them.
Tables TestReportPdf::JsonTables(const QStringList& arguments, int cameras, const QString& prj)
{
    // A list and not a map, because a QMap would sort the tables by title and lose the order of
    // the report.
    QList<QPair<QString, QStringList>> layout {
        { QStringLiteral("型号统计数据"), ModelHeaders },
        { QStringLiteral("工位统计数据（型号：%1）").arg(prj), StationHeaders },
    };
    for (int station = 1; station <= cameras; ++station)
        layout.append(
            { QStringLiteral("工位%1分类数据（型号：%2）").arg(station).arg(prj), ItemHeaders });
    QMap<QString, QStringList> headers;
    for (const auto& table : layout)
        headers.insert(table.first, table.second);
    QString error;
    // Runs the report a second time for its JSON, so the arguments passed in must not name a
    // format or an output file themselves.
    const QMap<QString, Rows> json = ReportProcess::JsonTables(
        Report(arguments + QStringList { "--format", "json" }), headers, &error);
    Tables tables;
    // Every table gets its header as row 0, so its size is one more than its data rows. A title
    // the JSON lacks gives an empty list, which leaves the header alone.
    for (const auto& table : layout)
        tables.append({ table.first, Rows { table.second } + json.value(table.first) });
    // On an error the result is a single table titled with the error text. With three cameras the
    // caller then compares 1 with the expected 5 and fails.
    return error.isEmpty() ? tables : Tables { { error, {} } };
}

// An empty prj leaves --model out. shown is the model named in the titles of the station and item
// tables, which for a report on all models is that of the first model row.
void TestReportPdf::tablesAsTheJsonReport_data()
{
    QTest::addColumn<QString>("prj");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("cameras");
    QTest::addColumn<int>("modelRows");

    QTest::newRow("all models: the first row's stations and items")
        << QString() << "modelA" << 3 << 3;
    QTest::newRow("one model: counts past 2^32, a camera beyond the stations")
        << "modelB"
        << "modelB" << 3 << 1;
    QTest::newRow("five stations") << "modelB"
                                   << "modelB" << 5 << 1;
    QTest::newRow("a model without item rows") << "modelD"
                                               << "modelD" << 3 << 1;
    // Its one row lies half a second past the end: every table empty.
    QTest::newRow("nothing found") << "modelC"
                                   << "" << 3 << 0;
}

void TestReportPdf::tablesAsTheJsonReport()
{
    QFETCH(QString, prj);
    QFETCH(QString, shown);
    QFETCH(int, cameras);
    QFETCH(int, modelRows);

    QStringList arguments = Arguments({ "--cameras", QString::number(cameras) });
    if (!prj.isEmpty())
        arguments << "--model" << prj;
    // Takes shown and not prj: with all models asked for, prj is empty while the titles name
    // modelA.
    const Tables tables = JsonTables(arguments, cameras, shown);
    // One model table, one station table and an item table per station: five stations make 7. The
    // next check keeps empty tables from passing unseen, as three models make 4 rows with the
    // header.
    QCOMPARE(tables.size(), 2 + cameras);
    QCOMPARE(tables.first().second.size(), 1 + modelRows);
    // With --out the report goes to the file alone, so standard output has to stay empty.
    QCOMPARE(
        Report(arguments + QStringList { "--format", "pdf", "--out", PdfPath() }), QByteArray());
    const QString text = PdfProbe::Text(PdfPath());
    QVERIFY2(!text.isEmpty(), "pdftotext read nothing");
    QCOMPARE(PdfTables::MissingLine(text, tables), QString());
    // Rows are not repeated: each model row is on one line only.
    for (const QStringList& row : tables.first().second.mid(1))
        QCOMPARE(PdfTables::LinesMatching(text, row), 1);
}

// Looks at page 1 only and wants each text on exactly one line, so a title printed twice fails as
// well. Both reports go to the same path, which means the first has to be read before the second
// is written.
void TestReportPdf::titleNamesRangeLineAndModel()
{
    Report(Arguments(
        { "--model", "modelB", "--line", "三号线", "--format", "pdf", "--out", PdfPath() }));
    QString text = PdfProbe::Text(PdfPath(), 1);
    QVERIFY(PdfTables::LinesMatching(text, { "生产统计报表" }) == 1);
    QVERIFY(PdfTables::LinesMatching(text,
                { QStringLiteral("时间范围：%1 至 %2").arg(Bound("08:00:00"), Bound("20:00:00")) })
        == 1);
    QVERIFY(PdfTables::LinesMatching(text, { "产线：三号线" }) == 1);
    QVERIFY(PdfTables::LinesMatching(text, { "型号：modelB" }) == 1);

    // Without --line the line is this machine's; without --model every model.
    Report(Arguments({ "--format", "pdf", "--out", PdfPath() }));
    text = PdfProbe::Text(PdfPath(), 1);
    QVERIFY(PdfTables::LinesMatching(
                text, { QStringLiteral("产线：%1").arg(QSysInfo::machineHostName()) })
        == 1);
    QVERIFY(PdfTables::LinesMatching(text, { "型号：所有型号" }) == 1);
}

// A station with many items runs its table over pages, each carrying its
// header and "第 N 页 / 共 M 页".
void TestReportPdf::everyPageIsNumbered()
{
    // The counts 1 to 90 add up to 90 * 91 / 2 = 4095, the NG count of the batch below, and 4095 +
    // 905 = 5000 is its total. Two digits for each name keep one from being the start of another,
    // as 缺陷1 would be of 缺陷10.
    QMap<QString, int> many;
    for (int item = 0; item < 90; ++item)
        many.insert(QStringLiteral("缺陷%1").arg(item, 2, 10, QLatin1Char('0')), item + 1);
    HistorySeed::WriteBatch(dir->path(), ReportSeed::At("15:00:00.000"), "modelE",
        { 5000, 4095, 905 }, { { 0, { 5000, 4095, 905 } } }, { { 0, many } });
    Report(Arguments({ "--model", "modelE", "--format", "pdf", "--out", PdfPath() }));
    const int pages = PdfProbe::Pages(PdfPath());
    // Fewer than three pages would mean that the long table did not run over, and the checks on
    // page 2 would prove nothing.
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    for (int page = 1; page <= pages; ++page) {
        const QString text = PdfProbe::Text(PdfPath(), page);
        QVERIFY2(text.contains(QRegularExpression(PageNumber(page, pages))),
            qPrintable(QStringLiteral("page %1:\n%2").arg(page).arg(text)));
    }
    // The item table goes on over the second page, under its header again.
    const QString second = PdfProbe::Text(PdfPath(), 2);
    // The header without the table's title shows that page 2 continues a table; a table that began
    // there would have both.
    QCOMPARE(PdfTables::LinesMatching(second, ItemHeaders), 1);
    QCOMPARE(PdfTables::LinesMatching(second, { "工位1分类数据（型号：modelE）" }), 0);
    // --cameras is left out, so the 3 has to agree with the number of stations the report takes by
    // default.
    const Tables tables = JsonTables(Arguments({ "--model", "modelE" }), 3, "modelE");
    // Index 2 is the first station's item table, after the model and station tables: 90 items and
    // the header make 91 rows.
    QCOMPARE(tables.at(2).second.size(), 1 + many.size());
    QCOMPARE(PdfTables::MissingLine(PdfProbe::Text(PdfPath()), tables), QString());
}

// The charts' titles are text; below each the page is drawn in colour,
// where the tables' pages are black and grey only.
void TestReportPdf::chartsAreDrawn()
{
    Report(Arguments({ "--model", "modelB", "--format", "pdf", "--out", PdfPath() }));
    // The words come singly with their page and box, so a chart is found by the one word of its
    // title that names the model, with or without a comma behind it.
    const QList<PdfProbe::Word> words = PdfProbe::Words(PdfPath());
    QList<PdfProbe::Word> titles;
    for (const PdfProbe::Word& word : words) {
        if (word.text == QStringLiteral("型号:modelB")
            || word.text == QStringLiteral("型号:modelB,"))
            titles << word;
    }
    // The trend and one Pareto chart per station.
    QCOMPARE(titles.size(), 4);
    // The trend's title ends its word at the model name, without a comma, and has to come before
    // those of the Pareto charts.
    QCOMPARE(titles.first().text, QStringLiteral("型号:modelB"));
    for (const PdfProbe::Word& title : titles) {
        const QImage page = PdfProbe::Render(PdfPath(), title.page);
        QVERIFY(!page.isNull());
        // A strip as wide as the page and 150 pixels high, right under the title. The box is used
        // as pixels, so Words() and Render() must work at the same scale.
        const QRect below(0, qRound(title.box.bottom()), page.width(), 150);
        QVERIFY2(PdfProbe::ColouredPixels(page, below) > 300,
            qPrintable(QStringLiteral("%1 on page %2").arg(title.text).arg(title.page)));
    }
    const QImage first = PdfProbe::Render(PdfPath(), 1);
    // An image that is null or far too small would have no coloured pixels either, so the size is
    // checked before the count of 0 below can mean anything.
    QVERIFY(first.width() > 500 && first.height() > 800);
    // Page 1 holds tables only when the first chart is on a later page; otherwise colour is
    // expected there and nothing is checked.
    if (titles.first().page > 1)
        QCOMPARE(PdfProbe::ColouredPixels(first, first.rect()), 0);
}

void TestReportPdf::chineseTextsInAnEmbeddedCjkFont()
{
    Report(Arguments({ "--format", "pdf", "--out", PdfPath() }));
    const QStringList fonts = PdfProbe::Fonts(PdfPath());
    QVERIFY(!fonts.isEmpty());
    bool cjk = false;
    for (const QString& font : fonts) {
        // name type encoding emb sub uni object ID: every font embedded,
        // with a map back to Unicode.
        const QStringList fields = font.split(QRegularExpression(QStringLiteral("\\s+")));
        // The fields are counted from the end because a type such as "CID TrueType" contains a
        // space. In "name CID TrueType Identity-H yes yes yes 12 0" there are 9 fields: 9 - 5 = 4
        // is emb and 9 - 3 = 6 is uni, the object ID taking the last two.
        QVERIFY2(fields.size() >= 7, qPrintable(font));
        QVERIFY2(fields.at(fields.size() - 5) == QLatin1String("yes"), qPrintable(font));
        QVERIFY2(fields.at(fields.size() - 3) == QLatin1String("yes"), qPrintable(font));
        cjk = cjk || font.startsWith(QLatin1String("WenQuanYi"));
    }
    QVERIFY2(cjk, qPrintable(fonts.join(QLatin1Char('\n'))));
    const QString text = PdfProbe::Text(PdfPath());
    // A heading, a title with a model and an item's name: they can be found only if the glyphs map
    // back to the right characters.
    for (const char* chinese : { "型号统计数据", "工位1分类数据（型号：modelA）", "划痕" })
        QVERIFY2(text.contains(QString::fromUtf8(chinese)), chinese);
}

// No half-written file: a folder that is missing leaves nothing behind.
void TestReportPdf::outFileThatCannotBeWritten()
{
    const QString out = dir->filePath(QStringLiteral("missing/report.pdf"));
    // Calls the process directly, since Report() would fail on the exit code and the message that
    // are wanted here.
    const ReportProcess::Result report
        = ReportProcess::Run(Arguments({ "--format", "pdf", "--out", out }));
    QVERIFY(report.finished);
    QCOMPARE(report.exitCode, 1);
    QVERIFY2(report.errors.startsWith(QStringLiteral("kestro-report: 无法写入文件 %1（").arg(out)),
        qPrintable(report.errors));
    // One line end means one message, with no second error following from the first.
    QCOMPARE(report.errors.count(QLatin1Char('\n')), 1);
    QVERIFY(!QFileInfo::exists(out));
}

// 导出 to PDF through the dialog's widgets writes the report kestro-report
// writes for the same find: the same texts on the same pages.
void TestReportPdf::dialogExportsTheSameReport()
{
    for (const char* model : { "modelA", "modelB" })
        QVERIFY(QDir(dir->path()).mkdir(QLatin1String(model)));
    OpenDialog();
    // The spy is set up before the find, so that a trend answer arriving during Find() is counted.
    QSignalSpy trend(store.get(), &KestroDatas::Signal_FindTrendResult);
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    QVERIFY(Find(QDateTime::fromString(Bound("08:00:00"), format),
        QDateTime::fromString(Bound("20:00:00"), format), "modelB"));
    // wait() waits for a further signal, so it is called only if none has come yet. The export
    // follows after this because the PDF contains the trend chart.
    QVERIFY(!trend.isEmpty() || trend.wait(WaitMs));

    QString offered;
    // Stands in for the file chooser, which would block the test: it keeps the filters offered and
    // answers with the path. The lambda refers to offered, which must therefore outlive the click.
    dialog->SetSaveFileName([&](QWidget*, const QString&, const QString& filters) {
        offered = filters;
        return PdfPath();
    });
    QTest::mouseClick(Child<QPushButton>("btnExport"), Qt::LeftButton);
    // Qt separates filters with ";;", and splitting there checks for the whole entry, not for a
    // piece of a longer one.
    QVERIFY2(offered.split(QStringLiteral(";;")).contains(QStringLiteral("PDF 报表 (*.pdf)")),
        qPrintable(offered));
    QVERIFY(QFileInfo::exists(PdfPath()));

    // TableRows() gives the cells without their headers, so each header row is put in front, as in
    // JsonTables().
    Tables shown { { QStringLiteral("型号统计数据"),
        Rows { ModelHeaders } + TableCells::TableRows(Child<QTableWidget>("tblWidProject")) } };
    shown.append({ QStringLiteral("工位统计数据（型号：modelB）"),
        Rows { StationHeaders } + TableCells::TableRows(Child<QTableWidget>("tblWidCam")) });
    auto* tabs = Child<QTabWidget>("tabWidItem");
    for (int station = 0; station < tabs->count(); ++station)
        shown.append({ QStringLiteral("工位%1分类数据（型号：modelB）").arg(station + 1),
            Rows { ItemHeaders }
                + TableCells::TableRows(qobject_cast<QTableWidget*>(tabs->widget(station))) });
    const QString exported = PdfProbe::Text(PdfPath());
    QCOMPARE(PdfTables::MissingLine(exported, shown), QString());
    // The header and the one row of modelB: an empty table would have passed the search above with
    // its header alone.
    QCOMPARE(shown.first().second.size(), 2);

    // Has its own path, because both PDFs are needed side by side for the comparison.
    const QString reportPdf = dir->filePath(QStringLiteral("from-report.pdf"));
    Report(Arguments({ "--model", "modelB", "--format", "pdf", "--out", reportPdf }));
    QCOMPARE(PdfProbe::Pages(PdfPath()), PdfProbe::Pages(reportPdf));
    QCOMPARE(PdfTables::PageWords(PdfPath()), PdfTables::PageWords(reportPdf));
}

// The moc include below is needed because the class with Q_OBJECT is declared in a source file and
// not in a header.
KESTRO_TEST_MAIN(TestReportPdf)
#include "tst_reportpdf.moc"
