/*
 * Runs the store's clear path and checks the audit row a clear leaves: its contents, its absence
 * after a failed clear, and its survival when the sums are rebuilt. The tests call the worker's
 * slots directly and judge the outcome by its signals and by a second connection to the same file.
 * The worker's clock reads the shared field now, so a test sets now before the slot call that
 * should carry that time. Workers and connections are locals of the tests, gone before cleanup
 * removes the directory.
 */
#include "KestroDatasWork.h"
#include "MessageGuard.h"
#include "StoreTestDatabase.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

#include <memory>

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
const QString AuditRows = QStringLiteral(
    "SELECT time,prjName,statsRows,itemRows,pieces,ngPieces,okPieces,sysUser FROM KESTRO_AUDIT "
    "ORDER BY id");

// The parameters run total, ng, ok, but the placeholders follow the JSON: CamText(3, 1, 2) gives
// camNGCount 1, camOKCount 2, camTotalCount 3.
QString CamText(int total, int ng, int ok)
{
    return QStringLiteral(R"([{"camID":0,"camNGCount":%1,"camOKCount":%2,"camTotalCount":%3}])")
        .arg(ng)
        .arg(ok)
        .arg(total);
}

// The account this test runs as, by the system's user database.
QString ThisUser()
{
    const passwd* entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : qEnvironmentVariable("USER");
}

// The rows of both tables, "none" for a table that is gone.
QString RowCounts(StoreTestDatabase& db)
{
    // Product rows come before item rows, e.g. 3/2 after Seed, or 3/none once TBL_ITEM is dropped.
    QStringList counts;
    for (const QString& table : { QStringLiteral("TBL_STATS"), QStringLiteral("TBL_ITEM") })
        counts << (db.Tables().contains(table)
                ? db.Rows("SELECT COUNT(*) FROM " + table).value(0).value(0).toString()
                : QStringLiteral("none"));
    return counts.join(QLatin1Char('/'));
}

} // namespace

// Every clear leaves one audit row, written with its deletes or not at all,
// and nothing the store does later removes it.
class tst_ClearAudit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { dir.reset(); }

    void clearsAreRecordedNewestFirst();
    void failedClearRecordsNothing_data();
    void failedClearRecordsNothing();
    void sumsRebuildKeepsTheAudit();

private:
    QString DbPath() const { return dir->path() + "/KestroData.db"; }
    std::unique_ptr<KestroDatasWork> MakeWorker();
    // Two product and item batches of M (3 + 4 pieces) and one of another model.
    void Seed(KestroDatasWork& worker, const QString& prj);
    ClearAuditEntries Audit(KestroDatasWork& worker, int limit);

    std::unique_ptr<QTemporaryDir> dir;
    QDateTime now;
};

void tst_ClearAudit::initTestCase()
{
    MessageGuard::install();
    // QSignalSpy can record an argument only if its type is registered under the name in the
    // signal's signature, hence the space between the closing brackets below.
    qRegisterMetaType<ClearAuditEntries>("ClearAuditEntries");
    qRegisterMetaType<QMap<QString, std::shared_ptr<HistoryProDatas>>>(
        "QMap<QString,std::shared_ptr<HistoryProDatas> >");
}

void tst_ClearAudit::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir->path() + "/home"));
}

std::unique_ptr<KestroDatasWork> tst_ClearAudit::MakeWorker()
{
    // The clock goes in before Start, so start-up work sees test time too. The lambda holds this
    // and reads now at each call.
    auto worker = std::make_unique<KestroDatasWork>(dir->path());
    worker->SetClock([this] { return now; });
    worker->Start();
    return worker;
}

void tst_ClearAudit::Seed(KestroDatasWork& worker, const QString& prj)
{
    // For M this makes 3 + 4 = 7 pieces, 1 + 0 = 1 NG and 2 + 4 = 6 OK. The other model gets no
    // item batch, which leaves three product rows and two item rows.
    now = QDateTime::fromString("2024-03-05 08:00:01.000", TimeFormat);
    worker.Slot_AddProduct(prj, 3, 1, 2, CamText(3, 1, 2));
    worker.Slot_AddDetectItem(prj, R"({"0":[{"name":"划痕","value":1}]})");
    now = now.addSecs(4);
    worker.Slot_AddProduct(prj, 4, 0, 4, CamText(4, 0, 4));
    worker.Slot_AddDetectItem(prj, R"({"0":[]})");
    now = now.addSecs(4);
    worker.Slot_AddProduct("other", 9, 9, 0, CamText(9, 9, 0));
}

ClearAuditEntries tst_ClearAudit::Audit(KestroDatasWork& worker, int limit)
{
    // The spy must exist before the request, as the answer arrives during the slot call. No
    // answer, or several, gives one marker entry, so a check for an empty audit fails on it.
    QSignalSpy answers(&worker, &KestroDatasWork::Signal_ClearAuditResult);
    worker.Slot_FindClearAudit(limit);
    if (answers.count() != 1)
        return { ClearAuditEntry { "<no single answer>", {}, 0, 0, 0, 0, 0, {} } };
    return answers.at(0).at(0).value<ClearAuditEntries>();
}

// A model name with quotes is outside input like any other: bound, stored as given.
void tst_ClearAudit::clearsAreRecordedNewestFirst()
{
    const QString quoted = "x' OR '1'='1";
    auto worker = MakeWorker();
    QCOMPARE(Audit(*worker, -1).size(), 0);
    Seed(*worker, "M");
    now = QDateTime::fromString("2024-03-05 09:30:00.250", TimeFormat);
    worker->Slot_ClearData("M");
    now = now.addSecs(60);
    // Pasted into the SQL text, this name would make the condition true for every row. Bound, it
    // matches none, and the clear still leaves an entry with zero counts.
    worker->Slot_ClearData(quoted);

    const ClearAuditEntries entries = Audit(*worker, -1);
    QCOMPARE(entries.size(), 2);
    const ClearAuditEntry& newest = entries.at(0);
    QCOMPARE(newest.prjName, quoted);
    QCOMPARE(newest.time, QStringLiteral("2024-03-05 09:31:00.250"));
    QCOMPARE(newest.statsRows + newest.itemRows + newest.pieces, qint64(0));
    const ClearAuditEntry& first = entries.at(1);
    QCOMPARE(first.time, QStringLiteral("2024-03-05 09:30:00.250"));
    QCOMPARE(first.prjName, QStringLiteral("M"));
    QCOMPARE(first.statsRows, qint64(2));
    QCOMPARE(first.itemRows, qint64(2));
    QCOMPARE(first.pieces, qint64(7));
    QCOMPARE(first.ngPieces, qint64(1));
    QCOMPARE(first.okPieces, qint64(6));
    // Two empty names would compare equal and prove nothing.
    QVERIFY(!ThisUser().isEmpty());
    QCOMPARE(first.sysUser, ThisUser());

    const ClearAuditEntries limited = Audit(*worker, 1);
    QCOMPARE(limited.size(), 1);
    QCOMPARE(limited.at(0).prjName, quoted);
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT prjName FROM TBL_STATS"), QVector<QVariantList> { { "other" } });
}

void tst_ClearAudit::failedClearRecordsNothing_data()
{
    QTest::addColumn<QString>("sabotage");
    QTest::addColumn<QString>("failure");

    // The cases stop the clear one step further on each time: at the item delete, the product
    // delete, then the audit insert. The patterns are anchored only at the start, so SQLite may
    // add detail after them.
    QTest::newRow("item table gone") << "DROP TABLE TBL_ITEM"
                                     << "^TBL_ITEM 数据库语句执行失败! no such table: TBL_ITEM";
    // The items are deleted by then: the rollback must bring them back.
    QTest::newRow("product rows refuse deletion")
        << "CREATE TRIGGER keep BEFORE DELETE ON TBL_STATS BEGIN SELECT RAISE(ABORT,'kept'); END"
        << "^TBL_STATS 数据库语句执行失败! kept";
    // Both deletes are done: an unrecorded clear must not stand.
    QTest::newRow("audit refuses its row")
        << "CREATE TABLE KESTRO_AUDIT(id INTEGER PRIMARY KEY,time TEXT NOT NULL,prjName TEXT NOT "
           "NULL,statsRows INTEGER NOT NULL,itemRows INTEGER NOT NULL,pieces INTEGER NOT NULL,"
           "ngPieces INTEGER NOT NULL,okPieces INTEGER NOT NULL,sysUser TEXT NOT NULL,"
           "CHECK(prjName<>'M'))"
        << "^KESTRO_AUDIT 数据库语句执行失败! CHECK constraint failed";
}

void tst_ClearAudit::failedClearRecordsNothing()
{
    QFETCH(QString, sabotage);
    QFETCH(QString, failure);

    auto worker = MakeWorker();
    Seed(*worker, "M");
    StoreTestDatabase db(DbPath());
    // Sabotage needs the tables Seed has filled. The case that creates KESTRO_AUDIT also relies on
    // that table not existing before the first clear, or this check would fail.
    QCOMPARE(db.Exec(sabotage), QString());
    // Counted after the sabotage, so a dropped table reads as none both times.
    const QString before = RowCounts(db);
    QSignalSpy found(worker.get(), &KestroDatasWork::Signal_FindResult);
    MessageGuard::expect(QtCriticalMsg, QRegularExpression(failure));
    worker->Slot_ClearData("M");
    QCOMPARE(found.count(), 0);
    QCOMPARE(RowCounts(db), before);
    QCOMPARE(Audit(*worker, -1).size(), 0);
}

// Sums of another layout are dropped and built again from the rows; the audit
// is no sum and stays as it was.
void tst_ClearAudit::sumsRebuildKeepsTheAudit()
{
    QVector<QVariantList> audit;
    {
        // The block closes the connection and the worker before the next start, which is when the
        // changed layout number takes effect.
        auto worker = MakeWorker();
        Seed(*worker, "M");
        worker->Slot_ClearData("M");
        StoreTestDatabase db(DbPath());
        audit = db.Rows(AuditRows);
        QCOMPARE(audit.size(), 1);
        QCOMPARE(db.Exec("UPDATE KESTRO_SUM_STATE SET value=-1 WHERE name='@schema'"), QString());
        // No stored row belongs to this model, so summing the rows again cannot bring it back.
        QCOMPARE(db.Exec("INSERT INTO KESTRO_SUM_STATS VALUES('2024-03-05 08','stale',1,"
                         "'2024-03-05 08:00:00.000','2024-03-05 08:00:00.000',1,0,1)"),
            QString());
    }
    auto worker = MakeWorker();
    StoreTestDatabase db(DbPath());
    // The stale sums are gone, so the rebuild ran.
    QCOMPARE(db.Rows("SELECT COUNT(*) FROM KESTRO_SUM_STATS WHERE prjName='stale'"),
        QVector<QVariantList> { { 0 } });
    // A missing row would read as 0 and fail here too.
    QVERIFY(
        db.Rows("SELECT value FROM KESTRO_SUM_STATE WHERE name='@schema'").value(0).value(0).toInt()
        > 0);
    QCOMPARE(db.Rows(AuditRows), audit);
    QCOMPARE(Audit(*worker, -1).size(), 1);
}

KESTRO_TEST_GUILESS_MAIN(tst_ClearAudit)
#include "tst_clearaudit.moc"
