#include "HistoryQuery.h"
#include "KestroDatas.h"
#include "MessageGuard.h"
#include "PlantAddress.h"
#include "PlantQuery.h"
#include "PlantReader.h"
#include "PlantSchema.h"
#include "PlantSeed.h"
#include "PlantServerProcess.h"
#include "StoreKeys.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using kestro::HistoryQuery;
using kestro::PlantAddress;
using kestro::PlantQuery;
using kestro::PlantReader;
namespace StoreKeys = kestro::StoreKeys;

namespace {

// The ranges in the data table and the other tests are written out for this day and the next, so a
// change here must be made there too.
const QDate Day(2025, 6, 1);

QString Bound(const char* text)
{
    return QString::fromLatin1(text);
}

// One line's answers, or several lines' added up as the plant's must be.
struct Answers {
    PlantQuery::ModelMap models;
    // Counts by station, then by item name.
    QMap<int, QMap<QString, qint64>> tallies;
    bool anyObject = false;
    // Keyed by hour, so the two sides can be compared key by key whatever order the points came
    // in.
    QMap<QString, HistoryTrendPoint> trend;

    // Adds one line's answers to the sum: counts are added, the first time is the earliest and the
    // last time the latest. A model with 30 pieces on one line and 50 on another comes out with
    // 80.
    void Add(const Answers& line)
    {
        for (const auto& model : line.models) {
            std::shared_ptr<HistoryProDatas>& sum = models[model->prjName];
            if (!sum) {
                // A copy, not the shared pointer itself; otherwise adding the next line would also
                // change the record of the line it came from.
                sum = std::make_shared<HistoryProDatas>(*model);
                continue;
            }
            sum->tmFirst = StoreKeys::Min(sum->tmFirst, model->tmFirst);
            sum->tmLast = StoreKeys::Max(sum->tmLast, model->tmLast);
            sum->pageTotalCount += model->pageTotalCount;
            sum->pageNGCount += model->pageNGCount;
            sum->pageOKCount += model->pageOKCount;
            for (auto cam = model->camTotals.cbegin(); cam != model->camTotals.cend(); ++cam) {
                HistoryCamTotals& total = sum->camTotals[cam.key()];
                total.total += cam->total;
                total.ng += cam->ng;
                total.ok += cam->ok;
            }
        }
        for (auto station = line.tallies.cbegin(); station != line.tallies.cend(); ++station) {
            for (auto item = station->cbegin(); item != station->cend(); ++item)
                tallies[station.key()][item.key()] += *item;
        }
        anyObject = anyObject || line.anyObject;
        for (const HistoryTrendPoint& point : line.trend) {
            HistoryTrendPoint& sum = trend[point.hour];
            // An entry just made by the lookup has no hour yet, so it is set each time.
            sum.hour = point.hour;
            sum.total += point.total;
            sum.ng += point.ng;
            sum.ok += point.ok;
        }
    }
};

// A station the texts name with no item adds nothing either way.
QMap<int, QMap<QString, qint64>> Named(QMap<int, QMap<QString, qint64>> tallies)
{
    // The loop header has no step of its own, because erase already returns the entry after the
    // removed one. Stations {0: none, 1: {x: 2}} become {1: {x: 2}}. Both sides pass through here,
    // so a station listed without items on one side alone makes no difference.
    for (auto it = tallies.begin(); it != tallies.end();)
        it = it->isEmpty() ? tallies.erase(it) : std::next(it);
    return tallies;
}

// Returns an empty text when both maps agree, otherwise a description of the first difference
// found.
QString Differences(const PlantQuery::ModelMap& shown, const PlantQuery::ModelMap& expected)
{
    // Equal keys are also what makes the lookup in the loop below find a record for each expected
    // model, so this check must stay ahead of it.
    if (shown.keys() != expected.keys())
        return QStringLiteral("models %1, expected %2")
            .arg(shown.keys().join(QLatin1Char(',')), expected.keys().join(QLatin1Char(',')));
    for (const auto& want : expected) {
        const HistoryProDatas& got = *shown.value(want->prjName);
        const bool same = got.tmFirst == want->tmFirst && got.tmLast == want->tmLast
            && got.pageTotalCount == want->pageTotalCount && got.pageNGCount == want->pageNGCount
            && got.pageOKCount == want->pageOKCount && got.camTotals == want->camTotals
            && got.tmStart == want->tmStart && got.tmEnd == want->tmEnd;
        // Camera totals and the start and end of the range are compared but not printed. If the
        // message shows equal figures on both sides, the difference lies there.
        if (!same)
            return QStringLiteral("model '%1': %2 %3 %4/%5/%6, expected %7 %8 %9/%10/%11")
                .arg(want->prjName, got.tmFirst, got.tmLast)
                .arg(got.pageTotalCount)
                .arg(got.pageNGCount)
                .arg(got.pageOKCount)
                .arg(want->tmFirst, want->tmLast)
                .arg(want->pageTotalCount)
                .arg(want->pageNGCount)
                .arg(want->pageOKCount);
    }
    return QString();
}

} // namespace

// Plant answers are the lines' own answers added up, for any range, model
// and line filter; the reader reports a server it cannot use.
class TestPlantQuery : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void equalsTheLinesOwnAnswers_data();
    void equalsTheLinesOwnAnswers();
    void linesWorstFirst();
    void listsTheLines();
    void refusesBadBounds();
    void readerAnswersOnItsOwnThread();
    void readerReportsWhatItCannotUse_data();
    void readerReportsWhatItCannotUse();
    void facadeWithoutServerMakesNoReader();

private:
    Answers LineAnswers(const QString& line, const PlantQuery::Filter& filter);
    Answers PlantAnswers(
        const PlantQuery::Filter& filter, std::shared_ptr<HistoryPlantLines>* lines);

    PlantServerProcess server;
    QTemporaryDir files;
    PlantSeed seed;
    std::unique_ptr<QSqlDatabase> plant;
};

// Sets up both sides of the comparison from one seed, the server's tables and a file per line
// named after it, so any difference in the answers comes from the queries or the writing and not
// from the data.
void TestPlantQuery::initTestCase()
{
    MessageGuard::install();
    QVERIFY2(PlantServerProcess::Available(), "postgresql-15 and libqt5sql5-psql are needed");
    QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
    server.SetPasswordFileEnv();
    // The connection has a name of its own, because the line files are opened under the lines'
    // names.
    plant = std::make_unique<QSqlDatabase>(
        QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("plant")));
    PlantAddress::Parse(server.Uri()).ApplyTo(*plant);
    QVERIFY2(plant->open(), qPrintable(plant->lastError().text()));
    seed = PlantSeed::ThreeLines(Day);
    const QString error = seed.WriteServer(*plant);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (const QString& line : seed.Lines()) {
        const QString written = seed.WriteLineFile(line, files.filePath(line + ".db"));
        QVERIFY2(written.isEmpty(), qPrintable(written));
    }
}

void TestPlantQuery::cleanupTestCase()
{
    // The handle must go before its connection is removed, as Qt warns about a connection that is
    // still in use. The lines' connections were opened by LineAnswers and stay open until here.
    plant.reset();
    QSqlDatabase::removeDatabase(QStringLiteral("plant"));
    for (const QString& line : seed.Lines())
        QSqlDatabase::removeDatabase(line);
}

// What the line's own store answers, read from every row of its file.
Answers TestPlantQuery::LineAnswers(const QString& line, const PlantQuery::Filter& filter)
{
    Answers answers;
    QSqlDatabase db = QSqlDatabase::contains(line)
        ? QSqlDatabase::database(line)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), line);
    db.setDatabaseName(files.filePath(line + ".db"));
    if (!db.isOpen() && !db.open())
        return answers;
    HistoryQuery query(db, HistoryQuery::Source::RowsOnly, nullptr);
    query.Models(filter.range, &answers.models);
    if (!filter.range.model.isEmpty()) {
        std::shared_ptr<HistoryProItems> items;
        if (query.Items(filter.range, &items)) {
            answers.tallies = Named(items->tallies);
            answers.anyObject = items->anyObject;
        }
    }
    std::shared_ptr<HistoryProTrend> trend;
    if (query.Trend(filter.range, &trend)) {
        for (const HistoryTrendPoint& point : trend->points)
            answers.trend.insert(point.hour, point);
    }
    return answers;
}

Answers TestPlantQuery::PlantAnswers(
    const PlantQuery::Filter& filter, std::shared_ptr<HistoryPlantLines>* lines)
{
    Answers answers;
    PlantQuery query(*plant);
    if (!query.Models(filter, &answers.models, lines))
        qWarning("plant models: %s", qPrintable(query.ErrorText()));
    if (!filter.range.model.isEmpty()) {
        std::shared_ptr<HistoryProItems> items;
        if (!query.Items(filter, &items))
            qWarning("plant items: %s", qPrintable(query.ErrorText()));
        answers.tallies = Named(items->tallies);
        answers.anyObject = items->anyObject;
    }
    std::shared_ptr<HistoryProTrend> trend;
    if (!query.Trend(filter, &trend))
        qWarning("plant trend: %s", qPrintable(query.ErrorText()));
    for (const HistoryTrendPoint& point : trend->points)
        answers.trend.insert(point.hour, point);
    return answers;
}

// Crosses 8 ranges with 5 models and 3 line choices, which gives 120 rows. An empty model or line
// means no filter. Ranges that start or end inside an hour matter because part of that hour's
// batches must be left out, and a range that starts after its end must give the same answer on
// both sides.
void TestPlantQuery::equalsTheLinesOwnAnswers_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("prj");
    QTest::addColumn<QString>("line");
    const struct {
        const char* name;
        const char* start;
        const char* end;
    } ranges[] = {
        { "whole day and past midnight", "2025-06-01 00:00:00", "2025-06-02 23:59:59" },
        { "both edges inside hours", "2025-06-01 09:17:31", "2025-06-01 15:42:05" },
        { "within one hour", "2025-06-01 10:05:00", "2025-06-01 10:40:00" },
        { "on whole hours", "2025-06-01 08:00:00", "2025-06-01 20:00:00" },
        { "across midnight", "2025-06-01 22:31:00", "2025-06-02 00:47:10" },
        { "one second", "2025-06-01 12:00:00", "2025-06-01 12:00:01" },
        { "start after end", "2025-06-01 15:00:00", "2025-06-01 09:00:00" },
        { "no rows", "2025-05-01 00:00:00", "2025-05-02 00:00:00" },
    };
    const char* models[] = { "", "modelA", "modelB", "modelC", "unknown" };
    for (const auto& range : ranges) {
        for (const char* model : models) {
            for (const char* line : { "", "L2", "L3" })
                QTest::addRow("%s, model '%s', line '%s'", range.name, model, line)
                    << Bound(range.start) << Bound(range.end) << QString::fromLatin1(model)
                    << QString::fromLatin1(line);
        }
    }
}

void TestPlantQuery::equalsTheLinesOwnAnswers()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, prj);
    QFETCH(QString, line);
    const PlantQuery::Filter filter { start, end, prj, line };
    Answers expected;
    // The line filter is applied by choosing which files to ask, since LineAnswers does not look
    // at filter.line.
    for (const QString& name : seed.Lines()) {
        if (line.isEmpty() || line == name)
            expected.Add(LineAnswers(name, filter));
    }
    std::shared_ptr<HistoryPlantLines> lines;
    const Answers shown = PlantAnswers(filter, &lines);

    const QString models = Differences(shown.models, expected.models);
    QVERIFY2(models.isEmpty(), qPrintable(models));
    QCOMPARE(shown.tallies, expected.tallies);
    QCOMPARE(shown.anyObject, expected.anyObject);
    // The hours must agree first: the loop below goes through the expected ones, so it would not
    // notice an extra hour on the server's side.
    QCOMPARE(shown.trend.keys(), expected.trend.keys());
    for (const HistoryTrendPoint& point : expected.trend) {
        const HistoryTrendPoint& got = shown.trend[point.hour];
        QVERIFY2(got.total == point.total && got.ng == point.ng && got.ok == point.ok,
            qPrintable(point.hour));
    }
    QVERIFY(lines);
    // The same pieces are counted in two ways, by line on the server and by model in the files, so
    // the two totals must be equal under any filter.
    qint64 linesTotal = 0;
    for (const PlantLineTotals& row : lines->lines) {
        QVERIFY(line.isEmpty() || row.line == line);
        linesTotal += row.total;
    }
    qint64 modelsTotal = 0;
    for (const auto& model : expected.models)
        modelsTotal += model->pageTotalCount;
    QCOMPARE(linesTotal, modelsTotal);
}

// Each line's total over the range, the worst OK rate first.
void TestPlantQuery::linesWorstFirst()
{
    // The totals below take in all seeded batches without looking at their times, so this range
    // has to cover the whole seed.
    const PlantQuery::Filter filter { "2025-06-01 00:00:00", "2025-06-02 23:59:59", "", "" };
    QMap<QString, qint64> totals;
    QMap<QString, qint64> oks;
    for (const PlantSeed::Batch& batch : seed.Batches()) {
        totals[batch.line] += batch.total;
        oks[batch.line] += batch.ok;
    }
    std::shared_ptr<HistoryPlantLines> lines;
    PlantAnswers(filter, &lines);
    QVERIFY(lines);
    QStringList order;
    for (const PlantLineTotals& row : lines->lines) {
        order << row.line;
        QCOMPARE(row.total, totals.value(row.line));
        QCOMPARE(row.ok, oks.value(row.line));
        QCOMPARE(row.ng + row.ok, row.total);
    }
    // The order follows from the OK counts in the seed and has to be worked out again if the seed
    // changes.
    QCOMPARE(order, QStringList({ "L2", "L3", "L1" }));
}

void TestPlantQuery::listsTheLines()
{
    PlantQuery query(*plant);
    QStringList lines;
    QVERIFY2(query.Lines(&lines), qPrintable(query.ErrorText()));
    QCOMPARE(lines, QStringList({ "L1", "L2", "L3" }));
}

// Bounds are outside input: only the dialog's form is read.
void TestPlantQuery::refusesBadBounds()
{
    PlantQuery query(*plant);
    PlantQuery::ModelMap models;
    std::shared_ptr<HistoryPlantLines> lines;
    // A bound that is not a plain time is refused with an error and gives no answer.
    QVERIFY(!query.Models(
        { "2025-06-01'; DROP SCHEMA kestro CASCADE; --", "2025-06-02 00:00:00", "", "" }, &models,
        &lines));
    QVERIFY(query.ErrorText().contains(QStringLiteral("时间格式错误")));
    // A model name, unlike a bound, may be any text. Quotes in it are compared as they stand, so
    // the query succeeds and finds no model of that name.
    QVERIFY(query.Models(
        { "2025-06-01 00:00:00", "2025-06-02 00:00:00", "x' OR '1'='1", "" }, &models, &lines));
    QVERIFY(models.isEmpty());
}

void TestPlantQuery::readerAnswersOnItsOwnThread()
{
    KestroDatas store(files.path());
    store.SetPlantServer(server.Uri(), QStringLiteral("L1"));
    QVERIFY(store.HasPlantServer());
    QCOMPARE(store.PlantLine(), QStringLiteral("L1"));
    HistorySource* plantHistory = store.PlantHistory();
    QSignalSpy found(plantHistory, &HistorySource::Signal_FindResult);
    QSignalSpy lines(plantHistory, &HistorySource::Signal_FindLinesResult);
    plantHistory->FindLines();
    plantHistory->FindData(
        "2025-06-01 00:00:00", "2025-06-02 23:59:59", QStringLiteral("modelB"), QString());
    // Answered on the GUI thread, the result would be here before the call returned.
    QCOMPARE(found.count(), 0);
    QVERIFY(found.wait(60000));
    QCOMPARE(lines.count(), 1);
    QCOMPARE(lines.first().first().toStringList(), QStringList({ "L1", "L2", "L3" }));
    const auto models = found.first().first().value<PlantQuery::ModelMap>();
    QCOMPARE(models.keys(), QStringList({ "modelB" }));
    const auto record = found.first().at(1).value<std::shared_ptr<HistoryPlantLines>>();
    QCOMPARE(record->lines.size(), 2);
}

void TestPlantQuery::readerReportsWhatItCannotUse_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("other schema version") << "version"
                                          << "服务器数据版本为 7";
    QTest::newRow("wrong password") << "password"
                                    << "password authentication failed";
    QTest::newRow("no server listening") << "stopped"
                                         << "";
    QTest::newRow("malformed address") << "address"
                                       << "服务器地址无效";
}

void TestPlantQuery::readerReportsWhatItCannotUse()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QString uri = server.Uri();
    PlantServerProcess other;
    if (fault == QLatin1String("version"))
        QVERIFY(server.Exec({ "UPDATE kestro.schema_info SET version = 7" }));
    if (fault == QLatin1String("password")) {
        QVERIFY2(server.AddRole("reader_pw", "right", true), qPrintable(server.ErrorText()));
        server.ForgetPassword("reader_pw", "wrong");
        uri = server.Uri("reader_pw");
    }
    if (fault == QLatin1String("stopped")) {
        QVERIFY2(other.Start(), qPrintable(other.ErrorText()));
        uri = other.Uri();
        QVERIFY(other.Stop());
    }
    if (fault == QLatin1String("address"))
        uri = QStringLiteral("host='unclosed");
    PlantReader reader(uri);
    QSignalSpy failed(&reader, &HistorySource::Signal_FindError);
    QSignalSpy found(&reader, &HistorySource::Signal_FindResult);
    MessageGuard::expect(QtWarningMsg, QRegularExpression(QStringLiteral("^全厂服务器查询失败")));
    reader.FindData("2025-06-01 00:00:00", "2025-06-02 00:00:00", "", "");
    if (fault == QLatin1String("version"))
        QVERIFY(server.Exec({ "UPDATE kestro.schema_info SET version = 1" }));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(found.count(), 0);
    const QString message = failed.first().first().toString();
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY2(!message.contains(QLatin1String("wrong")), qPrintable(message));
}

// HasPlantServer follows the address in both directions: it turns true once an address is set and
// false again when the address is taken away, on the same store.
void TestPlantQuery::facadeWithoutServerMakesNoReader()
{
    KestroDatas store(files.path());
    QVERIFY(!store.HasPlantServer());
    store.SetPlantServer(server.Uri(), "L1");
    QVERIFY(store.HasPlantServer());
    QCOMPARE(store.PlantServer(), server.Uri());
    store.SetPlantServer(QString(), "L1");
    QVERIFY(!store.HasPlantServer());
}

KESTRO_TEST_GUILESS_MAIN(TestPlantQuery)
#include "tst_plantquery.moc"
