#include "AnswerText.h"
#include "HistoryFileGenerator.h"
#include "KestroDatasWork.h"
#include "MessageGuard.h"
#include "StoreTestDatabase.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using kestro::HistoryFileGenerator;

// Retention on generated history files: rows older than the kept days go,
// whole hours only, and every total, trend point and item tally they made is
// still answered from the hourly sums kept of them.
class tst_Retention : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void monthKeepsEveryAnswer();
    void edgeHoursCountedWhole();
    void keepingEverythingPrunesNothing_data();
    void keepingEverythingPrunesNothing();
    void outsideChangesLeavePrunedHours_data();
    void outsideChangesLeavePrunedHours();
    void freedPagesAreReused();
    void clearRemovesKeptSums();
    void unshippedRowsStay();
    void clearAuditCountsKeptSums();

private:
    // The bounds are text in Bound's format and go to the worker's slots unchanged; prj stays null
    // where a test names no model.
    struct Range {
        QString start;
        QString end;
        QString prj;
    };
    // A store on dir's file at the clock's time.
    std::unique_ptr<KestroDatasWork> MakeWorker(const QString& dir);
    // Runs the sums' upkeep and the pruning until nothing is left.
    static void Settle(KestroDatasWork& worker);
    // Everything a find, its item requests and the trend answer, as text.
    static QString Answer(KestroDatasWork& worker, const Range& range);
    // Empty unless the find gave exactly one result, so a missing answer shows up as missing
    // models.
    static QMap<QString, std::shared_ptr<HistoryProDatas>> Models(
        KestroDatasWork& worker, const Range& range);
    // The first column of the first row, or -1 when there is no row, so that no answer is told
    // apart from a count of zero.
    static qint64 Count(const QString& dir, const QString& sql);
    // The kept sums, row for row.
    static QString Kept(const QString& dir);
    static QString Bound(const QDateTime& time);
    // A 3-day file whose first two days are pruned with one kept day.
    void PruneShortFile(QTemporaryDir& dir, std::unique_ptr<KestroDatasWork>* worker);

    // Read by the worker's clock at each call, so it is set before MakeWorker and may be moved
    // while the worker runs.
    QDateTime now;
};

namespace {

// Ten minutes, as an upper limit only: the wait ends as soon as the signal arrives.
constexpr int SettleMs = 600000;
// This text sorts in time order, like the stored times it is compared with in the queries.
const QString BoundFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// Pruning must not change this text, so the first and last times and the page counts are in it.
// The pruned hours and the whole edge hours are not added, since they do differ once rows are
// gone.
QString Dump(const HistoryProDatas& model)
{
    QString text = QStringLiteral("%1 %2..%3 %4/%5/%6")
                       .arg(model.prjName, model.tmFirst, model.tmLast)
                       .arg(model.pageTotalCount)
                       .arg(model.pageNGCount)
                       .arg(model.pageOKCount);
    return text + AnswerText::Cams(model) + QLatin1Char('\n');
}

// One entry for each item of each station, so a tally moved to another station changes the text
// even when the sum stays equal.
QString Dump(const HistoryProItems& items)
{
    QString text = QStringLiteral(" items %1 any=%2").arg(items.prjName).arg(items.anyObject);
    for (auto station = items.tallies.cbegin(); station != items.tallies.cend(); ++station) {
        for (auto item = station->cbegin(); item != station->cend(); ++item)
            text += QStringLiteral(" %1:%2=%3").arg(station.key()).arg(item.key()).arg(*item);
    }
    return text + QLatin1Char('\n');
}

QString Dump(const HistoryProTrend& trend)
{
    return QStringLiteral(" trend %1").arg(trend.prjName) + AnswerText::Points(trend)
        + QLatin1Char('\n');
}

} // namespace

void tst_Retention::initTestCase()
{
    MessageGuard::install();
    // A signal spy stores each argument as a QVariant, which needs these types known as metatypes
    // under the names the signals use for them.
    qRegisterMetaType<QMap<QString, std::shared_ptr<HistoryProDatas>>>(
        "QMap<QString,std::shared_ptr<HistoryProDatas> >");
    qRegisterMetaType<std::shared_ptr<HistoryProItems>>("std::shared_ptr<HistoryProItems>");
    qRegisterMetaType<std::shared_ptr<HistoryProTrend>>("std::shared_ptr<HistoryProTrend>");
    qRegisterMetaType<ClearAuditEntries>("ClearAuditEntries");
}

std::unique_ptr<KestroDatasWork> tst_Retention::MakeWorker(const QString& dir)
{
    // The clock goes in before Start, so that the store's first work already sees the test's time.
    // The lambda captures this, not a copy of now, so later changes of now reach the running
    // store.
    auto worker = std::make_unique<KestroDatasWork>(dir);
    worker->SetClock([this] { return now; });
    worker->Start();
    return worker;
}

void tst_Retention::Settle(KestroDatasWork& worker)
{
    // The spy has to exist before the request, since the signal may come inside the call. The
    // count is then already 1, and waiting for another signal would only run into the timeout.
    QSignalSpy idle(&worker, &KestroDatasWork::Signal_SumsIdle);
    worker.ReportSumsIdle();
    QVERIFY(idle.count() == 1 || idle.wait(SettleMs));
}

QMap<QString, std::shared_ptr<HistoryProDatas>> tst_Retention::Models(
    KestroDatasWork& worker, const Range& range)
{
    // The slot is called directly and its result read right after, with no event loop in between,
    // so the find has to answer within the call. at(0).at(0) is the first argument of the first
    // signal.
    QSignalSpy found(&worker, &KestroDatasWork::Signal_FindResult);
    worker.Slot_FindData(range.start, range.end, range.prj);
    if (found.count() != 1)
        return {};
    return found.at(0).at(0).value<QMap<QString, std::shared_ptr<HistoryProDatas>>>();
}

QString tst_Retention::Answer(KestroDatasWork& worker, const Range& range)
{
    QString text;
    const auto models = Models(worker, range);
    // Item tallies are requested for each model found, by its own name, so the text covers them
    // all even when the range names none. A missing item answer leaves its line out, which a later
    // comparison then shows.
    for (const std::shared_ptr<HistoryProDatas>& model : models) {
        text += Dump(*model);
        QSignalSpy items(&worker, &KestroDatasWork::Signal_FindItemResult);
        worker.Slot_FindItemData(range.start, range.end, model->prjName);
        if (items.count() == 1)
            text += Dump(*items.at(0).at(0).value<std::shared_ptr<HistoryProItems>>());
    }
    // The trend is asked for once, with the range's own prj, and not model by model.
    QSignalSpy trend(&worker, &KestroDatasWork::Signal_FindTrendResult);
    worker.Slot_FindTrendData(range.start, range.end, range.prj);
    if (trend.count() == 1)
        text += Dump(*trend.at(0).at(0).value<std::shared_ptr<HistoryProTrend>>());
    return text;
}

qint64 tst_Retention::Count(const QString& dir, const QString& sql)
{
    StoreTestDatabase db(StoreTestDatabase::InFolder(dir), StoreTestDatabase::Mode::ReadOnly);
    const QVector<QVariantList> rows = db.Rows(sql);
    return rows.isEmpty() ? -1 : rows.first().first().toLongLong();
}

QString tst_Retention::Kept(const QString& dir)
{
    // All columns of the three kept tables go in, one line for each row, so a lost, added or
    // altered row changes the text. It is empty only when all three tables are.
    StoreTestDatabase db(StoreTestDatabase::InFolder(dir), StoreTestDatabase::Mode::ReadOnly);
    QString text;
    for (const char* table :
        { "KESTRO_SUM_KEPT_STATS", "KESTRO_SUM_KEPT_CAM", "KESTRO_SUM_KEPT_ITEMROWS" }) {
        for (const QVariantList& row : db.Rows(QStringLiteral("SELECT * FROM %1").arg(table))) {
            for (const QVariant& value : row)
                text += value.toString() + QLatin1Char(' ');
            text += QLatin1Char('\n');
        }
    }
    return text;
}

QString tst_Retention::Bound(const QDateTime& time)
{
    return time.toString(BoundFormat);
}

// QCOMPARE leaves a failed function with a bare return, so this one is void and hands the worker
// back through the pointer. The clock stands at 00:30 after the third day. One day earlier is
// 00:30 of the third day, whose hour 00 is not whole, so pruning stops at the start of that day.
void tst_Retention::PruneShortFile(QTemporaryDir& dir, std::unique_ptr<KestroDatasWork>* worker)
{
    const HistoryFileGenerator generator(3, 5);
    QCOMPARE(generator.Write(dir.path()), QString());
    now = generator.End().addSecs(30 * 60);
    *worker = MakeWorker(dir.path());
    // The first pass brings the sums up to date while the rows are still there; the second does
    // the pruning that the new setting asks for.
    Settle(**worker);
    (*worker)->Slot_SetKeepDays(1);
    Settle(**worker);
}

void tst_Retention::monthKeepsEveryAnswer()
{
    QTemporaryDir dir;
    const HistoryFileGenerator generator(30, 1);
    QCOMPARE(generator.Write(dir.path()), QString());
    // 02:30 seven days before the clock: hour 02 of that day is not whole yet.
    now = generator.End().addSecs(150 * 60);
    const QString cutoff
        = QStringLiteral("%1 02").arg(generator.End().addDays(-7).date().toString(Qt::ISODate));
    const QDateTime first(HistoryFileGenerator::FirstDay(), QTime(0, 0));
    // The ranges are the whole file, the same for one model, days that are pruned entirely, days
    // on both sides of the cutoff and, last, kept days only. Later checks pick the first and the
    // last by position.
    const QVector<Range> ranges {
        { Bound(first), Bound(generator.End()), QString() },
        { Bound(first), Bound(generator.End()), QStringLiteral("KX-200") },
        { Bound(first), Bound(first.addDays(10)), QString() },
        { Bound(first.addDays(19)), Bound(generator.End()), QStringLiteral("KX-300") },
        { cutoff + QStringLiteral(":00:00"), Bound(generator.End()), QString() },
    };
    // These answers are taken while each row is still in the file, and the pruned store has to
    // repeat them.
    std::unique_ptr<KestroDatasWork> worker = MakeWorker(dir.path());
    Settle(*worker);
    QStringList before;
    for (const Range& range : ranges)
        before << Answer(*worker, range);
    // The cutoff stops at the hour, for example 2024-01-24 02, and is compared as text: a time of
    // 01:59:59 sorts before it, while 02:00:00 begins with the same characters, is longer and
    // sorts after it.
    const QString keptRows = QStringLiteral("SELECT count(*) FROM %1 WHERE time>='%2'");
    const qint64 statsKept = Count(dir.path(), keptRows.arg("TBL_STATS", cutoff));
    const qint64 itemsKept = Count(dir.path(), keptRows.arg("TBL_ITEM", cutoff));
    // A floor for the kept rows, so that the later equality cannot hold merely because there was
    // nothing to keep.
    QVERIFY(statsKept > 6 * 21600);

    worker->Slot_SetKeepDays(7);
    Settle(*worker);

    // Every whole hour before the cutoff went, and not one row after it.
    for (const char* table : { "TBL_STATS", "TBL_ITEM" })
        QCOMPARE(Count(dir.path(),
                     QStringLiteral("SELECT count(*) FROM %1 WHERE time<'%2'").arg(table, cutoff)),
            0);
    QCOMPARE(Count(dir.path(), keptRows.arg("TBL_STATS", cutoff)), statsKept);
    QCOMPARE(Count(dir.path(), keptRows.arg("TBL_ITEM", cutoff)), itemsKept);
    for (int i = 0; i < ranges.size(); ++i)
        QCOMPARE(Answer(*worker, ranges.at(i)), before.at(i));

    // The month says which hours came from kept sums; the kept days none.
    const auto month = Models(*worker, ranges.first());
    QVERIFY(!month.isEmpty());
    QString firstHour;
    QString lastHour;
    for (const std::shared_ptr<HistoryProDatas>& model : month) {
        // The month begins and ends on full hours, so the range cuts no hour in two.
        QVERIFY(model->wholeEdgeHours.isEmpty());
        // An empty text sorts before any hour, so qMin would never leave it; the first value is
        // therefore taken as it is. qMax needs no such case.
        firstHour = firstHour.isEmpty() ? model->prunedFirstHour
                                        : qMin(firstHour, model->prunedFirstHour);
        lastHour = qMax(lastHour, model->prunedLastHour);
    }
    QCOMPARE(firstHour, QStringLiteral("2024-01-01 00"));
    // Seven days before the clock it is 02:30, so hour 01 is the last whole hour to go.
    QCOMPARE(lastHour,
        QStringLiteral("%1 01").arg(generator.End().addDays(-7).date().toString(Qt::ISODate)));
    for (const std::shared_ptr<HistoryProDatas>& model : Models(*worker, ranges.last()))
        QCOMPARE(model->prunedFirstHour, QString());
}

void tst_Retention::edgeHoursCountedWhole()
{
    QTemporaryDir dir;
    const HistoryFileGenerator generator(3, 5);
    QCOMPARE(generator.Write(dir.path()), QString());
    now = generator.End().addSecs(30 * 60);
    std::unique_ptr<KestroDatasWork> worker = MakeWorker(dir.path());
    Settle(*worker);
    const QDateTime day(HistoryFileGenerator::FirstDay(), QTime(0, 0));
    // Hours 10 to 12 whole, before any row is pruned.
    const QString whole = Answer(
        *worker, { Bound(day.addSecs(10 * 3600)), Bound(day.addSecs(13 * 3600)), QString() });
    // 10:30 to 12:15 cuts hours 10 and 12, while hour 11 lies inside. With the rows present only
    // the matching parts count. Once they are pruned, a cut hour can only be counted whole, and
    // the answer must equal the one for 10:00 to 13:00.
    const Range edges { Bound(day.addSecs(10 * 3600 + 1800)), Bound(day.addSecs(12 * 3600 + 900)),
        QString() };
    QVERIFY(Answer(*worker, edges) != whole);

    worker->Slot_SetKeepDays(1);
    Settle(*worker);
    QCOMPARE(Count(dir.path(),
                 QStringLiteral("SELECT count(*) FROM TBL_STATS WHERE time<'%1'")
                     .arg(Bound(day.addDays(2)))),
        0);
    QCOMPARE(Answer(*worker, edges), whole);
    QStringList edgeHours;
    // Several models may report the same hour, so each hour is taken once. Sorting the date and
    // hour as text puts them in time order.
    for (const std::shared_ptr<HistoryProDatas>& model : Models(*worker, edges)) {
        for (const QString& hour : model->wholeEdgeHours) {
            if (!edgeHours.contains(hour))
                edgeHours << hour;
        }
    }
    edgeHours.sort();
    const QString date = day.date().toString(Qt::ISODate);
    QCOMPARE(edgeHours, QStringList({ date + " 10", date + " 12" }));
}

// While the plant server is away the file holds the only copy of its rows:
// none is pruned until they ship, or shipping is turned off.
void tst_Retention::unshippedRowsStay()
{
    QTemporaryDir dir;
    const HistoryFileGenerator generator(3, 2);
    QCOMPARE(generator.Write(dir.path()), QString());
    const qint64 rows = Count(dir.path(), "SELECT count(*) FROM TBL_STATS");
    // Thirty days on, the whole file is far older than the one kept day, so age alone would let
    // every row go.
    now = generator.End().addDays(30);
    std::unique_ptr<KestroDatasWork> worker = MakeWorker(dir.path());
    MessageGuard::expect(QtWarningMsg, QRegularExpression(QStringLiteral("^服务器连接失败")));
    // Port 1 on loopback refuses at once: a server that is away.
    worker->SetPlantServer(QStringLiteral("host=127.0.0.1 port=1 dbname=kestro connect_timeout=1"),
        QStringLiteral("L1"));
    worker->Slot_SetKeepDays(1);
    Settle(*worker);
    // The number was counted in TBL_STATS and serves for TBL_ITEM as well, as the generated file
    // has as many item rows as stats rows.
    QCOMPARE(Count(dir.path(), "SELECT count(*) FROM TBL_STATS"), rows);
    QCOMPARE(Count(dir.path(), "SELECT count(*) FROM TBL_ITEM"), rows);
    // Held hours go at the next pass, which the next hour starts.
    worker->SetPlantServer(QString(), QString());
    now = now.addSecs(3600);
    Settle(*worker);
    QCOMPARE(Count(dir.path(), "SELECT count(*) FROM TBL_STATS"), 0);
    QCOMPARE(Count(dir.path(), "SELECT count(*) FROM TBL_ITEM"), 0);
}

void tst_Retention::keepingEverythingPrunesNothing_data()
{
    QTest::addColumn<QVector<int>>("settings");
    // With an empty list Slot_SetKeepDays is not called at all, so this is the store as it starts.
    // The last case sets one day and takes it back before Settle waits for a pass.
    QTest::newRow("absent") << QVector<int>();
    QTest::newRow("zero") << QVector<int> { 0 };
    QTest::newRow("set back to zero before a step") << QVector<int> { 1, 0 };
}

void tst_Retention::keepingEverythingPrunesNothing()
{
    QFETCH(QVector<int>, settings);
    QTemporaryDir dir;
    const HistoryFileGenerator generator(3, 2);
    QCOMPARE(generator.Write(dir.path()), QString());
    const qint64 rows = Count(dir.path(), "SELECT count(*) FROM TBL_STATS");
    now = generator.End().addDays(30);
    std::unique_ptr<KestroDatasWork> worker = MakeWorker(dir.path());
    for (int days : settings)
        worker->Slot_SetKeepDays(days);
    Settle(*worker);
    QCOMPARE(Count(dir.path(), "SELECT count(*) FROM TBL_STATS"), rows);
    QCOMPARE(Count(dir.path(), "SELECT count(*) FROM TBL_ITEM"), rows);
    // An hour that was not pruned must leave nothing in the kept sums.
    QCOMPARE(Count(dir.path(), "SELECT count(*) FROM KESTRO_SUM_KEPT_STATS"), 0);
}

void tst_Retention::outsideChangesLeavePrunedHours_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("restart");
    // The pieces that the statements add to the totals; zero means that the answers must stay
    // exactly as they were.
    QTest::addColumn<qint64>("added");
    // Pages written, rows as they were: the store verifies every hour again.
    QTest::newRow("count changed and put back") << QStringList { "BEGIN",
        "UPDATE TBL_STATS SET pageTotalCount=pageTotalCount+1 WHERE rowid=(SELECT max(rowid) FROM "
        "TBL_STATS)",
        "UPDATE TBL_STATS SET pageTotalCount=pageTotalCount-1 WHERE rowid=(SELECT max(rowid) FROM "
        "TBL_STATS)",
        "COMMIT" } << false << qint64(0);
    // Live sums can be built again from rows, but a pruned hour has no rows left, so its share has
    // to come from the kept tables.
    QTest::newRow("a table of the live sums dropped")
        << QStringList { "DROP TABLE KESTRO_SUM_CAM" } << false << qint64(0);
    QTest::newRow("live sums of another version")
        << QStringList { "UPDATE KESTRO_SUM_STATE SET value=value+1 WHERE name='@schema'" } << true
        << qint64(0);
    // Another program puts a row into a pruned hour: it adds to the kept sums.
    QTest::newRow("row put into a pruned hour") << QStringList {
        "INSERT INTO TBL_STATS VALUES((SELECT hour FROM KESTRO_SUM_KEPT_STATS ORDER BY hour LIMIT "
        "1)||':30:00.000',"
        "7,1,6,(SELECT prjName FROM KESTRO_SUM_KEPT_STATS ORDER BY hour LIMIT 1),'[]','')"
    } << false << qint64(7);
}

void tst_Retention::outsideChangesLeavePrunedHours()
{
    QFETCH(QStringList, statements);
    QFETCH(bool, restart);
    QFETCH(qint64, added);
    QTemporaryDir dir;
    std::unique_ptr<KestroDatasWork> worker;
    PruneShortFile(dir, &worker);
    const QDateTime day(HistoryFileGenerator::FirstDay(), QTime(0, 0));
    const Range all { Bound(day), Bound(day.addDays(3)), QString() };
    const auto before = Models(*worker, all);
    const QString answer = Answer(*worker, all);
    const QString kept = Kept(dir.path());
    QVERIFY(!kept.isEmpty());

    {
        // The outside connection lives only in this block and is gone before the store is used
        // again.
        StoreTestDatabase outside(StoreTestDatabase::InFolder(dir.path()));
        for (const QString& statement : statements)
            QCOMPARE(outside.Exec(statement), QString());
    }
    if (restart) {
        // Resetting first closes the old store. A plain assignment would start the new one while
        // the old one still had the file open.
        worker.reset();
        worker = MakeWorker(dir.path());
        worker->Slot_SetKeepDays(1);
    }
    // The next find notices the change, as any operation would.
    Models(*worker, all);
    Settle(*worker);
    // Once verified, again and at rest: the kept sums are as they were.
    QCOMPARE(Kept(dir.path()), kept);
    // An added row changes the answer's text, so only the totals are compared for it: 7 pieces
    // more, although the kept sums checked above did not change.
    if (added == 0) {
        QCOMPARE(Answer(*worker, all), answer);
        return;
    }
    const auto total = [](const QMap<QString, std::shared_ptr<HistoryProDatas>>& models) {
        qint64 sum = 0;
        for (const std::shared_ptr<HistoryProDatas>& model : models)
            sum += model->pageTotalCount;
        return sum;
    };
    QCOMPARE(total(Models(*worker, all)), total(before) + added);
    // An hour kept once is never pruned again: the row stays through the next pass.
    now = now.addSecs(3600);
    Settle(*worker);
    // The time's ending and the empty camera list pick out the row put in from outside, which is
    // older than the kept day.
    QCOMPARE(Count(dir.path(),
                 "SELECT count(*) FROM TBL_STATS WHERE time LIKE '%:30:00.000' AND camData='[]'"),
        1);
    QCOMPARE(total(Models(*worker, all)), total(before) + added);
}

void tst_Retention::freedPagesAreReused()
{
    QTemporaryDir dir;
    std::unique_ptr<KestroDatasWork> worker;
    PruneShortFile(dir, &worker);
    // page_count covers used and free pages, freelist_count the free ones. When new rows go into
    // freed pages, the first stays the same and the second falls.
    const qint64 pages = Count(dir.path(), "PRAGMA page_count");
    const qint64 free = Count(dir.path(), "PRAGMA freelist_count");
    QVERIFY2(free > 1000, qPrintable(QString::number(free)));
    for (int batch = 0; batch < 300; ++batch) {
        // 300 steps of 4 seconds are 20 minutes, from 00:30 to 00:50, so the clock does not reach
        // the next hour, which would start another pruning pass.
        now = now.addSecs(4);
        worker->Slot_AddProduct(QStringLiteral("KX-100"), 20, 1, 19,
            QStringLiteral(
                "[{\"camID\":0,\"camNGCount\":1,\"camOKCount\":19,\"camTotalCount\":20}]"));
        worker->Slot_AddDetectItem(
            QStringLiteral("KX-100"), QStringLiteral("{\"0\":[{\"name\":\"划痕\",\"value\":1}]}"));
    }
    QCOMPARE(Count(dir.path(), "PRAGMA page_count"), pages);
    QVERIFY(Count(dir.path(), "PRAGMA freelist_count") < free);
}

void tst_Retention::clearRemovesKeptSums()
{
    QTemporaryDir dir;
    std::unique_ptr<KestroDatasWork> worker;
    PruneShortFile(dir, &worker);
    // There must be kept sums to remove, or the zero counts below would prove nothing.
    QVERIFY(
        Count(dir.path(), "SELECT count(*) FROM KESTRO_SUM_KEPT_STATS WHERE prjName='KX-100'") > 0);
    // The clear has to be complete when the call returns, as the counts and the find after it do
    // not wait.
    worker->Slot_ClearData(QStringLiteral("KX-100"));
    for (const char* table :
        { "KESTRO_SUM_KEPT_STATS", "KESTRO_SUM_KEPT_CAM", "KESTRO_SUM_KEPT_ITEMROWS" })
        QCOMPARE(Count(dir.path(),
                     QStringLiteral("SELECT count(*) FROM %1 WHERE prjName='KX-100'").arg(table)),
            0);
    const QDateTime day(HistoryFileGenerator::FirstDay(), QTime(0, 0));
    QVERIFY(!Models(*worker, { Bound(day), Bound(day.addDays(3)), QString() }).contains("KX-100"));
}

// The audit of a clear counts every piece the model made, in its rows and
// in the kept sums of its pruned hours: what a find over all time gave before.
void tst_Retention::clearAuditCountsKeptSums()
{
    QTemporaryDir dir;
    const HistoryFileGenerator generator(3, 5);
    QCOMPARE(generator.Write(dir.path()), QString());
    now = generator.End().addSecs(30 * 60);
    auto worker = MakeWorker(dir.path());
    Settle(*worker);
    const QString prj = QStringLiteral("KX-100");
    const Range always { Bound(QDateTime(HistoryFileGenerator::FirstDay(), QTime(0, 0))),
        Bound(now), prj };
    // Taken before pruning and up to the clock's time, this is the full tally that the audit is
    // held against. value gives a null pointer for an absent model, hence the test before it is
    // read.
    const std::shared_ptr<HistoryProDatas> whole = Models(*worker, always).value(prj);
    QVERIFY(whole && whole->pageTotalCount > 0);
    const qint64 rowsBefore
        = Count(dir.path(), "SELECT count(*) FROM TBL_STATS WHERE prjName='KX-100'");

    worker->Slot_SetKeepDays(1);
    Settle(*worker);
    QVERIFY(
        Count(dir.path(), "SELECT count(*) FROM KESTRO_SUM_KEPT_STATS WHERE prjName='KX-100'") > 0);
    // Counted after pruning but before the clear removes the rows. The audit's row counts must
    // match the rows still stored, while its pieces include those of the pruned hours.
    const qint64 rows = Count(dir.path(), "SELECT count(*) FROM TBL_STATS WHERE prjName='KX-100'");
    const qint64 itemRows
        = Count(dir.path(), "SELECT count(*) FROM TBL_ITEM WHERE prjName='KX-100'");
    QVERIFY(rows < rowsBefore);

    QSignalSpy audit(worker.get(), &KestroDatasWork::Signal_ClearAuditResult);
    worker->Slot_ClearData(prj);
    worker->Slot_FindClearAudit(10);
    QCOMPARE(audit.count(), 1);
    const ClearAuditEntries entries = audit.at(0).at(0).value<ClearAuditEntries>();
    QCOMPARE(entries.size(), 1);
    const ClearAuditEntry& entry = entries.first();
    QCOMPARE(entry.prjName, prj);
    QCOMPARE(entry.statsRows, rows);
    QCOMPARE(entry.itemRows, itemRows);
    QCOMPARE(entry.pieces, whole->pageTotalCount);
    QCOMPARE(entry.okPieces, whole->pageOKCount);
    QCOMPARE(entry.ngPieces, whole->pageNGCount);
}

KESTRO_TEST_GUILESS_MAIN(tst_Retention)
#include "tst_retention.moc"
