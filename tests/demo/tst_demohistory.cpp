#include "DemoProcess.h"
#include "MessageGuard.h"
#include "StoreFileSnapshot.h"
#include "StoreTestDatabase.h"

#include <QDateTime>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int Days = 2;
// The generator's line writes one row per table every 4-second window.
constexpr qint64 WindowMs = 4000;
constexpr int HistoryRows = Days * 24 * 3600 * 1000 / WindowMs;
constexpr qint64 DayMs = 24 * 3600 * 1000;
constexpr qint64 KeyJitterMs = 5;
// Generating and summing the days under the sanitizers, then the run.
constexpr int WaitMs = 100000;
constexpr int ErrorTailLength = 3000;
const QString KeyFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
const QString KeptLine = QStringLiteral("already exists: its history is left as it is.");

// Answers of one statement on the demo's file, each row's columns joined by '|'.
QStringList Rows(const QString& dataDir, const QString& sql)
{
    StoreTestDatabase file(StoreTestDatabase::InFolder(dataDir), StoreTestDatabase::Mode::ReadOnly);
    return file.JoinedRows(sql);
}

qint64 Ms(const QString& key)
{
    return QDateTime::fromString(key, KeyFormat).toMSecsSinceEpoch();
}

QSet<QString> StatsKeys(const QList<ReportedCommit>& commits)
{
    QSet<QString> keys;
    for (const ReportedCommit& commit : commits) {
        if (commit.table == QLatin1String("TBL_STATS"))
            keys.insert(commit.key);
    }
    return keys;
}

} // namespace

// A fresh data folder gets days of history before the line starts: the
// demo's three models, summed, ending where the live rows begin; a folder
// that holds a file keeps it as it is.
class TestDemoHistory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void historyCoversDaysOfThreeModels();
    void sumsCoverEveryRow_data();
    void sumsCoverEveryRow();
    void liveRowsFollowHistory();
    void secondRunKeepsHistory();

private:
    // Runs the demo headless on the folder with --history-days; true when it
    // ended well. Its commits and standard error are kept.
    bool RunDemo();
    QString Folder() const { return folder.path(); }

    QTemporaryDir folder;
    // Not in the data folder, whose folders are the demo's models.
    QTemporaryDir shots;
    QDateTime launched;
    QList<ReportedCommit> commits;
    QString errors;
};

bool TestDemoHistory::RunDemo()
{
    DemoProcess demo({ QStringLiteral("--data-dir"), Folder(), QStringLiteral("--history-days"),
        QString::number(Days), QStringLiteral("--cycles"), QStringLiteral("10"),
        QStringLiteral("--rate"), QStringLiteral("20"), QStringLiteral("--batch-interval"),
        QStringLiteral("500"), QStringLiteral("--print-commits"), QStringLiteral("--screenshot"),
        shots.path() });
    launched = QDateTime::currentDateTime();
    if (!demo.start() || !demo.waitForExit(WaitMs))
        return false;
    commits = demo.commits();
    errors = demo.errorOutput();
    return demo.exitStatus() == QProcess::NormalExit && demo.exitCode() == 0;
}

void TestDemoHistory::initTestCase()
{
    MessageGuard::install();
    QVERIFY(folder.isValid() && shots.isValid());
    QVERIFY2(RunDemo(), qPrintable(errors.right(ErrorTailLength)));
    QVERIFY(!errors.contains(KeptLine));
    QVERIFY(!StatsKeys(commits).isEmpty());
}

void TestDemoHistory::historyCoversDaysOfThreeModels()
{
    const QSet<QString> live = StatsKeys(commits);
    const QStringList rows
        = Rows(Folder(), QStringLiteral("SELECT time,prjName FROM TBL_STATS ORDER BY time"));
    QCOMPARE(rows.size(), HistoryRows + live.size());
    QSet<QString> models;
    for (int i = 0; i < HistoryRows; ++i)
        models.insert(rows.at(i).section(QLatin1Char('|'), 1));
    QCOMPARE(models,
        QSet<QString>(
            { QStringLiteral("KX-100"), QStringLiteral("KX-200"), QStringLiteral("KX-300") }));
    const qint64 first = Ms(rows.first().section(QLatin1Char('|'), 0, 0));
    const qint64 last = Ms(rows.at(HistoryRows - 1).section(QLatin1Char('|'), 0, 0));
    // A key lies a few ms into its window; the last window starts WindowMs before the end.
    QVERIFY2(qAbs(last - first - (Days * DayMs - WindowMs)) <= KeyJitterMs,
        qPrintable(rows.first() + QStringLiteral(" .. ") + rows.at(HistoryRows - 1)));

    // Each model has an OK rate of its own, as a real line's models do.
    const QStringList rates = Rows(Folder(),
        QStringLiteral("SELECT prjName,round(100.0*sum(pageOKCount)/sum(pageTotalCount),1) FROM "
                       "TBL_STATS GROUP BY prjName"));
    QSet<double> distinct;
    for (const QString& rate : rates) {
        const double percent = rate.section(QLatin1Char('|'), 1).toDouble();
        QVERIFY2(percent > 90 && percent < 99.5, qPrintable(rate));
        distinct.insert(percent);
    }
    QCOMPARE(distinct.size(), 3);
}

void TestDemoHistory::sumsCoverEveryRow_data()
{
    QTest::addColumn<QString>("sums");
    QTest::addColumn<QString>("rows");
    QTest::newRow("stats") << "SELECT prjName,sum(rows),sum(total),sum(ng) FROM KESTRO_SUM_STATS "
                              "GROUP BY prjName ORDER BY prjName"
                           << "SELECT prjName,count(*),sum(pageTotalCount),sum(pageNGCount) FROM "
                              "TBL_STATS GROUP BY prjName ORDER BY prjName";
    QTest::newRow("cameras") << "SELECT prjName,camID,sum(total),sum(ng) FROM KESTRO_SUM_CAM "
                                "GROUP BY prjName,camID ORDER BY prjName,camID"
                             << "SELECT prjName,json_extract(c.value,'$.camID'),"
                                "sum(json_extract(c.value,'$.camTotalCount')),"
                                "sum(json_extract(c.value,'$.camNGCount')) FROM TBL_STATS, "
                                "json_each(camData) c GROUP BY 1,2 ORDER BY 1,2";
    QTest::newRow("item rows") << "SELECT prjName,sum(rows) FROM KESTRO_SUM_ITEMROWS GROUP BY "
                                  "prjName ORDER BY prjName"
                               << "SELECT prjName,count(*) FROM TBL_ITEM GROUP BY prjName ORDER "
                                  "BY prjName";
    QTest::newRow("hours read from rows") << "SELECT count(*) FROM KESTRO_SUM_RAWHOUR"
                                          << "SELECT 0";
}

void TestDemoHistory::sumsCoverEveryRow()
{
    QFETCH(QString, sums);
    QFETCH(QString, rows);
    const QStringList summed = Rows(Folder(), sums);
    QVERIFY(!summed.isEmpty());
    QCOMPARE(summed, Rows(Folder(), rows));
}

void TestDemoHistory::liveRowsFollowHistory()
{
    const StoreFileSnapshot file(Folder());
    QVERIFY2(file.error().isEmpty(), qPrintable(file.error()));
    QCOMPARE(file.Mismatches(commits), QStringList());

    // The history ends when the demo starts, and the live rows come after it.
    const QStringList rows
        = Rows(Folder(), QStringLiteral("SELECT time FROM TBL_STATS ORDER BY time"));
    const QSet<QString> live = StatsKeys(commits);
    for (int i = 0; i < rows.size(); ++i)
        QVERIFY2(live.contains(rows.at(i)) == (i >= HistoryRows), qPrintable(rows.at(i)));
    const qint64 historyEnd = Ms(rows.at(HistoryRows - 1));
    QVERIFY2(historyEnd >= launched.toMSecsSinceEpoch() - WindowMs,
        qPrintable(
            rows.at(HistoryRows - 1) + QStringLiteral(" vs ") + launched.toString(KeyFormat)));
    QVERIFY(Ms(rows.first()) >= launched.addDays(-Days).toMSecsSinceEpoch());
}

void TestDemoHistory::secondRunKeepsHistory()
{
    const QStringList before
        = Rows(Folder(), QStringLiteral("SELECT * FROM TBL_STATS ORDER BY time"));
    const QStringList itemsBefore
        = Rows(Folder(), QStringLiteral("SELECT * FROM TBL_ITEM ORDER BY time"));
    QVERIFY2(RunDemo(), qPrintable(errors.right(ErrorTailLength)));
    QVERIFY2(errors.contains(KeptLine), qPrintable(errors.right(ErrorTailLength)));

    const QStringList after
        = Rows(Folder(), QStringLiteral("SELECT * FROM TBL_STATS ORDER BY time"));
    QCOMPARE(after.size(), before.size() + StatsKeys(commits).size());
    QCOMPARE(after.mid(0, before.size()), before);
    QCOMPARE(Rows(Folder(), QStringLiteral("SELECT * FROM TBL_ITEM ORDER BY time"))
                 .mid(0, itemsBefore.size()),
        itemsBefore);
}

KESTRO_TEST_GUILESS_MAIN(TestDemoHistory)
#include "tst_demohistory.moc"
