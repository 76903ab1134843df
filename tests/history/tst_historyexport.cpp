#include "HistoryExport.h"
#include "HistoryExportReader.h"
#include "MessageGuard.h"
#include "PythonCsv.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using kestro::HistoryExportTable;
namespace HistoryExport = kestro::HistoryExport;
namespace HistoryExportReader = kestro::HistoryExportReader;

using Tables = QVector<HistoryExportTable>;

// Test data columns travel through QVariant, so the enum has to be a known metatype before
// addColumn and QFETCH can use it. The macro must stand at global scope, outside the namespace
// below.
Q_DECLARE_METATYPE(HistoryExport::Format)

namespace {

// A model name with a comma, a quote and Chinese text, and cells with line
// breaks, as a user can name a model folder.
Tables AwkwardTables()
{
    // Every row is as long as its header list, which jsonHoldsTheCells needs when it indexes cells
    // by column. The last row pairs a null string with an empty one; both must come out as the
    // same empty field.
    return {
        { QStringLiteral("型号统计数据"),
            { QStringLiteral("产品型号"), QStringLiteral("总数"), QStringLiteral("合格率") },
            { { QStringLiteral("型号A,\"特殊\"版"), QStringLiteral("19"), QStringLiteral("78.9%") },
                { QStringLiteral("两行\r\n型号"), QStringLiteral("5"), QStringLiteral("100.0%") },
                { QStringLiteral("换行\n只有LF"), QStringLiteral("0"), QStringLiteral("0%") } } },
        { QStringLiteral("工位统计数据（型号：型号A,\"特殊\"版）"),
            { QStringLiteral("相机"), QStringLiteral("总数") },
            { { QStringLiteral("0"), QStringLiteral("15") }, { QString(), QStringLiteral("") } } },
    };
}

QJsonArray Record(const QStringList& fields)
{
    return QJsonArray::fromStringList(fields);
}

// What the tables should read back as: title, header and row records of each
// table, a blank record between tables.
QJsonArray ExpectedRecords(const Tables& tables)
{
    // A blank line reads back as a record without fields, hence the empty array. The awkward
    // tables give 5 records (title, header, 3 rows), 1 blank and 4 more, 10 in all.
    QJsonArray records;
    for (int i = 0; i < tables.size(); ++i) {
        if (i > 0)
            records.append(QJsonArray());
        records.append(Record({ tables.at(i).title }));
        records.append(Record(tables.at(i).headers));
        for (const QStringList& row : tables.at(i).rows)
            records.append(Record(row));
    }
    return records;
}

} // namespace

// QtTest runs the private slots in the order declared, and takes the rows for a case from the slot
// of the same name ending in _data. With Q_OBJECT in a .cpp file, the moc output has to be
// included at the end or the class does not link.
class TestHistoryExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void csvRoundTripThroughPython();
    void csvBytes();
    void csvFieldQuoting_data();
    void csvFieldQuoting();
    void jsonHoldsTheCells();
    void jsonFillsShortRows();
    void alignedText();
    void formatBySuffix_data();
    void formatBySuffix();
    void writeChoosesFormat();
    void writeFailureLeavesNoFile();
    void readsTableWidget();
};

void TestHistoryExport::csvRoundTripThroughPython()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The Chinese file name takes the path itself through encoding too, not just the contents.
    const QString path = dir.filePath(QStringLiteral("历史.csv"));
    QString error;
    QVERIFY2(HistoryExport::Write(path, AwkwardTables(), &error), qPrintable(error));
    QCOMPARE(PythonCsv::Records(path), ExpectedRecords(AwkwardTables()));
}

// The byte-order mark, CRLF after every record and the blank separator line.
void TestHistoryExport::csvBytes()
{
    // The second table has headers and no rows, so its text must stop right after the header
    // record. The separator stands between tables and does not follow the last one.
    const Tables tables {
        { QStringLiteral("甲"), { QStringLiteral("a"), QStringLiteral("b") },
            { { QStringLiteral("1"), QStringLiteral("x,y") } } },
        { QStringLiteral("乙"), { QStringLiteral("c") }, {} },
    };
    // The mark is already UTF-8, so it is joined as raw bytes and only the text goes through
    // toUtf8.
    const QByteArray expected = QByteArray("\xEF\xBB\xBF")
        + QStringLiteral("甲\r\na,b\r\n1,\"x,y\"\r\n\r\n乙\r\nc\r\n").toUtf8();
    QCOMPARE(HistoryExport::Csv(tables), expected);
    QCOMPARE(HistoryExport::Csv({}), QByteArray("\xEF\xBB\xBF"));
}

// Pairs a raw cell with the field it must become. A comma, quote, CR or LF puts the field in
// quotes and an inner quote is doubled; empty cells and outer spaces stay as they are.
void TestHistoryExport::csvFieldQuoting_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("field");

    QTest::newRow("plain") << "modelA"
                           << "modelA";
    QTest::newRow("Chinese") << "划痕"
                             << "划痕";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("comma") << "a,b"
                           << "\"a,b\"";
    QTest::newRow("quote doubled") << "say \"hi\""
                                   << "\"say \"\"hi\"\"\"";
    QTest::newRow("carriage return") << "a\rb"
                                     << "\"a\rb\"";
    QTest::newRow("line feed") << "a\nb"
                               << "\"a\nb\"";
    QTest::newRow("spaces stay bare") << " a b "
                                      << " a b ";
}

void TestHistoryExport::csvFieldQuoting()
{
    QFETCH(QString, cell);
    QFETCH(QString, field);

    // One table with one column and one row keeps everything around the cell fixed, so a mismatch
    // can only come from the field.
    const QByteArray csv
        = HistoryExport::Csv({ { QStringLiteral("t"), { QStringLiteral("h") }, { { cell } } } });
    // Skips the three bytes of the mark before decoding.
    QCOMPARE(QString::fromUtf8(csv.mid(3)), QStringLiteral("t\r\nh\r\n%1\r\n").arg(field));
}

void TestHistoryExport::jsonHoldsTheCells()
{
    const Tables tables = AwkwardTables();
    const QByteArray json = HistoryExport::Json(tables);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    // Line breaks inside cells are escaped in JSON, so a real newline followed by four spaces and
    // a quote can only come from indentation.
    QVERIFY2(json.contains("\n    \""), "indented");

    const QJsonObject root = document.object();
    // Counting the keys catches members that the lookups below would not notice. It also needs the
    // titles to differ, since equal titles would share one key.
    QCOMPARE(root.keys().size(), tables.size());
    for (const HistoryExportTable& table : tables) {
        const QJsonArray rows = root.value(table.title).toArray();
        QCOMPARE(rows.size(), table.rows.size());
        for (int row = 0; row < rows.size(); ++row) {
            const QJsonObject object = rows.at(row).toObject();
            QCOMPARE(object.keys().size(), table.headers.size());
            for (int column = 0; column < table.headers.size(); ++column)
                QCOMPARE(object.value(table.headers.at(column)).toString(),
                    table.rows.at(row).at(column));
        }
    }
}

void TestHistoryExport::jsonFillsShortRows()
{
    // One cell under two headers: the row object must still carry both keys.
    const Tables tables { { QStringLiteral("t"), { QStringLiteral("a"), QStringLiteral("b") },
        { { QStringLiteral("1") } } } };
    const QJsonObject row
        = QJsonDocument::fromJson(HistoryExport::Json(tables)).object().value("t")[0].toObject();
    QCOMPARE(row.value("a"), QJsonValue(QStringLiteral("1")));
    // A key that is absent reads as an undefined value, which does not equal an empty string, so
    // this fails if b is left out.
    QCOMPARE(row.value("b"), QJsonValue(QStringLiteral("")));
}

// Chinese characters take two terminal columns.
void TestHistoryExport::alignedText()
{
    // A column is as wide as its widest header or cell, with two spaces between columns. 产品型号
    // takes 8 columns and modelA takes 6, so modelA is followed by 2 spaces of padding and 2 of
    // gap.
    const Tables tables {
        { QStringLiteral("型号统计数据"),
            { QStringLiteral("产品型号"), QStringLiteral("总数"), QStringLiteral("合格率") },
            { { QStringLiteral("modelA"), QStringLiteral("5"), QStringLiteral("100.0%") },
                { QStringLiteral("型号乙"), QStringLiteral("19"), QStringLiteral("78.9%") } } },
        { QStringLiteral("空"), { QStringLiteral("x") }, {} },
    };
    // The last column gets no padding, so 78.9% ends its line without trailing spaces. The table
    // without rows still has its title, header and rule.
    const QString expected = QStringLiteral("型号统计数据\n"
                                            "产品型号  总数  合格率\n"
                                            "--------  ----  ------\n"
                                            "modelA    5     100.0%\n"
                                            "型号乙    19    78.9%\n"
                                            "\n"
                                            "空\n"
                                            "x\n"
                                            "-\n");
    QCOMPARE(HistoryExport::Text(tables), expected);
}

void TestHistoryExport::formatBySuffix_data()
{
    // The suffix counts in either case, and anything else falls back to CSV. The last row ends in
    // the letters json without a dot, so comparing the final letters alone would choose wrongly.
    // These paths are never opened.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<HistoryExport::Format>("format");

    QTest::newRow("json") << "/tmp/a.json" << HistoryExport::Format::Json;
    QTest::newRow("JSON in capitals") << "/tmp/a.JSON" << HistoryExport::Format::Json;
    QTest::newRow("csv") << "/tmp/a.csv" << HistoryExport::Format::Csv;
    QTest::newRow("another suffix") << "/tmp/a.txt" << HistoryExport::Format::Csv;
    QTest::newRow("a name that is only json") << "/tmp/json" << HistoryExport::Format::Csv;
}

void TestHistoryExport::formatBySuffix()
{
    QFETCH(QString, fileName);
    QFETCH(HistoryExport::Format, format);

    QCOMPARE(HistoryExport::FormatFor(fileName), format);
}

void TestHistoryExport::writeChoosesFormat()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Tables tables = AwkwardTables();
    QString error;
    // The expected bytes come from the in-memory functions, so this case only shows that Write
    // follows FormatFor and stores the result unchanged.
    for (const char* name : { "a.json", "a.csv" }) {
        const QString path = dir.filePath(QLatin1String(name));
        QVERIFY2(HistoryExport::Write(path, tables, &error), qPrintable(error));
        QFile file(path);
        // Opened without the Text flag, so CRLF reaches the comparison untranslated.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray expected = HistoryExport::FormatFor(path) == HistoryExport::Format::Json
            ? HistoryExport::Json(tables)
            : HistoryExport::Csv(tables);
        QCOMPARE(file.readAll(), expected);
    }
}

void TestHistoryExport::writeFailureLeavesNoFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Nothing creates the folder, so the target cannot be opened. Write has to report that through
    // both its result and the error text.
    const QString path = dir.filePath(QStringLiteral("missing/a.csv"));
    QString error;
    QVERIFY(!HistoryExport::Write(path, AwkwardTables(), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(path));
}

void TestHistoryExport::readsTableWidget()
{
    QTableWidget table(2, 3);
    table.setHorizontalHeaderLabels({ "相机", "总数", "合格率" });
    // The table owns its items from setItem on and deletes them with itself.
    table.setItem(0, 0, new QTableWidgetItem("0"));
    table.setItem(0, 1, new QTableWidgetItem("15"));
    table.setItem(0, 2, new QTableWidgetItem("80.0%"));
    // Row 1 gets one item only. The other two cells have no item at all, and the reader must give
    // empty strings for them so that the row keeps three cells.
    table.setItem(1, 0, new QTableWidgetItem("1"));

    const HistoryExportTable read
        = HistoryExportReader::Read(QStringLiteral("工位统计数据"), table);
    QCOMPARE(read.title, QStringLiteral("工位统计数据"));
    QCOMPARE(read.headers, QStringList({ "相机", "总数", "合格率" }));
    QCOMPARE(read.rows, QList<QStringList>({ { "0", "15", "80.0%" }, { "1", "", "" } }));
}

KESTRO_TEST_MAIN(TestHistoryExport)
#include "tst_historyexport.moc"
