#include "BatchWriter.h"
#include "KestroDatasWork.h"
#include "MessageGuard.h"
#include "StoreTestDatabase.h"
#include "StoreWriteLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using ResultMap = QMap<QString, std::shared_ptr<HistoryProDatas>>;
using Rows = QVector<QVariantList>;

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
const QString Locked = QStringLiteral("database is locked Unable to fetch row");
// Never idle between batches, as with batches every half second.
constexpr int NeverIdleMs = 3600 * 1000;
constexpr int ShortWaitMs = 50;
constexpr int ShortRetryMs = 10;

// Runs a command as the person at the machine would, in a process of its own.
QString Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return program + QStringLiteral(" did not finish");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAllStandardError());
    return QString();
}

} // namespace

// A backup moved or copied over the file while a store has it open, its WAL
// and index beside it: the new file is written as it is and stays sound, and
// batches that waited for the old file go into it.
class tst_FileReplacement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void backupOverTheOpenFile_data();
    void backupOverTheOpenFile();

private:
    QString DbPath() const { return dir->path() + "/KestroData.db"; }
    QString BackupPath() const { return dir->path() + "/backup.db"; }
    std::unique_ptr<KestroDatasWork> MakeWorker();
    // One batch of each table under the next key, with total pieces.
    void AddBatch(KestroDatasWork& worker, int total);
    qint64 FoundTotal(KestroDatasWork& worker);

    std::unique_ptr<QTemporaryDir> dir;
    QDateTime now;
};

void tst_FileReplacement::initTestCase()
{
    MessageGuard::install();
    qRegisterMetaType<ResultMap>("QMap<QString,std::shared_ptr<HistoryProDatas> >");
}

void tst_FileReplacement::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    now = QDateTime::fromString("2024-03-05 08:00:00.000", TimeFormat);
}

std::unique_ptr<KestroDatasWork> tst_FileReplacement::MakeWorker()
{
    auto worker = std::make_unique<KestroDatasWork>(dir->path());
    worker->SetClock([this] { return now; });
    worker->SetIdleClose(NeverIdleMs);
    worker->SetBusyTimeout(ShortWaitMs);
    worker->SetRetryInterval(ShortRetryMs);
    worker->Start();
    return worker;
}

void tst_FileReplacement::AddBatch(KestroDatasWork& worker, int total)
{
    now = now.addMSecs(500);
    worker.Slot_AddProduct(
        "M", total, 0, total, QString(R"([{"camID":0,"camTotalCount":%1}])").arg(total));
    worker.Slot_AddDetectItem("M", R"({"0":[{"name":"A","value":1}]})");
}

qint64 tst_FileReplacement::FoundTotal(KestroDatasWork& worker)
{
    QSignalSpy spy(&worker, &KestroDatasWork::Signal_FindResult);
    worker.Slot_FindData("2024-03-05 00:00:00", "2024-03-06 00:00:00", "");
    if (spy.count() != 1)
        return -1;
    const std::shared_ptr<HistoryProDatas> model = spy.at(0).at(0).value<ResultMap>().value("M");
    return model ? model->pageTotalCount : -1;
}

void tst_FileReplacement::backupOverTheOpenFile_data()
{
    QTest::addColumn<QString>("command");
    // Batches wait for another program's lock on the old file meanwhile.
    QTest::addColumn<bool>("queued");
    // Another program's snapshot keeps the old file's WAL from being cut back.
    QTest::addColumn<bool>("reader");
    QTest::newRow("mv of a backup") << "mv" << false << false;
    QTest::newRow("cp of a backup") << "cp" << false << false;
    QTest::newRow("mv of a backup, batches waiting") << "mv" << true << false;
    QTest::newRow("cp of a backup, batches waiting") << "cp" << true << false;
    QTest::newRow("mv of a backup, the old WAL held by a reader") << "mv" << false << true;
}

void tst_FileReplacement::backupOverTheOpenFile()
{
    QFETCH(QString, command);
    QFETCH(bool, queued);
    QFETCH(bool, reader);
    auto worker = MakeWorker();
    QSignalSpy queue(worker.get(), &KestroDatasWork::Signal_WriteQueueChanged);
    // In the backup: 20 batches of 1 piece.
    for (int i = 0; i < 20; ++i)
        AddBatch(*worker, 1);
    QCOMPARE(Run("cp", { DbPath(), BackupPath() }), QString());
    // In the old file only, lost with it: 200 batches of 1000 pieces, enough
    // to fill pages the backup does not have.
    std::unique_ptr<StoreTestDatabase> snapshot;
    if (reader) {
        snapshot = std::make_unique<StoreTestDatabase>(DbPath());
        QCOMPARE(snapshot->Exec("BEGIN"), QString());
        QCOMPARE(snapshot->Rows("SELECT count(*) FROM TBL_STATS"), Rows { { 20 } });
    }
    for (int i = 0; i < 200; ++i)
        AddBatch(*worker, 1000);
    QCOMPARE(FoundTotal(*worker), qint64(200020));

    std::unique_ptr<StoreWriteLock> lock;
    if (queued) {
        lock = std::make_unique<StoreWriteLock>(DbPath());
        QCOMPARE(lock->Error(), QString());
        MessageGuard::expect(QtCriticalMsg,
            qPrintable(QString("TBL_STATS 数据库语句%1执行失败! %2")
                           .arg(InsertStatement(StoreTable::Stats), Locked)));
        AddBatch(*worker, 300);
        QCOMPARE(queue.last().at(0).toInt(), 2);
    }
    QVERIFY(QFileInfo::exists(DbPath() + "-wal"));
    QVERIFY(QFileInfo::exists(DbPath() + "-shm"));
    const qint64 oldWal = QFileInfo(DbPath() + "-wal").size();
    QCOMPARE(oldWal > 0, reader);
    QCOMPARE(Run(command, { BackupPath(), DbPath() }), QString());
    if (reader)
        MessageGuard::expect(QtWarningMsg,
            QRegularExpression(
                QString("^数据库文件%1已被替换，原文件的WAL日志已改名为%1\\.replaced-"
                        "\\d{14}-wal保存。$")
                    .arg(QRegularExpression::escape(DbPath()))));
    if (lock)
        lock.reset();
    QTRY_VERIFY(queue.isEmpty() || queue.last().at(0).toInt() == 0);
    // Written into the backup as it is: 30 batches of 50 pieces.
    for (int i = 0; i < 30; ++i)
        AddBatch(*worker, 50);
    const qint64 expected = 20 + (queued ? 300 : 0) + 30 * 50;
    QCOMPARE(FoundTotal(*worker), expected);
    worker->Shutdown();
    worker.reset();

    {
        StoreTestDatabase db(DbPath());
        QCOMPARE(db.Rows("PRAGMA integrity_check"), Rows { { "ok" } });
        QCOMPARE(db.Rows("SELECT count(*), sum(pageTotalCount) FROM TBL_STATS"),
            (Rows { { 50 + (queued ? 1 : 0), expected } }));
        QCOMPARE(db.Rows("SELECT count(*) FROM TBL_ITEM"), (Rows { { 50 + (queued ? 1 : 0) } }));
    }
    // The next start finds nothing to set aside and keeps adding to the file;
    // the WAL the reader kept waits whole beside it.
    const QStringList aside = QDir(dir->path()).entryList({ "KestroData.db.*" });
    QCOMPARE(aside.size(), reader ? 1 : 0);
    if (reader)
        QCOMPARE(QFileInfo(dir->path() + "/" + aside.at(0)).size(), oldWal);
    snapshot.reset();
    worker = MakeWorker();
    AddBatch(*worker, 7);
    QCOMPARE(FoundTotal(*worker), expected + 7);
}

KESTRO_TEST_GUILESS_MAIN(tst_FileReplacement)
#include "tst_filereplacement.moc"
