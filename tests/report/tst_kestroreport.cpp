#include "MessageGuard.h"
#include "PythonCsv.h"
#include "ReadOnlyStore.h"
#include "ReportProcess.h"
#include "ReportSeed.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using kestro::ReadOnlyStore;
using kestro::ReportFailure;

using ReportSeed::Bound;
using Rows = QList<QStringList>;
using Tables = QMap<QString, Rows>;

namespace {

// What lies at the store path when the program starts. Rows that test arguments or model names
// mostly use Store, so that the file itself cannot be the reason for the refusal.
enum class Setup { Nothing, Store, Text, Empty, Bare, LackingColumn, Folder };

// The column order is part of what is checked: the CSV and aligned text tests compare these lists,
// cell by cell, with the header rows that were printed.
const QStringList ModelHeaders { "产品型号", "开始时间", "结束时间", "总数", "合格率", "OK总数",
    "NG总数" };
const QStringList StationHeaders { "相机", "总数", "合格率", "OK总数", "NG总数" };
const QStringList ItemHeaders { "序号", "检测项", "数量", "占NG比例", "占总数比例" };

// Title and headers of the tables a run prints for a model, in their order.
QList<QPair<QString, QStringList>> Layout(const QString& prj, int stations = 3)
{
    // Two fixed tables, then one per station, so five by default. The default of three is what the
    // program is expected to print when no --cameras is given.
    QList<QPair<QString, QStringList>> layout {
        { QStringLiteral("型号统计数据"), ModelHeaders },
        { QStringLiteral("工位统计数据（型号：%1）").arg(prj), StationHeaders },
    };
    // Station titles count from 1, while camera ids and the keys of detectItem count from 0: items
    // stored under "0" belong to the table of station 1, at index 2 of this list.
    for (int station = 1; station <= stations; ++station)
        layout.append(
            { QStringLiteral("工位%1分类数据（型号：%2）").arg(station).arg(prj), ItemHeaders });
    return layout;
}

// The map sorts by title and so loses the printing order. Comparing its keys shows which tables
// exist, not how they follow one another; for that, walk the layout list.
QMap<QString, QStringList> HeadersOf(const QList<QPair<QString, QStringList>>& layout)
{
    QMap<QString, QStringList> headers;
    for (const auto& table : layout)
        headers.insert(table.first, table.second);
    return headers;
}

// Every entry of the folder with a digest of its bytes (empty for a folder).
QMap<QString, QByteArray> Snapshot(const QString& folder)
{
    QMap<QString, QByteArray> entries;
    // Hidden entries are listed too, so a dot file left behind would change the snapshot.
    // Subfolders appear by name only; their contents are not looked into.
    const QFileInfoList infos
        = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : infos) {
        QFile file(info.filePath());
        entries.insert(info.fileName(),
            info.isFile() && file.open(QIODevice::ReadOnly)
                ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5)
                : QByteArray());
    }
    return entries;
}

// Returns an empty string on success, like the ReportSeed calls, so Prepare can hand back the
// result of either. A short write counts as a failure.
QString WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return file.errorString();
    return QString();
}

// Puts what the setup names at the store file's path; returns an error.
QString Prepare(Setup setup, const QString& dataDir)
{
    const QString path = ReportSeed::StoreFile(dataDir);
    switch (setup) {
    case Setup::Nothing:
        return QString();
    case Setup::Store:
        return ReportSeed::SeedLine(dataDir);
    case Setup::Text:
        // Readable text without an SQLite header, so the refusal has to come from the content and
        // not from a failed open.
        return WriteFile(path, "time,total\n2025-06-01 09:00:00,10\n");
    case Setup::Empty:
        // SQLite itself accepts a file of zero bytes as an empty database. The expected answer is
        // still the one for a text file, not a complaint about a lacking table.
        return WriteFile(path, QByteArray());
    case Setup::Bare:
        // A valid database with a table, but neither of the store's, so the check has to get as
        // far as looking for TBL_STATS.
        return ReportSeed::Execute(path, { "CREATE TABLE notes(text TEXT)" });
    case Setup::LackingColumn:
        // Only camData is left out and TBL_ITEM is complete, so the message can name just this one
        // column.
        return ReportSeed::Execute(path,
            { "CREATE TABLE TBL_STATS(time VARCHAR(64) PRIMARY KEY,pageTotalCount INTEGER,"
              "pageNGCount INTEGER,pageOKCount INTEGER,prjName VARCHAR(128),detectItem TEXT)",
                "CREATE TABLE TBL_ITEM(time VARCHAR(64) PRIMARY KEY,prjName VARCHAR(128),"
                "detectItem TEXT)" });
    case Setup::Folder:
        // The name is spelled out because mkdir takes it relative to dataDir. It has to match the
        // last part of StoreFile's path, or the program would meet a missing file instead of a
        // folder.
        return QDir(dataDir).mkdir(QStringLiteral("KestroData.db")) ? QString()
                                                                    : QStringLiteral("mkdir");
    }
    return QStringLiteral("unknown setup");
}

// Fills in the store path for "%db". Qt Test calls a _data function before init() has made the
// folder, so the rows can only hold a placeholder. The list is taken by value, which leaves the
// caller's texts alone.
QStringList WithPath(QStringList texts, const QString& path)
{
    for (QString& text : texts)
        text.replace(QLatin1String("%db"), path);
    return texts;
}

// The aligned text cut back into cells: tables apart at blank lines, cells
// apart at runs of two or more blanks, the dashed rule left out.
Tables TextTables(const QString& text)
{
    Tables tables;
    const QStringList blocks = text.split(QStringLiteral("\n\n"));
    for (const QString& block : blocks) {
        QStringList lines = block.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // A table has at least a title, a header and a rule. A shorter block, such as the empty
        // one that a trailing blank line would give, comes back under a marker title, so the
        // caller's comparison fails and shows the lines.
        if (lines.size() < 3)
            return { { QStringLiteral("<short block>"), { lines } } };
        const QString title = lines.takeFirst();
        Rows rows;
        // A single blank does not separate, so a time such as 2025-06-01 10:00:00.000 stays one
        // cell.
        for (const QString& line : lines)
            rows << line.split(QRegularExpression(QStringLiteral(" {2,}")));
        // With the title taken off, row 0 is the header and row 1 the dashed rule, which is
        // dropped whole however many cells it was cut into.
        rows.removeAt(1);
        tables.insert(title, rows);
    }
    return tables;
}

} // namespace

// QTest::addColumn and QFETCH need Setup as a metatype, and the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Setup)

class TestKestroReport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void init();
    void cleanup() { dir.reset(); }

    void errors_data();
    void errors();
    void findingNothingIsNoError_data();
    void findingNothingIsNoError();
    void csvReadsBackAsTheJson();
    void alignedTextIsTheDefault();
    void outWritesWhatWouldBePrinted_data();
    void outWritesWhatWouldBePrinted();
    void closedWalFileIsLeftAsItWas();
    void rollbackJournalFileIsRead();
    void rereadsAFileAStoreChangedMeanwhile();
    void givesUpOnAFileThatKeepsChanging();

private:
    QString StorePath() const { return ReportSeed::StoreFile(dir->path()); }
    QStringList Arguments(const QStringList& extra = {}) const;

    // Holds a folder only while a test row runs; destroying it deletes the folder with its
    // contents. It is null while a _data function runs, so StorePath() and Arguments() must not be
    // called there.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestKestroReport::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

QStringList TestKestroReport::Arguments(const QStringList& extra) const
{
    // The extra arguments come last on purpose: findingNothingIsNoError repeats --from and --to in
    // them and relies on the later value winning.
    return QStringList { "--db", StorePath(), "--from", Bound("08:00:00"), "--to",
        Bound("20:00:00") }
    + extra;
}

void TestKestroReport::errors_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("arguments");
    // 1 means the file cannot be used as a store, 2 that the arguments are wrong, and 3 that the
    // model has no record in TBL_STATS.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QString from = Bound("08:00:00");
    const QString to = Bound("20:00:00");
    const QStringList range { "--from", from, "--to", to };
    const QStringList db = QStringList { "--db", "%db" };

    QTest::newRow("missing file") << Setup::Nothing << db + range << 1
                                  << "kestro-report: 数据库文件不存在：%db";
    QTest::newRow("a folder") << Setup::Folder << db + range << 1
                              << "kestro-report: %db 不是统计数据库：不是文件";
    QTest::newRow("a text file") << Setup::Text << db + range << 1
                                 << "kestro-report: %db 不是统计数据库：不是SQLite数据库";
    QTest::newRow("an empty file")
        << Setup::Empty << db + range << 1 << "kestro-report: %db 不是统计数据库：不是SQLite数据库";
    QTest::newRow("SQLite without the store's tables")
        << Setup::Bare << db + range << 1 << "kestro-report: %db 不是统计数据库：缺少表TBL_STATS";
    QTest::newRow("a store table lacking a column")
        << Setup::LackingColumn << db + range << 1
        << "kestro-report: %db 不是统计数据库：表TBL_STATS缺少列camData";
    QTest::newRow("unknown model")
        << Setup::Store << db + range + QStringList { "--model", "modelX" } << 3
        << "kestro-report: 未知型号：modelX（TBL_STATS中没有该型号的记录）";
    // errors() adds an item row under this name to each seeded store. The model must still be
    // refused, since TBL_STATS alone decides which models are known.
    QTest::newRow("a model known only by its items")
        << Setup::Store << db + range + QStringList { "--model", "仅有分类" } << 3
        << "kestro-report: 未知型号：仅有分类（TBL_STATS中没有该型号的记录）";

    const QString formatHint = QStringLiteral("（应写作 yyyy-MM-dd hh:mm:ss）");
    // 2025-02-30 and 24:00:00 have the right shape but name no valid moment, so matching digits
    // would not be enough. An empty value counts as malformed, not as a missing option.
    for (const char* bound :
        { "2025-06-01 8:00:00", "2025-06-01T08:00:00", "2025-06-01 08:00:00.000",
            "2025-02-30 08:00:00", "2025-06-01 24:00:00", "2025-06-01", "" }) {
        QTest::addRow("malformed start \"%s\"", bound)
            << Setup::Store << db + QStringList { "--from", bound, "--to", to } << 2
            << QStringLiteral("kestro-report: 时间格式错误：%1").arg(bound) + formatHint;
    }
    QTest::newRow("malformed end")
        << Setup::Store << db + QStringList { "--from", from, "--to", "2025/06/01 20:00:00" } << 2
        << "kestro-report: 时间格式错误：2025/06/01 20:00:00" + formatHint;
    // Only a start later than the end is refused. Equal bounds are accepted, as the row "an empty
    // range" of findingNothingIsNoError shows.
    QTest::newRow("start after end")
        << Setup::Store << db + QStringList { "--from", to, "--to", from } << 2
        << QStringLiteral("kestro-report: 开始时间 %1 晚于结束时间 %2").arg(to, from);
    QTest::newRow("unknown format")
        << Setup::Store << db + range + QStringList { "--format", "xml" } << 2
        << "kestro-report: 输出格式只能是 csv、json、table 或 pdf：xml";
    QTest::newRow("a PDF without --out")
        << Setup::Store << db + range + QStringList { "--format", "pdf" } << 2
        << "kestro-report: pdf 格式需要 --out FILE";
    // An option given with an empty value gets a message of its own, apart from the one for pdf
    // without --out.
    QTest::newRow("an empty --out")
        << Setup::Store << db + range + QStringList { "--format", "csv", "--out", "" } << 2
        << "kestro-report: --out 的文件名为空";
    // -1 and 1001 lie just outside the accepted range of 0 to 1000, and x is no number at all.
    for (const char* cameras : { "-1", "x", "1001" })
        QTest::addRow("cameras %s", cameras)
            << Setup::Store << db + range + QStringList { "--cameras", cameras } << 2
            << QStringLiteral("kestro-report: 工位数量应为 0 到 1000 的整数：%1").arg(cameras);
    QTest::newRow("no --db") << Setup::Store << range << 2 << "kestro-report: 缺少选项 --db FILE";
    QTest::newRow("no --to") << Setup::Store << db + QStringList { "--from", from } << 2
                             << "kestro-report: 缺少选项 --to TIME";
    // The option is --cameras; a shortened spelling is not taken for it. The message after the
    // program name is the English text of Qt's command line parser.
    QTest::newRow("unknown option") << Setup::Store << db + range + QStringList { "--camera=2" }
                                    << 2 << "kestro-report: Unknown option 'camera'.";
    QTest::newRow("a stray argument") << Setup::Store << db + range + QStringList { "modelB" } << 2
                                      << "kestro-report: 多余的参数：modelB";
    const QStringList audit { "--audit" };
    QTest::newRow("--audit on a file that is no store")
        << Setup::Bare << db + audit << 1 << "kestro-report: %db 不是统计数据库：缺少表TBL_STATS";
    // With the whole range given, the message names --from, the first of the options that clash
    // with --audit.
    QTest::newRow("--audit with a range")
        << Setup::Store << db + audit + range << 2 << "kestro-report: --audit 不能与 --from 同用";
    QTest::newRow("--audit without --db")
        << Setup::Store << audit << 2 << "kestro-report: 缺少选项 --db FILE";
}

// Each refusal names its reason on one line of standard error, prints
// nothing else and leaves the folder as it was: no file made, none changed.
void TestKestroReport::errors()
{
    QFETCH(Setup, setup);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    const QString prepared = Prepare(setup, dir->path());
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    // This row has to be written before the snapshot below, or the test's own change would look
    // like one made by the program.
    if (setup == Setup::Store)
        QVERIFY(ReportSeed::Execute(StorePath(),
            { "INSERT INTO TBL_ITEM VALUES('2025-06-01 09:30:00.000','仅有分类','{}')" })
                    .isEmpty());
    const QMap<QString, QByteArray> before = Snapshot(dir->path());

    const ReportProcess::Result report = ReportProcess::Run(WithPath(arguments, StorePath()));
    QVERIFY(report.finished);
    // The whole of standard error is compared, so a second line or a stray warning fails the row
    // too.
    QCOMPARE(report.errors, WithPath({ message }, StorePath()).first() + QLatin1Char('\n'));
    QCOMPARE(report.exitCode, exitCode);
    QCOMPARE(report.output, QByteArray());
    QCOMPARE(Snapshot(dir->path()), before);
}

void TestKestroReport::findingNothingIsNoError_data()
{
    QTest::addColumn<QStringList>("extra");

    QTest::newRow("all models, a range without rows")
        << QStringList { "--from", Bound("21:00:00"), "--to", Bound("22:00:00") };
    // modelC has records, only none between the bounds. Whether a model is known therefore does
    // not depend on the range asked, and the exit code is 0 instead of 3.
    QTest::newRow("a known model without rows in the range") << QStringList { "--model", "modelC" };
    QTest::newRow("an empty range") << QStringList { "--from", Bound("20:00:00") };
}

// Nothing found shows what the dialog shows then: every table, all empty.
void TestKestroReport::findingNothingIsNoError()
{
    QFETCH(QStringList, extra);

    QVERIFY(ReportSeed::SeedLine(dir->path()).isEmpty());
    const ReportProcess::Result report
        = ReportProcess::Run(Arguments(extra + QStringList { "--format", "json" }));
    QVERIFY(report.finished);
    QCOMPARE(report.errors, QString());
    QCOMPARE(report.exitCode, 0);
    QString error;
    // When nothing is found the titles carry an empty model name, even where --model named one.
    const auto layout = Layout(QString());
    const Tables tables = ReportProcess::JsonTables(report.output, HeadersOf(layout), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(tables.keys(), HeadersOf(layout).keys());
    // Empty means no rows at all. The station table gets its rows of zeros only when a model was
    // found, as in rollbackJournalFileIsRead.
    for (const Rows& rows : tables)
        QCOMPARE(rows, Rows());
}

// Python's csv module reads the same cells as the JSON holds, a model name
// with a comma and quotes included.
void TestKestroReport::csvReadsBackAsTheJson()
{
    QVERIFY(ReportSeed::SeedLine(dir->path()).isEmpty());
    // Commas and quotes sit in the model name, which also appears in the titles, and in the item
    // name, so CSV quoting is tested in title lines and in cells.
    QVERIFY(ReportSeed::Execute(StorePath(),
        { "INSERT INTO TBL_STATS VALUES('2025-06-01 09:10:00.000',6,1,5,'a,\"b\"',"
          "'[{\"camID\":0,\"camNGCount\":1,\"camOKCount\":5,\"camTotalCount\":6}]','')",
            "INSERT INTO TBL_ITEM VALUES('2025-06-01 09:10:00.000','a,\"b\"',"
            "'{\"0\":[{\"name\":\"划痕,\\\"深\\\"\",\"value\":1}]}')" })
                .isEmpty());
    const ReportProcess::Result csv = ReportProcess::Run(Arguments({ "--format", "csv" }));
    const ReportProcess::Result json = ReportProcess::Run(Arguments({ "--format", "json" }));
    QVERIFY(csv.finished && json.finished);
    QCOMPARE(csv.exitCode, 0);
    // The output opens with the UTF-8 byte order mark. It must not turn up in the first title when
    // the records are compared below.
    QVERIFY(csv.output.startsWith("\xEF\xBB\xBF"));

    const auto layout = Layout(QStringLiteral("a,\"b\""));
    QString error;
    const Tables tables = ReportProcess::JsonTables(json.output, HeadersOf(layout), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // One row for each of cameras 0 to 2, though the model has figures for camera 0 only.
    QCOMPARE(tables.value(layout.at(1).first).size(), 3);
    // One defect is all of the station's single NG, hence 100.0%, and 1 of its 6 pieces, hence
    // 16.7%. The leading number of an item row counts from 0.
    QCOMPARE(
        tables.value(layout.at(2).first), Rows({ { "0", "划痕,\"深\"", "1", "100.0%", "16.7%" } }));
    QJsonArray expected;
    for (const auto& table : layout) {
        // Tables are parted by a blank line, which Python's reader returns as an empty record;
        // none comes before the first table.
        if (!expected.isEmpty())
            expected.append(QJsonArray());
        expected.append(QJsonArray::fromStringList({ table.first }));
        expected.append(QJsonArray::fromStringList(table.second));
        for (const QStringList& row : tables.value(table.first))
            expected.append(QJsonArray::fromStringList(row));
    }

    const QString path = dir->filePath(QStringLiteral("report.csv"));
    QVERIFY(WriteFile(path, csv.output).isEmpty());
    QCOMPARE(PythonCsv::Records(path), expected);
}

void TestKestroReport::outWritesWhatWouldBePrinted_data()
{
    QTest::addColumn<QString>("format");
    // pdf is left out because it is refused without --out, so there would be no printed output to
    // compare with.
    for (const char* format : { "csv", "json", "table" })
        QTest::newRow(format) << format;
}

// --out puts in the file the very bytes standard output would get, and
// replaces a file that was there.
void TestKestroReport::outWritesWhatWouldBePrinted()
{
    QFETCH(QString, format);

    QVERIFY(ReportSeed::SeedLine(dir->path()).isEmpty());
    const QString out = dir->filePath(QStringLiteral("report.out"));
    // If the old file were overwritten from its start without being cut, a report shorter than
    // these 100000 bytes would be followed by a tail of x.
    QVERIFY(WriteFile(out, QByteArray(100000, 'x')).isEmpty());
    const ReportProcess::Result printed = ReportProcess::Run(Arguments({ "--format", format }));
    const ReportProcess::Result written
        = ReportProcess::Run(Arguments({ "--format", format, "--out", out }));
    QVERIFY(printed.finished && written.finished);
    QCOMPARE(written.errors, QString());
    QCOMPARE(written.exitCode, 0);
    QCOMPARE(written.output, QByteArray());
    // Guards the comparison below, which two empty outputs would also pass.
    QVERIFY(printed.output.contains("modelB"));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The bytes come from two separate runs, so this also requires output that does not vary from
    // run to run, for instance by a time of printing.
    QCOMPARE(file.readAll(), printed.output);
}

// Without --format the tables come as aligned text, cell for cell the JSON's.
void TestKestroReport::alignedTextIsTheDefault()
{
    QVERIFY(ReportSeed::SeedLine(dir->path()).isEmpty());
    const ReportProcess::Result text = ReportProcess::Run(Arguments({ "--model", "modelB" }));
    const ReportProcess::Result table
        = ReportProcess::Run(Arguments({ "--model", "modelB", "--format", "table" }));
    const ReportProcess::Result json
        = ReportProcess::Run(Arguments({ "--model", "modelB", "--format", "json" }));
    QVERIFY(text.finished && table.finished && json.finished);
    QCOMPARE(text.exitCode, 0);
    // The two runs agree byte for byte, so it is enough to parse one of them below.
    QCOMPARE(text.output, table.output);

    const auto layout = Layout(QStringLiteral("modelB"));
    QString error;
    Tables expected = ReportProcess::JsonTables(json.output, HeadersOf(layout), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // JsonTables returns data rows only, while the text has its header as the first row, so the
    // header is put in front before comparing.
    for (const auto& table : layout)
        expected[table.first].prepend(table.second);
    // Empty item tables print their header alone.
    const Tables printed = TextTables(QString::fromUtf8(text.output));
    QCOMPARE(printed.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(printed.value(it.key()), it.value());
    // The header and five station rows. A model with more stations than the default gets a longer
    // station table, while Layout still expects three item tables.
    QCOMPARE(expected.value(layout.at(1).first).size(), 1 + 5);
}

// A store that closed its file leaves no -wal: the report reads it without
// creating the -wal and -shm a shared read needs, and changes no byte.
void TestKestroReport::closedWalFileIsLeftAsItWas()
{
    QVERIFY(ReportSeed::SeedLine(dir->path()).isEmpty());
    QFile file(StorePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Byte 18 of an SQLite header is 2 for a file in WAL mode. Without this check the test could
    // pass on a rollback journal file and show nothing about WAL.
    QCOMPARE(int(file.read(20).at(18)), 2);
    file.close();
    const QMap<QString, QByteArray> before = Snapshot(dir->path());
    // The seeding has to have closed the file fully; a -wal or -shm still lying here would make
    // the later comparison meaningless.
    QCOMPARE(before.keys(), QStringList({ "KestroData.db" }));

    const ReportProcess::Result report
        = ReportProcess::Run(Arguments({ "--model", "modelA", "--format", "json" }));
    QVERIFY(report.finished);
    QCOMPARE(report.exitCode, 0);
    QString error;
    const auto layout = Layout(QStringLiteral("modelA"));
    const Tables tables = ReportProcess::JsonTables(report.output, HeadersOf(layout), &error);
    // The only record of modelA in the range gives the same start and end time, and 5 OK out of 5
    // gives 100.0%.
    QCOMPARE(tables.value(QStringLiteral("型号统计数据")),
        Rows({ { "modelA", "2025-06-01 10:00:00.000", "2025-06-01 10:00:00.000", "5", "100.0%", "5",
            "0" } }));
    QCOMPARE(Snapshot(dir->path()), before);
}

// A file never put in WAL mode, as older stores and other tools leave it,
// is read under SQLite's file locks, which need nothing beside it either.
void TestKestroReport::rollbackJournalFileIsRead()
{
    // A new SQLite database uses a rollback journal unless told otherwise, and no statement here
    // switches it to WAL.
    QVERIFY(ReportSeed::Execute(StorePath(),
        { "CREATE TABLE TBL_STATS(time VARCHAR(64) PRIMARY KEY,pageTotalCount INTEGER,"
          "pageNGCount INTEGER,pageOKCount INTEGER,prjName VARCHAR(128),camData TEXT,"
          "detectItem TEXT)",
            "CREATE TABLE TBL_ITEM(time VARCHAR(64) PRIMARY KEY,prjName VARCHAR(128),"
            "detectItem TEXT)",
            "INSERT INTO TBL_STATS VALUES('2025-06-01 09:00:00.000',3,1,2,'旧型号',"
            "'[{\"camID\":1,\"camNGCount\":1,\"camOKCount\":2,\"camTotalCount\":3}]','')",
            "INSERT INTO TBL_ITEM VALUES('2025-06-01 09:00:00.000','旧型号',"
            "'{\"1\":[{\"name\":\"划痕\",\"value\":1}]}')" })
                .isEmpty());
    const QMap<QString, QByteArray> before = Snapshot(dir->path());

    const ReportProcess::Result report = ReportProcess::Run(Arguments({ "--format", "json" }));
    QVERIFY(report.finished);
    QCOMPARE(report.exitCode, 0);
    const auto layout = Layout(QStringLiteral("旧型号"));
    QString error;
    const Tables tables = ReportProcess::JsonTables(report.output, HeadersOf(layout), &error);
    // Camera 1 has 2 OK of 3, so 66.7%. Cameras 0 and 2 have no record and get zeros; with a total
    // of 0 the rate is written "0%", without a decimal.
    QCOMPARE(tables.value(layout.at(1).first),
        Rows({ { "0", "0", "0%", "0", "0" }, { "1", "3", "66.7%", "2", "1" },
            { "2", "0", "0%", "0", "0" } }));
    // Items under key "1" belong to station 2, index 3 of the layout. One defect in 3 pieces gives
    // 33.3%.
    QCOMPARE(tables.value(layout.at(3).first), Rows({ { "0", "划痕", "1", "100.0%", "33.3%" } }));
    QCOMPARE(Snapshot(dir->path()), before);
}

// A store that writes the file while it is read without locks (here: opens
// it, writes a batch and checkpoints as it closes) makes the read start over.
void TestKestroReport::rereadsAFileAStoreChangedMeanwhile()
{
    QVERIFY(ReportSeed::SeedLine(dir->path()).isEmpty());
    int reads = 0;
    qint64 rows = 0;
    ReportFailure failure;
    const bool read
        = ReadOnlyStore(StorePath())
              .Read(
                  [&](QSqlDatabase& db, ReportFailure*) {
                      QSqlQuery query(db);
                      if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM TBL_STATS"))
                          || !query.next())
                          return false;
                      // Read may call this function more than once, so the result is assigned,
                      // never added up; what remains comes from the last pass.
                      rows = query.value(0).toLongLong();
                      // Only the first pass disturbs the file, after it has counted. The second
                      // finds it unchanged, so its result can stand.
                      if (++reads == 1)
                          HistorySeed::WriteBatch(dir->path(), ReportSeed::At("15:00:00.000"),
                              "modelE", { 1, 0, 1 }, {}, {});
                      return true;
                  },
                  &failure);
    QVERIFY2(read, qPrintable(failure.message));
    QCOMPARE(reads, 2);
    // The seven seeded records and the one written during the first pass. A result kept from the
    // first pass would be 7.
    QCOMPARE(rows, qint64(4 + 3 + 1));
}

void TestKestroReport::givesUpOnAFileThatKeepsChanging()
{
    QVERIFY(ReportSeed::SeedLine(dir->path()).isEmpty());
    int reads = 0;
    ReportFailure failure;
    const bool read = ReadOnlyStore(StorePath())
                          .Read(
                              [&](QSqlDatabase&, ReportFailure*) {
                                  ++reads;
                                  // Every pass writes, so no pass ends on the file it began with.
                                  // Adding the pass number gives each batch its own time, 15:00:01
                                  // and then 15:00:02, so none repeats an earlier one.
                                  HistorySeed::WriteBatch(dir->path(),
                                      ReportSeed::At("15:00:00.000").addSecs(reads), "modelE",
                                      { 1, 0, 1 }, {}, {});
                                  return true;
                              },
                              &failure);
    // The callback returned true each time, so the failure comes from Read itself, which must not
    // hand out figures from a file that changed under it.
    QVERIFY(!read);
    // The limit is exact: the callback runs Attempts times and is not called again before Read
    // reports the failure.
    QCOMPARE(reads, ReadOnlyStore::Attempts);
    QCOMPARE(failure.status, ReportFailure::Failed);
    QCOMPARE(failure.message,
        QStringLiteral("数据库文件%1在读取期间一再被改写，请稍后再试。").arg(StorePath()));
}

KESTRO_TEST_GUILESS_MAIN(TestKestroReport)
#include "tst_kestroreport.moc"
