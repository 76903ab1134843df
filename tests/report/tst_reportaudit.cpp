#include "HistoryDialogFixture.h"
#include "HistorySeed.h"
#include "MessageGuard.h"
#include "PythonCsv.h"
#include "ReportProcess.h"
#include "ReportSeed.h"
#include "TableCells.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

#include <atomic>

using TableCells::Headers;
using TableCells::Rows;
using TableCells::TableRows;

namespace {

const QString AuditTitle = QStringLiteral("清空日志");
const QStringList AuditHeaders { "时间", "型号", "统计记录数", "分类记录数", "产品数", "OK数",
    "NG数", "用户" };

// The account this test runs as, by the system's user database.
QString ThisUser()
{
    const passwd* entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : qEnvironmentVariable("USER");
}

// The audit rows of a table run: the lines below the title, header and rule,
// with the columns' padding taken out (no cell here holds two spaces).
Rows TableFormatRows(const QByteArray& output)
{
    Rows rows;
    const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
    for (int line = 3; line < lines.size(); ++line) {
        if (!lines.at(line).isEmpty())
            rows << lines.at(line).trimmed().split(
                QRegularExpression(QStringLiteral("\\s{2,}")), Qt::SkipEmptyParts);
    }
    return rows;
}

// The rows of a CSV run as Python's csv module reads them, below the title
// and header records, which must be the audit's.
Rows CsvFormatRows(const QByteArray& output, const QString& folder)
{
    QFile file(folder + QStringLiteral("/audit.csv"));
    if (!file.open(QIODevice::WriteOnly) || file.write(output) != output.size())
        return { { "<cannot write the CSV>" } };
    file.close();
    const QJsonArray records = PythonCsv::Records(file.fileName());
    Rows rows;
    for (const QJsonValue& record : records) {
        QStringList cells;
        for (const QJsonValue& cell : record.toArray())
            cells << cell.toString();
        rows << cells;
    }
    if (rows.size() < 2 || rows.at(0) != QStringList { AuditTitle } || rows.at(1) != AuditHeaders)
        return { { "<not the audit's title and headers>" } };
    return rows.mid(2);
}

} // namespace

// Clears made through the dialog's own widgets are what the dialog's table
// of clears and kestro-report --audit show, in every format.
class TestReportAudit : public QObject, public HistoryDialogFixture {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void init();
    void cleanup() { Stop(); }

    void clearsThroughTheDialogReachTheReport_data();
    void clearsThroughTheDialogReachTheReport();
    void neverClearedPrintsTheTableEmpty();

private:
    // Selects the model, clicks 清空记录, answers Yes and waits for the clears
    // the dialog asks for after it.
    bool Clear(const QString& prj, int minute);
    QTableWidget* AuditTable() const { return Child<QTableWidget>("tblWidAudit"); }

    // The store's clock: minute m of 12:00 on the seeded day.
    std::atomic<int> clearMinute { 0 };
};

void TestReportAudit::init()
{
    Start();
    store = std::make_shared<KestroDatas>(
        dir->path(), [this] { return QDateTime(ReportSeed::Day, QTime(12, clearMinute.load())); });
}

bool TestReportAudit::Clear(const QString& prj, int minute)
{
    clearMinute = minute;
    auto* models = Child<QComboBox>("comboBoxPrj");
    models->setCurrentIndex(models->findData(prj));
    dialog->SetPrompt([](QMessageBox::Icon, const QString&, const QString&,
                          QMessageBox::StandardButtons) { return QMessageBox::Yes; });
    QSignalSpy audits(store.get(), &KestroDatas::Signal_ClearAuditResult);
    QTest::mouseClick(Child<QPushButton>("btnClear"), Qt::LeftButton);
    return audits.wait(WaitMs);
}

void TestReportAudit::clearsThroughTheDialogReachTheReport_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("table") << "table";
    QTest::newRow("csv") << "csv";
    QTest::newRow("json") << "json";
}

void TestReportAudit::clearsThroughTheDialogReachTheReport()
{
    QFETCH(QString, format);

    HistorySeed::ThreeBatches(dir->path(), ReportSeed::Day);
    for (const char* model : { "modelA", "modelB" })
        QVERIFY(QDir(dir->path()).mkdir(QLatin1String(model)));
    QSignalSpy audits(store.get(), &KestroDatas::Signal_ClearAuditResult);
    OpenDialog();
    QVERIFY(!audits.isEmpty() || audits.wait(WaitMs));
    QCOMPARE(Headers(AuditTable()), AuditHeaders);
    QCOMPARE(AuditTable()->rowCount(), 0);

    QVERIFY(Clear("modelB", 0));
    QVERIFY(Clear("modelA", 5));
    const QString user = ThisUser();
    QVERIFY(!user.isEmpty());
    // modelB: two batches of 10 (3 NG) and 9 (1 NG) pieces; modelA: one of 5.
    const Rows expected {
        { "2025-06-01 12:05:00.000", "modelA", "1", "1", "5", "5", "0", user },
        { "2025-06-01 12:00:00.000", "modelB", "2", "2", "19", "15", "4", user },
    };
    QCOMPARE(TableRows(AuditTable()), expected);

    // A dialog opened later shows them from the start.
    delete dialog;
    audits.clear();
    OpenDialog();
    QVERIFY(!audits.isEmpty() || audits.wait(WaitMs));
    QCOMPARE(TableRows(AuditTable()), expected);

    const ReportProcess::Result report = ReportProcess::Run(
        { "--db", ReportSeed::StoreFile(dir->path()), "--audit", "--format", format });
    QVERIFY2(report.finished, qPrintable(report.errors));
    QCOMPARE(report.errors, QString());
    QCOMPARE(report.exitCode, 0);
    Rows printed;
    if (format == QLatin1String("table")) {
        QVERIFY(report.output.startsWith(AuditTitle.toUtf8() + '\n'));
        printed = TableFormatRows(report.output);
    } else if (format == QLatin1String("csv")) {
        printed = CsvFormatRows(report.output, dir->path());
    } else {
        QString error;
        printed = ReportProcess::JsonTables(report.output, { { AuditTitle, AuditHeaders } }, &error)
                      .value(AuditTitle);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    QCOMPARE(printed, expected);
}

// A file from before the audit, or never cleared, has no audit table at all.
void TestReportAudit::neverClearedPrintsTheTableEmpty()
{
    HistorySeed::ThreeBatches(dir->path(), ReportSeed::Day);
    const ReportProcess::Result report = ReportProcess::Run(
        { "--db", ReportSeed::StoreFile(dir->path()), "--audit", "--format", "json" });
    QVERIFY2(report.finished, qPrintable(report.errors));
    QCOMPARE(report.errors, QString());
    QCOMPARE(report.exitCode, 0);
    QString error;
    const QMap<QString, Rows> tables
        = ReportProcess::JsonTables(report.output, { { AuditTitle, AuditHeaders } }, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(tables.keys(), QStringList { AuditTitle });
    QCOMPARE(tables.value(AuditTitle), Rows());
}

KESTRO_TEST_MAIN(TestReportAudit)
#include "tst_reportaudit.moc"
