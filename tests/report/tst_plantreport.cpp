#include "MessageGuard.h"
#include "PlantDialogFixture.h"
#include "ReportProcess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

// kestro-report --server prints what the dialog's 全厂 source shows for the
// same find, and says why when it cannot.
class TestPlantReport : public QObject, public PlantDialogFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        MessageGuard::install();
        StartServer();
    }
    void init() { Start(); }
    void cleanup() { Stop(); }

    void sameTablesAsTheDialog_data();
    void sameTablesAsTheDialog();
    void refusals_data();
    void refusals();
    void otherSchemaVersion();

private:
    QJsonObject DialogExport();
};

QJsonObject TestPlantReport::DialogExport()
{
    const QString file = dir->filePath(QStringLiteral("shown.json"));
    dialog->SetSaveFileName([&file](QWidget*, const QString&, const QString&) { return file; });
    QTest::mouseClick(Child<QPushButton>("btnExport"), Qt::LeftButton);
    QFile written(file);
    if (!written.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(written.readAll()).object();
}

void TestPlantReport::sameTablesAsTheDialog_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("prj");
    QTest::addColumn<QString>("line");
    QTest::newRow("every line and model, edges inside hours") << "2025-06-01 09:17:31"
                                                              << "2025-06-02 00:47:10"
                                                              << ""
                                                              << "";
    QTest::newRow("one model over every line") << "2025-06-01 08:00:00"
                                               << "2025-06-01 20:00:00"
                                               << "modelA"
                                               << "";
    QTest::newRow("one line") << "2025-06-01 10:05:00"
                              << "2025-06-01 18:40:00"
                              << ""
                              << "L3";
    QTest::newRow("one line, one model") << "2025-06-01 07:00:00"
                                         << "2025-06-02 02:00:00"
                                         << "modelB"
                                         << "L1";
}

void TestPlantReport::sameTablesAsTheDialog()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, prj);
    QFETCH(QString, line);
    OpenPlantDialog(server.Uri());
    QVERIFY(ChoosePlant());
    QVERIFY(PlantFind(from, to, prj, line));
    QVERIFY(Child<QTableWidget>("tblWidProject")->rowCount() > 0);
    QJsonObject shown = DialogExport();
    QVERIFY(shown.contains(QStringLiteral("产线统计数据")));
    // The report prints the lines table only for every line together.
    if (!line.isEmpty())
        shown.remove(QStringLiteral("产线统计数据"));

    QStringList arguments { "--server", server.Uri(), "--from", from, "--to", to, "--format",
        "json" };
    if (!prj.isEmpty())
        arguments << "--model" << prj;
    if (!line.isEmpty())
        arguments << "--line" << line;
    const ReportProcess::Result report = ReportProcess::Run(arguments);
    QVERIFY2(report.finished, qPrintable(report.errors));
    QCOMPARE(report.errors, QString());
    QCOMPARE(report.exitCode, 0);
    const QJsonObject printed = QJsonDocument::fromJson(report.output).object();
    QCOMPARE(printed.keys(), shown.keys());
    for (const QString& table : shown.keys())
        QVERIFY2(printed.value(table) == shown.value(table), qPrintable(table));
}

void TestPlantReport::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    const QStringList range { "--from", "2025-06-01 00:00:00", "--to", "2025-06-02 00:00:00" };
    QTest::newRow("a password in the address")
        << (QStringList { "--server", "postgresql://kestro_admin:secret@127.0.0.1/kestro" } + range)
        << 2 << "密码不能写在 --server 中";
    QTest::newRow("a password keyword")
        << (QStringList { "--server", "host=x password=secret" } + range) << 2
        << "密码不能写在 --server 中";
    QTest::newRow("both a file and a server")
        << (QStringList { "--db", "x.db", "--server", "host=x" } + range) << 2
        << "--db 与 --server 只能给出其一";
    QTest::newRow("a malformed address")
        << (QStringList { "--server", "host='open" } + range) << 2 << "服务器地址无效";
    QTest::newRow("no server listening")
        << (QStringList { "--server", "postgresql://kestro_admin@127.0.0.1:1/kestro" } + range) << 1
        << "无法连接全厂服务器";
}

void TestPlantReport::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, reason);
    const ReportProcess::Result report = ReportProcess::Run(arguments);
    QVERIFY(report.finished);
    QCOMPARE(report.exitCode, status);
    QVERIFY(report.output.isEmpty());
    QVERIFY2(report.errors.contains(reason), qPrintable(report.errors));
    // One line, as every reason of the report.
    QCOMPARE(report.errors.count(QLatin1Char('\n')), 1);
    QVERIFY2(!report.errors.contains(QLatin1String("secret")), qPrintable(report.errors));
}

void TestPlantReport::otherSchemaVersion()
{
    QVERIFY(server.Exec({ "UPDATE kestro.schema_info SET version = 3" }));
    const ReportProcess::Result report = ReportProcess::Run({ "--server", server.Uri(), "--from",
        "2025-06-01 00:00:00", "--to", "2025-06-02 00:00:00" });
    QVERIFY(server.Exec({ "UPDATE kestro.schema_info SET version = 1" }));
    QCOMPARE(report.exitCode, 1);
    QVERIFY2(report.errors.contains(QStringLiteral("数据版本为 3")), qPrintable(report.errors));
}

KESTRO_TEST_MAIN(TestPlantReport)
#include "tst_plantreport.moc"
