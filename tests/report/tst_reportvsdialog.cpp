/*
 * Makes a find in the dialog, copies the texts of its tables, runs the report with the same range,
 * model and stations, and compares the two cell by cell. Tables are matched by title, so Shown()
 * has to build the same titles as the report. The comparison is made while the dialog's store
 * holds the database open and again after it is closed. A second test changes a count from outside
 * between two finds and expects both sides to follow. Seeding is left to the tests, as init() only
 * starts the fixture.
 */
#include "HistoryDialogFixture.h"
#include "KestroDatas.h"
#include "MessageGuard.h"
#include "ReportProcess.h"
#include "ReportSeed.h"
#include "TableCells.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

using ReportSeed::Bound;
using TableCells::Headers;
using TableCells::Rows;
using TableCells::TableRows;
using Tables = QMap<QString, Rows>;

// The report and the dialog give the same figures for the same file and find.
class TestReportVsDialog : public QObject, public HistoryDialogFixture {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void init() { Start(); }
    void cleanup() { Stop(); }

    void sameCellsAsTheDialog_data();
    void sameCellsAsTheDialog();
    void countEditedWhileTheDialogsStoreRuns();

private:
    bool Find(const QString& from, const QString& to, const QString& prj, bool itemAnswer);
    // Every cell of the dialog's three kinds of table, by the title its
    // export gives each, with the headers of each.
    Tables Shown(QMap<QString, QStringList>* headers) const;
    // Needs JSON among the arguments, as it reads the output with ReportProcess::JsonTables().
    void CompareReport(const QStringList& arguments, const Tables& shown,
        const QMap<QString, QStringList>& headers);
};

// Finds between bounds written as the report takes them; a model the list
// does not offer fails the find.
bool TestReportVsDialog::Find(
    const QString& from, const QString& to, const QString& prj, bool itemAnswer)
{
    // The empty name stands for all models and is not looked up.
    if (!prj.isEmpty() && Child<QComboBox>("comboBoxPrj")->findData(prj) < 0)
        return false;
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    // This class's Find() hides the one of the fixture, so the call has to name the base; without
    // that it would not find the version taking QDateTime.
    return HistoryDialogFixture::Find(
        QDateTime::fromString(from, format), QDateTime::fromString(to, format), prj, itemAnswer);
}

// Reads the widgets as they stand, so it must follow a finished find. It returns copies of the
// texts, which stay valid after the dialog is deleted.
Tables TestReportVsDialog::Shown(QMap<QString, QStringList>* headers) const
{
    auto* modelTable = Child<QTableWidget>("tblWidProject");
    // With no row selected, as when nothing is found, this is -1 and the titles end in an empty
    // model name, just as the report's do.
    const int row = modelTable->currentRow();
    const QString prj = row < 0 ? QString() : modelTable->item(row, 0)->text();
    QList<QPair<QString, const QTableWidget*>> tables {
        { QStringLiteral("型号统计数据"), modelTable },
        { QStringLiteral("工位统计数据（型号：%1）").arg(prj), Child<QTableWidget>("tblWidCam") },
    };
    auto* tabs = Child<QTabWidget>("tabWidItem");
    // Tabs count from 0 and titles from 1: tab 0 is 工位1. Each tab's page is itself the table.
    for (int station = 0; station < tabs->count(); ++station)
        tables.append({ QStringLiteral("工位%1分类数据（型号：%2）").arg(station + 1).arg(prj),
            qobject_cast<const QTableWidget*>(tabs->widget(station)) });

    Tables shown;
    for (const auto& table : tables) {
        shown.insert(table.first, TableRows(table.second));
        // The headers come from the widgets and are used to read the JSON, so the columns of the
        // two have to agree as well.
        headers->insert(table.first, Headers(table.second));
    }
    return shown;
}

// A failed check returns from here only, so a caller with more to do has to ask
// QTest::currentTestFailed().
void TestReportVsDialog::CompareReport(
    const QStringList& arguments, const Tables& shown, const QMap<QString, QStringList>& headers)
{
    const ReportProcess::Result report = ReportProcess::Run(arguments);
    QVERIFY2(report.finished, qPrintable(report.errors));
    QCOMPARE(report.errors, QString());
    QCOMPARE(report.exitCode, 0);
    QString error;
    const Tables printed = ReportProcess::JsonTables(report.output, headers, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Both maps are sorted by title, so the lists of keys can be compared directly. A table that
    // is missing or extra on either side fails here, before any cells are looked at.
    QCOMPARE(printed.keys(), shown.keys());
    for (auto table = shown.cbegin(); table != shown.cend(); ++table) {
        const Rows rows = printed.value(table.key());
        // The sizes are settled first, since at() below must not go past the end of the shorter
        // list.
        QVERIFY2(rows.size() == table->size(), qPrintable(table.key()));
        for (int row = 0; row < rows.size(); ++row)
            QCOMPARE(rows.at(row), table->at(row));
    }
}

// prj drives both sides, the dialog's model list and the report's --model. The number of cameras
// is likewise given to both, so the two agree on how many item tables there are.
void TestReportVsDialog::sameCellsAsTheDialog_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<QString>("prj");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // Rows of the model table, so that no case compares empty tables only
    // by mistake.
    QTest::addColumn<int>("modelRows");
    // Rows only another writer leaves: models named by the empty text and by NULL.
    QTest::addColumn<bool>("unnamedRows");
    // The report is given --model "" (the dialog's 所有型号 sends the empty name).
    QTest::addColumn<bool>("emptyModelOption");

    // The default range; the cases at 09:00 and 21:00 set their own to get part of an hour and an
    // empty result.
    const QString from = Bound("08:00:00");
    const QString to = Bound("20:00:00");
    QTest::newRow("all models: the first row's stations and items")
        << 3 << QString() << from << to << 3 << false << false;
    QTest::newRow("one model: garbage, 64-bit sums, a camera beyond the stations")
        << 3 << "modelB" << from << to << 1 << false << false;
    QTest::newRow("two stations: the third camera still has its row")
        << 2 << "modelB" << from << to << 1 << false << false;
    QTest::newRow("five stations: stations without counts")
        << 5 << "modelB" << from << to << 1 << false << false;
    QTest::newRow("a model without item rows, total 0")
        << 3 << "modelD" << from << to << 1 << false << false;
    QTest::newRow("a model whose row lies half a second past the end")
        << 3 << "modelC" << from << to << 0 << false << false;
    QTest::newRow("a range without rows")
        << 3 << QString() << Bound("21:00:00") << Bound("22:00:00") << 0 << false << false;
    QTest::newRow("a range inside one hour")
        << 3 << "modelB" << Bound("09:00:00") << Bound("09:30:00") << 1 << false << false;
    // The empty name sorts first: the dialog selects it, its stations come
    // from its rows, and the store answers no item request for it.
    QTest::newRow("unnamed rows: the empty model comes first")
        << 3 << QString() << from << to << 4 << true << false;
    QTest::newRow("--model \"\" finds every model, as 所有型号 does")
        << 3 << QString() << from << to << 4 << true << true;
    QTest::newRow("--model \"\" without unnamed rows")
        << 3 << QString() << from << to << 3 << false << true;
}

void TestReportVsDialog::sameCellsAsTheDialog()
{
    QFETCH(int, cameras);
    QFETCH(QString, prj);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, modelRows);
    QFETCH(bool, unnamedRows);
    QFETCH(bool, emptyModelOption);

    const QString seeded = ReportSeed::SeedLine(dir->path());
    QVERIFY2(seeded.isEmpty(), qPrintable(seeded));
    if (unnamedRows) {
        // Written by SQL straight into the file. The records with '' and NULL share one row of the
        // model table, which is why these cases expect 3 + 1 = 4 rows. They count on different
        // cameras, 0 and 1, and each has an item row as well.
        const QString unnamed = ReportSeed::Execute(ReportSeed::StoreFile(dir->path()),
            { "INSERT INTO TBL_STATS VALUES('2025-06-01 14:00:00.000',6,1,5,'',"
              "'[{\"camID\":0,\"camNGCount\":1,\"camOKCount\":5,\"camTotalCount\":6}]','')",
                "INSERT INTO TBL_STATS VALUES('2025-06-01 14:30:00.000',3,0,3,NULL,"
                "'[{\"camID\":1,\"camNGCount\":0,\"camOKCount\":3,\"camTotalCount\":3}]','')",
                "INSERT INTO TBL_ITEM VALUES('2025-06-01 14:00:00.000','',"
                "'{\"0\":[{\"name\":\"划痕\",\"value\":1}]}')",
                "INSERT INTO TBL_ITEM VALUES('2025-06-01 14:30:00.000',NULL,"
                "'{\"0\":[{\"name\":\"脏污\",\"value\":2}]}')" });
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
        // Announced before the find that causes it: with the unnamed model selected, the request
        // for items has no model name and the store logs this message.
        MessageGuard::expect(QtCriticalMsg, "查找检测项数据需要提供工程名。");
    }
    for (const char* model : { "modelA", "modelB", "modelC", "modelD" })
        QVERIFY(QDir(dir->path()).mkdir(QLatin1String(model)));
    // Set before the dialog opens, and passed to the report below as --cameras.
    host->setCameraCount(cameras);
    OpenDialog();
    // The last argument says whether an answer for items is to be expected; with the unnamed model
    // first none comes, and waiting for it would fail the find.
    QVERIFY(Find(from, to, prj, !unnamedRows));
    QMap<QString, QStringList> headers;
    const Tables shown = Shown(&headers);
    QCOMPARE(shown.value(QStringLiteral("型号统计数据")).size(), modelRows);

    QStringList arguments { "--db", ReportSeed::StoreFile(dir->path()), "--from", from, "--to", to,
        "--cameras", QString::number(cameras), "--format", "json" };
    // Three forms: a named model gives "--model modelB", emptyModelOption gives --model with an
    // empty text, and otherwise the option is left out.
    if (!prj.isEmpty() || emptyModelOption)
        arguments << "--model" << prj;
    // SQLite keeps this file beside a database in WAL mode while it is open and removes it when
    // the last connection closes, so its presence tells whether the store still has the database
    // open.
    const QString wal = ReportSeed::StoreFile(dir->path()) + QStringLiteral("-wal");
    // Read beside the dialog's store, which keeps the file open...
    QVERIFY(QFileInfo::exists(wal));
    CompareReport(arguments, shown, headers);
    // CompareReport() cannot end this test by itself; going on would only report the same
    // difference twice.
    if (QTest::currentTestFailed())
        return;
    // ...and once the store has closed it.
    delete dialog;
    store.reset();
    // Shows that the store has really let go; otherwise the second comparison would repeat the
    // first.
    QVERIFY(!QFileInfo::exists(wal));
    CompareReport(arguments, shown, headers);
}

// Another program raises a count in place while the dialog's store has the
// file open: the next find shows what the rows now say, as the report does.
void TestReportVsDialog::countEditedWhileTheDialogsStoreRuns()
{
    const QString seeded = ReportSeed::SeedLine(dir->path());
    QVERIFY2(seeded.isEmpty(), qPrintable(seeded));
    QVERIFY(QDir(dir->path()).mkdir(QLatin1String("modelB")));
    OpenDialog();
    const QString from = Bound("08:00:00");
    const QString to = Bound("20:00:00");
    QVERIFY(Find(from, to, "modelB", true));
    QMap<QString, QStringList> headers;
    // Row 0, column 3 is the 总数 of the only model found. value() gives an empty text, and so 0,
    // where there is no such cell.
    const qint64 before
        = Shown(&headers).value(QStringLiteral("型号统计数据")).value(0).value(3).toLongLong();
    // Raises just the earliest time of modelB within the range, chosen by the inner SELECT, and
    // leaves the number of rows as it was. A store that looked only for new rows would miss the
    // change.
    const QString edited = ReportSeed::Execute(ReportSeed::StoreFile(dir->path()),
        { QStringLiteral("UPDATE TBL_STATS SET pageTotalCount=pageTotalCount+1000 WHERE time=("
                         "SELECT min(time) FROM TBL_STATS WHERE prjName='modelB' AND time>='%1' "
                         "AND time<='%2')")
                .arg(from, to) });
    QVERIFY2(edited.isEmpty(), qPrintable(edited));
    // The same dialog and store are used again, without being reopened, so figures remembered from
    // the first find would show up here.
    QVERIFY(Find(from, to, "modelB", true));
    const Tables shown = Shown(&headers);
    // Exactly 1000 more, which proves that the edit was seen and counted once. Without this the
    // comparison below could pass with both sides showing the old count.
    QCOMPARE(
        shown.value(QStringLiteral("型号统计数据")).value(0).value(3).toLongLong(), before + 1000);
    // Neither side is told a number of cameras here, so the report's default has to match the
    // fixture's for the titles to agree.
    CompareReport({ "--db", ReportSeed::StoreFile(dir->path()), "--from", from, "--to", to,
                      "--model", "modelB", "--format", "json" },
        shown, headers);
}

KESTRO_TEST_MAIN(TestReportVsDialog)
#include "tst_reportvsdialog.moc"
