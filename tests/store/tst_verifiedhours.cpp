#include "HistoryQuery.h"
#include "HourPrints.h"
#include "HourlySums.h"
#include "HourlySumsUpkeep.h"
#include "KestroDatasWork.h"
#include "MessageGuard.h"
#include "StoreConnection.h"
#include "StoreTestDatabase.h"
#include "VerifiedHours.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using kestro::FindRange;
using kestro::HistoryQuery;
namespace HourPrints = kestro::HourPrints;
namespace HourlySums = kestro::HourlySums;
using kestro::HourlySumsUpkeep;
using kestro::StoreConnection;
using kestro::StoreTable;
using kestro::VerifiedHours;

namespace {

using SpanList = QList<QPair<QByteArray, QByteArray>>;
const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
constexpr int WaitMs = 60000;
// Two days of rows, one every 10 minutes.
const QString FirstKey = QStringLiteral("2024-03-05 00:00:00.000");
const FindRange Whole { QStringLiteral("2024-03-05 00:00:00"),
    QStringLiteral("2024-03-07 00:00:00"), QString() };
const QByteArray EarlyHour("2024-03-05 03");
const QByteArray MiddleHour("2024-03-06 10");
const QByteArray LateHour("2024-03-06 20");

QString Spans(const QVector<VerifiedHours::Gap>& gaps)
{
    QStringList texts;
    for (const VerifiedHours::Gap& gap : gaps)
        texts << QStringLiteral("(%1,%2)").arg(
            QString::fromLatin1(gap.after), QString::fromLatin1(gap.before));
    return texts.join(QLatin1Char(' '));
}

qint64 TotalOf(const HistoryQuery::ModelMap& models)
{
    qint64 total = 0;
    for (const auto& model : models)
        total += model->pageTotalCount;
    return total;
}

} // namespace

// While a pass verifies the sums hour by hour, a find uses the sums of the
// hours verified so far and reads the others from their rows, and the hours
// a find needed are verified before the rest.
class tst_VerifiedHours : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void gapsBetweenSpans_data();
    void gapsBetweenSpans();
    void unverifiedHoursAreReadFromTheirRows();
    void focusedHoursAreVerifiedFirst();
    void aStepRolledBackVerifiesNothing();
    void printsKeptMatchTheRows();

private:
    QString DbPath() const { return StoreTestDatabase::InFolder(dir->path()); }
    // The whole file's total as a find over every row gives it.
    qint64 RowsTotal();
    qint64 FindTotal(StoreConnection& connection, const VerifiedHours* verified);
    // Adds to the sums of one hour behind the store's back.
    void GarbleSums(const QByteArray& hour);

    std::unique_ptr<QTemporaryDir> dir;
};

void tst_VerifiedHours::initTestCase()
{
    MessageGuard::install();
}

void tst_VerifiedHours::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QDateTime now = QDateTime::fromString(FirstKey, TimeFormat);
    KestroDatasWork writer(dir->path());
    writer.SetClock([&now] { return now; });
    writer.Start();
    for (int minutes = 0; minutes < 2 * 24 * 60; minutes += 10) {
        now = QDateTime::fromString(FirstKey, TimeFormat).addSecs(minutes * 60);
        writer.Slot_AddProduct(QStringLiteral("KX-100"), 100, 3, 97, QStringLiteral("[]"));
    }
    QSignalSpy idle(&writer, &KestroDatasWork::Signal_SumsIdle);
    writer.ReportSumsIdle();
    QVERIFY(idle.count() == 1 || idle.wait(WaitMs));
    writer.Shutdown();
}

void tst_VerifiedHours::cleanup()
{
    dir.reset();
}

qint64 tst_VerifiedHours::RowsTotal()
{
    StoreTestDatabase db(DbPath(), StoreTestDatabase::Mode::ReadOnly);
    const auto rows = db.Rows(QStringLiteral("SELECT sum(pageTotalCount) FROM TBL_STATS"));
    return rows.isEmpty() ? -1 : rows.at(0).at(0).toLongLong();
}

qint64 tst_VerifiedHours::FindTotal(StoreConnection& connection, const VerifiedHours* verified)
{
    HistoryQuery query(connection.Database(), HistoryQuery::Source::RowsAndSums, nullptr);
    query.SetVerifiedHours(StoreTable::Stats, verified);
    HistoryQuery::ModelMap models;
    if (!query.Models(Whole, &models))
        return -1;
    return TotalOf(models);
}

void tst_VerifiedHours::GarbleSums(const QByteArray& hour)
{
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Exec(QStringLiteral("UPDATE KESTRO_SUM_STATS SET total=total+1000 WHERE hour=?"),
                 { QString::fromLatin1(hour) }),
        QString());
}

void tst_VerifiedHours::gapsBetweenSpans_data()
{
    QTest::addColumn<SpanList>("spans");
    QTest::addColumn<QString>("gaps");
    using Spans = SpanList;
    QTest::newRow("nothing verified") << Spans {} << "(a,z)";
    QTest::newRow("a prefix") << Spans { { "", "c" } } << "(c,z)";
    QTest::newRow("a middle span") << Spans { { "c", "f" } } << "(a,c) (f,z)";
    QTest::newRow("touching spans join") << Spans { { "c", "f" }, { "f", "h" } } << "(a,c) (h,z)";
    QTest::newRow("overlapping spans join")
        << Spans { { "e", "h" }, { "c", "f" }, { "g", "k" } } << "(a,c) (k,z)";
    QTest::newRow("apart spans") << Spans { { "c", "d" }, { "m", "n" } } << "(a,c) (d,m) (n,z)";
    QTest::newRow("open end") << Spans { { "c", QByteArray() } } << "(a,c)";
    QTest::newRow("everything") << Spans { { "", QByteArray() } } << "";
    QTest::newRow("edges verified") << Spans { { "", "a" }, { "z", QByteArray() } } << "(a,z)";
}

void tst_VerifiedHours::gapsBetweenSpans()
{
    QFETCH(SpanList, spans);
    QFETCH(QString, gaps);
    VerifiedHours hours;
    for (const auto& span : spans)
        hours.Add(span.first, span.second);
    QCOMPARE(Spans(hours.Gaps("a", "z")), gaps);
    for (const auto& span : spans)
        QVERIFY(hours.Contains(span.first));
    QCOMPARE(hours.Whole(), gaps.isEmpty() && !spans.isEmpty() && spans.first().second.isNull());
}

// Garbled sums in one hour: an answer that takes the hour for verified shows
// them (so the sums are used), one that knows it is not reads its rows.
void tst_VerifiedHours::unverifiedHoursAreReadFromTheirRows()
{
    const qint64 expected = RowsTotal();
    QVERIFY(expected > 0);
    GarbleSums(EarlyHour);
    StoreConnection connection(DbPath(), nullptr);
    QVERIFY(connection.OpenQuietly());

    VerifiedHours everything;
    everything.Add("", QByteArray());
    QCOMPARE(FindTotal(connection, &everything), expected + 1000);

    VerifiedHours allButEarly;
    allButEarly.Add("", "2024-03-05 02");
    allButEarly.Add("2024-03-05 04", QByteArray());
    QCOMPARE(FindTotal(connection, &allButEarly), expected);

    VerifiedHours nothing;
    QCOMPARE(FindTotal(connection, &nothing), expected);

    // The edge hours of a range count too.
    VerifiedHours allButFirst;
    allButFirst.Add("2024-03-05 01", QByteArray());
    GarbleSums("2024-03-05 00");
    QCOMPARE(FindTotal(connection, &allButFirst), expected + 1000);
    connection.Close();
}

void tst_VerifiedHours::focusedHoursAreVerifiedFirst()
{
    GarbleSums(EarlyHour);
    GarbleSums(LateHour);
    const qint64 expected = RowsTotal();
    StoreConnection connection(DbPath(), nullptr);
    HourlySumsUpkeep upkeep(connection);
    upkeep.Verify();
    QVERIFY(upkeep.VerifiedSoFar(StoreTable::Stats));
    upkeep.Focus(StoreTable::Stats, LateHour, LateHour);
    // The rows above the watermark come first, then the focus, however
    // short the step: the pass from the first hour has not reached the
    // middle of the file.
    QCOMPARE(upkeep.Step(), HourlySumsUpkeep::StepResult::More);
    QCOMPARE(upkeep.Step(), HourlySumsUpkeep::StepResult::More);
    const VerifiedHours* verified = upkeep.VerifiedSoFar(StoreTable::Stats);
    QVERIFY(verified && verified->Contains(LateHour));
    QVERIFY(!verified->Contains(MiddleHour));
    // A verified hour was summed again; the others are read from their rows.
    QCOMPARE(FindTotal(connection, verified), expected);

    int steps = 0;
    while (upkeep.Step() == HourlySumsUpkeep::StepResult::More && ++steps < 1000) { }
    QVERIFY(!upkeep.Verifying());
    QCOMPARE(FindTotal(connection, nullptr), expected);
    connection.Close();
}

// A step that fails midway is rolled back, the hours it summed again with
// it: none of them counts as verified, so a find still reads their rows.
void tst_VerifiedHours::aStepRolledBackVerifiesNothing()
{
    const QByteArray first("2024-03-05 00");
    const QByteArray second("2024-03-05 01");
    GarbleSums(first);
    GarbleSums(second);
    {
        StoreTestDatabase db(DbPath());
        QCOMPARE(
            db.Exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON KESTRO_SUM_PRINT "
                                   "WHEN NEW.hour='%1' BEGIN SELECT RAISE(ABORT,'refused'); END")
                        .arg(QString::fromLatin1(second))),
            QString());
    }
    const qint64 expected = RowsTotal();
    StoreConnection connection(DbPath(), nullptr);
    HourlySumsUpkeep upkeep(connection);
    upkeep.Verify();
    QCOMPARE(upkeep.Step(), HourlySumsUpkeep::StepResult::More); // the rows above the watermark
    QCOMPARE(upkeep.Step(), HourlySumsUpkeep::StepResult::Failed);
    const VerifiedHours* verified = upkeep.VerifiedSoFar(StoreTable::Stats);
    QVERIFY(verified && !verified->Contains(first));
    QCOMPARE(FindTotal(connection, verified), expected);
    connection.Close();
}

// The prints kept as rows are written (each row's print, added up by hour)
// are what a verification computes of the same rows: a pass over an
// untouched file finds every hour as it was.
void tst_VerifiedHours::printsKeptMatchTheRows()
{
    // Rows of a new hour, written while no pass runs.
    {
        QDateTime now
            = QDateTime::fromString(QStringLiteral("2024-03-07 05:00:00.000"), TimeFormat);
        KestroDatasWork writer(dir->path());
        writer.SetClock([&now] { return now; });
        writer.Start();
        for (int i = 0; i < 10; ++i) {
            now = now.addSecs(60);
            writer.Slot_AddProduct(
                QStringLiteral("KX-100"), 100 + i, 3, 97 + i, QStringLiteral("[]"));
        }
        writer.Shutdown();
    }
    StoreConnection connection(DbPath(), nullptr);
    QVERIFY(connection.OpenQuietly());
    QSqlQuery hours(connection.Database());
    QVERIFY(hours.exec(QStringLiteral("SELECT DISTINCT CAST(substr(time,1,13) AS BLOB) FROM "
                                      "TBL_STATS")));
    const std::optional<qint64> watermark
        = HourlySums::Watermark(connection.Database(), StoreTable::Stats);
    QVERIFY(watermark);
    int checked = 0;
    while (hours.next()) {
        bool matches = false;
        QVERIFY(HourPrints::Matches(connection.Database(), StoreTable::Stats,
            hours.value(0).toByteArray(), *watermark, &matches));
        QVERIFY2(matches, hours.value(0).toByteArray().constData());
        ++checked;
    }
    QCOMPARE(checked, 49);
    hours.finish();
    connection.Close();
}

KESTRO_TEST_GUILESS_MAIN(tst_VerifiedHours)
#include "tst_verifiedhours.moc"
