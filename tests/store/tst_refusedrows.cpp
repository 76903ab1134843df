#include "KestroDatasWork.h"
#include "MessageGuard.h"
#include "StoreTestDatabase.h"
#include "StoredRow.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using kestro::StoreTable;

using Rows = QVector<QVariantList>;

Q_DECLARE_METATYPE(StoreTable)

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
constexpr int ShortWaitMs = 50;
constexpr int ShortRetryMs = 10;

QString Escaped(const QString& text)
{
    return QRegularExpression::escape(text);
}

QString CamText(int total)
{
    return QStringLiteral(R"([{"camID":0,"camNGCount":0,"camOKCount":%1,"camTotalCount":%1}])")
        .arg(total);
}

// A line of a side file as a store of an earlier run left it, for model "M".
QByteArray SideLine(const QJsonObject& line)
{
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

// One batch of the test, in the order the worker gets it.
struct Batch {
    StoreTable table;
    QString time;
    int total;
    QString item;
};

QVector<Batch> Batches(StoreTable refusedFirst)
{
    const StoreTable other
        = refusedFirst == StoreTable::Stats ? StoreTable::Items : StoreTable::Stats;
    return { { refusedFirst, "2024-03-05 08:00:00.000", 150, "first" },
        { other, "2024-03-05 08:00:00.000", 160, "second" },
        { refusedFirst, "2024-03-05 08:00:04.000", 170, "third" },
        { other, "2024-03-05 08:00:04.000", 180, "fourth" } };
}

QByteArray SideText(const QVector<Batch>& batches)
{
    QByteArray text;
    for (const Batch& batch : batches) {
        if (batch.table == StoreTable::Stats)
            text += SideLine({ { "table", "TBL_STATS" }, { "time", batch.time }, { "prjName", "M" },
                { "pageTotalCount", batch.total }, { "pageNGCount", 0 },
                { "pageOKCount", batch.total }, { "camData", CamText(batch.total) } });
        else
            text += SideLine({ { "table", "TBL_ITEM" }, { "time", batch.time }, { "prjName", "M" },
                { "detectItem", batch.item } });
    }
    return text;
}

Rows StatsRows(const QVector<Batch>& batches)
{
    Rows rows;
    for (const Batch& batch : batches) {
        if (batch.table == StoreTable::Stats)
            rows.append({ batch.time, batch.total, CamText(batch.total) });
    }
    return rows;
}

Rows ItemRows(const QVector<Batch>& batches)
{
    Rows rows;
    for (const Batch& batch : batches) {
        if (batch.table == StoreTable::Items)
            rows.append({ batch.time, batch.item });
    }
    return rows;
}

} // namespace

// Tables whose rules let the start check's trial row pass but refuse the real
// batches: the file is set aside as the start check would have done, and the
// batches go, in order, into a fresh file instead of waiting for ever.
class tst_RefusedRows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusingFileIsSetAside_data();
    void refusingFileIsSetAside();
    void sideFileOfRefusedBatchesReachesFreshFile_data();
    void sideFileOfRefusedBatchesReachesFreshFile();
    void refusingFileThatCannotBeRenamedKeepsBatches();

private:
    QString Folder() const { return dir->path() + "/store"; }
    QString DbPath() const { return Folder() + "/KestroData.db"; }
    // The store's file with a kept hour of both tables and their sums, then the rules.
    void PrepareRefusingFile(const QStringList& rules);
    // Takes the names the file would be set aside under for the next ten
    // minutes: QFile::rename never replaces a file, even for root.
    QStringList BlockSetAside() const;
    std::unique_ptr<KestroDatasWork> MakeWorker();
    void Add(KestroDatasWork& worker, const Batch& batch);
    // The critical lines of the refused batch and of the file set aside.
    void ExpectSetAside(StoreTable table, bool insertLogged);
    void VerifyFiles(const QSignalSpy& setAside, const QVector<Batch>& batches);

    std::unique_ptr<QTemporaryDir> dir;
    QDateTime now;
};

void tst_RefusedRows::initTestCase()
{
    MessageGuard::install();
}

void tst_RefusedRows::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir(dir->path()).mkdir("store"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir->path() + "/home"));
}

void tst_RefusedRows::cleanup()
{
    dir.reset();
}

std::unique_ptr<KestroDatasWork> tst_RefusedRows::MakeWorker()
{
    auto worker = std::make_unique<KestroDatasWork>(Folder());
    worker->SetClock([this] { return now; });
    worker->SetBusyTimeout(ShortWaitMs);
    worker->SetRetryInterval(ShortRetryMs);
    return worker;
}

QStringList tst_RefusedRows::BlockSetAside() const
{
    QStringList blockers;
    const QDateTime now = QDateTime::currentDateTime();
    for (int second = -1; second < 600; ++second) {
        const QString path
            = DbPath() + ".unusable-" + now.addSecs(second).toString("yyyyMMddhhmmss");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            blockers << path;
    }
    return blockers;
}

void tst_RefusedRows::Add(KestroDatasWork& worker, const Batch& batch)
{
    now = QDateTime::fromString(batch.time, TimeFormat);
    if (batch.table == StoreTable::Stats)
        worker.Slot_AddProduct("M", batch.total, 0, batch.total, CamText(batch.total));
    else
        worker.Slot_AddDetectItem("M", batch.item);
}

void tst_RefusedRows::PrepareRefusingFile(const QStringList& rules)
{
    {
        auto first = MakeWorker();
        first->Start();
        Add(*first, { StoreTable::Stats, "2024-03-05 07:00:00.000", 7, QString() });
        Add(*first, { StoreTable::Items, "2024-03-05 07:00:00.000", 0, "kept" });
        first->Shutdown();
    }
    StoreTestDatabase db(DbPath());
    for (const QString& rule : rules)
        QCOMPARE(db.Exec(rule), QString());
}

void tst_RefusedRows::ExpectSetAside(StoreTable table, bool insertLogged)
{
    if (insertLogged)
        MessageGuard::expect(QtCriticalMsg,
            QRegularExpression("^"
                + Escaped(
                    TableName(table) + " 数据库语句" + InsertStatement(table) + "执行失败! ")));
    MessageGuard::expect(QtCriticalMsg,
        QRegularExpression(QString("^数据库文件%1无法使用（表%2无法写入：.+），已改名为%1\\."
                                   "unusable-\\d{14}保存，并新建数据库文件。$")
                               .arg(Escaped(DbPath()), TableName(table))));
}

// One file is set aside, its kept rows intact; the fresh one holds every
// batch; no side file is left and no batch waits for the next start (the
// close's "下次启动时补写" warning would fail the test).
void tst_RefusedRows::VerifyFiles(const QSignalSpy& setAside, const QVector<Batch>& batches)
{
    QCOMPARE(setAside.count(), 1);
    const QString aside = setAside.at(0).at(0).toString();
    QVERIFY2(QRegularExpression("^" + Escaped(DbPath()) + "\\.unusable-\\d{14}$")
                 .match(aside)
                 .hasMatch(),
        qPrintable(aside));
    QCOMPARE(QDir(Folder()).entryList({ "KestroData.db.unusable-*" }, QDir::Files),
        QStringList { QFileInfo(aside).fileName() });
    {
        StoreTestDatabase kept(aside, StoreTestDatabase::Mode::ReadOnly);
        QCOMPARE(kept.Rows("SELECT time, pageTotalCount FROM TBL_STATS"),
            (Rows { { "2024-03-05 07:00:00.000", 7 } }));
        QCOMPARE(kept.Rows("SELECT time, detectItem FROM TBL_ITEM"),
            (Rows { { "2024-03-05 07:00:00.000", "kept" } }));
    }
    StoreTestDatabase fresh(DbPath(), StoreTestDatabase::Mode::ReadOnly);
    QCOMPARE(fresh.Rows("SELECT time, pageTotalCount, camData FROM TBL_STATS ORDER BY rowid"),
        StatsRows(batches));
    QCOMPARE(fresh.Rows("SELECT time, detectItem FROM TBL_ITEM ORDER BY rowid"), ItemRows(batches));
    QCOMPARE(QDir(Folder()).entryList({ "KestroData.pending*" }, QDir::Files), QStringList());
}

void tst_RefusedRows::refusingFileIsSetAside_data()
{
    // Statements run on the store's file once it holds a kept hour.
    QTest::addColumn<QStringList>("rules");
    // The table whose batch is refused; its batch comes first.
    QTest::addColumn<StoreTable>("table");

    QTest::newRow("CHECK on TBL_STATS")
        << QStringList { "CREATE TABLE refusing(time VARCHAR(64) PRIMARY KEY,pageTotalCount "
                         "INTEGER CHECK(pageTotalCount<100),pageNGCount INTEGER,pageOKCount "
                         "INTEGER,prjName VARCHAR(128),camData TEXT,detectItem TEXT)",
               "INSERT INTO refusing SELECT * FROM TBL_STATS", "DROP TABLE TBL_STATS",
               "ALTER TABLE refusing RENAME TO TBL_STATS" }
        << StoreTable::Stats;
    QTest::newRow("trigger on TBL_ITEM that aborts")
        << QStringList { "CREATE TRIGGER archive BEFORE INSERT ON TBL_ITEM WHEN NEW.prjName <> '' "
                         "BEGIN SELECT RAISE(ABORT, 'archive only'); END" }
        << StoreTable::Items;
    QTest::newRow("trigger on TBL_STATS that fails")
        << QStringList { "CREATE TRIGGER capped BEFORE INSERT ON TBL_STATS WHEN "
                         "NEW.pageTotalCount >= 100 BEGIN SELECT RAISE(FAIL, 'too many'); END" }
        << StoreTable::Stats;
    QTest::newRow("trigger on TBL_ITEM that rolls back")
        << QStringList { "CREATE TRIGGER frozen BEFORE INSERT ON TBL_ITEM WHEN NEW.prjName <> '' "
                         "BEGIN SELECT RAISE(ROLLBACK, 'frozen'); END" }
        << StoreTable::Items;
    QTest::newRow("trigger on the hourly sums that rolls back")
        << QStringList { "CREATE TRIGGER frozen BEFORE INSERT ON KESTRO_SUM_STATS BEGIN SELECT "
                         "RAISE(ROLLBACK, 'frozen'); END" }
        << StoreTable::Stats;
}

void tst_RefusedRows::refusingFileIsSetAside()
{
    QFETCH(QStringList, rules);
    QFETCH(StoreTable, table);
    PrepareRefusingFile(rules);
    const QVector<Batch> batches = Batches(table);

    auto worker = MakeWorker();
    QSignalSpy setAside(worker.get(), &KestroDatasWork::Signal_FileSetAside);
    QSignalSpy queue(worker.get(), &KestroDatasWork::Signal_WriteQueueChanged);
    worker->Start();
    // The start check's trial row passes: only a real batch shows the refusal.
    QCOMPARE(setAside.count(), 0);
    ExpectSetAside(table, true);
    for (const Batch& batch : batches)
        Add(*worker, batch);
    // Nothing ever waited for a retry.
    QCOMPARE(queue.count(), 0);
    worker->Shutdown();
    worker.reset();
    VerifyFiles(setAside, batches);
}

void tst_RefusedRows::sideFileOfRefusedBatchesReachesFreshFile_data()
{
    QTest::addColumn<StoreTable>("table");
    QTest::newRow("TBL_STATS refused") << StoreTable::Stats;
    QTest::newRow("TBL_ITEM refused") << StoreTable::Items;
}

// An earlier run that met the refusal kept its batches in the side file for
// the next start; that start writes them into a fresh file, in order.
void tst_RefusedRows::sideFileOfRefusedBatchesReachesFreshFile()
{
    QFETCH(StoreTable, table);
    PrepareRefusingFile({ QString("CREATE TRIGGER refuse BEFORE INSERT ON %1 WHEN NEW.prjName <> "
                                  "'' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                              .arg(TableName(table)) });
    const QVector<Batch> batches = Batches(table);
    const QString side = Folder() + "/KestroData.pending";
    {
        QFile file(side);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(SideText(batches)) > 0);
    }

    auto worker = MakeWorker();
    QSignalSpy setAside(worker.get(), &KestroDatasWork::Signal_FileSetAside);
    MessageGuard::expect(
        QtInfoMsg, qPrintable(QString("从%1补写上次关闭时未写入的4个批次。").arg(side)));
    ExpectSetAside(table, true);
    worker->Start();
    worker->Shutdown();
    worker.reset();
    VerifyFiles(setAside, batches);
}

// While the refusing file cannot be renamed the batches wait in the side
// file, and the close says the file must be moved first rather than promise
// the next start; once it can be, that start sets it aside and writes them.
void tst_RefusedRows::refusingFileThatCannotBeRenamedKeepsBatches()
{
    PrepareRefusingFile({ "CREATE TRIGGER capped BEFORE INSERT ON TBL_STATS WHEN "
                          "NEW.pageTotalCount >= 100 BEGIN SELECT RAISE(ABORT, 'too many'); END" });
    const QStringList blockers = BlockSetAside();
    QCOMPARE(blockers.size(), 601);
    const QVector<Batch> batches = Batches(StoreTable::Stats);
    {
        auto worker = MakeWorker();
        QSignalSpy setAside(worker.get(), &KestroDatasWork::Signal_FileSetAside);
        QSignalSpy queue(worker.get(), &KestroDatasWork::Signal_WriteQueueChanged);
        worker->Start();
        MessageGuard::expect(QtCriticalMsg,
            QRegularExpression("^"
                + Escaped(
                    "TBL_STATS 数据库语句" + InsertStatement(StoreTable::Stats) + "执行失败! ")));
        MessageGuard::expect(QtCriticalMsg,
            QRegularExpression(
                QString("^数据库文件%1无法使用（表TBL_STATS无法写入：.+），也无法改名为"
                        "%1\\.unusable-\\d{14}。$")
                    .arg(Escaped(DbPath()))));
        for (const Batch& batch : batches)
            Add(*worker, batch);
        QVERIFY(!queue.isEmpty());
        QCOMPARE(queue.last().at(0).toInt(), batches.size());
        MessageGuard::expect(QtWarningMsg,
            QRegularExpression(
                QString("^4个批次未能写入数据库，已保存到%1\\.pending-\\d+-[0-9a-f]{8}"
                        "；数据库文件%2拒绝写入这些批次且无法改名，移走该文件后启动"
                        "时才能补写。$")
                    .arg(Escaped(Folder() + "/KestroData"), Escaped(DbPath()))));
        worker->Shutdown();
        QCOMPARE(setAside.count(), 0);
    }
    {
        StoreTestDatabase db(DbPath(), StoreTestDatabase::Mode::ReadOnly);
        QCOMPARE(db.Rows("SELECT time, pageTotalCount FROM TBL_STATS"),
            (Rows { { "2024-03-05 07:00:00.000", 7 } }));
    }
    for (const QString& blocker : blockers)
        QVERIFY(QFile::remove(blocker));

    auto next = MakeWorker();
    QSignalSpy setAside(next.get(), &KestroDatasWork::Signal_FileSetAside);
    ExpectSetAside(StoreTable::Stats, true);
    next->Start();
    next->Shutdown();
    next.reset();
    VerifyFiles(setAside, batches);
}

KESTRO_TEST_GUILESS_MAIN(tst_RefusedRows)
#include "tst_refusedrows.moc"
