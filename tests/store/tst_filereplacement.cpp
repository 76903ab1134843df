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

using kestro::StoreTable;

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

// The info lines logged while it lives, passed on to the handler beneath.
class InfoLines {
public:
    InfoLines()
    {
        Lines().clear();
        Beneath() = qInstallMessageHandler(&Take);
    }
    ~InfoLines() { qInstallMessageHandler(Beneath()); }
    InfoLines(const InfoLines&) = delete;
    InfoLines& operator=(const InfoLines&) = delete;

    int Count(const QString& text) const { return Lines().count(text); }

private:
    static void Take(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtInfoMsg)
            Lines() << message;
        Beneath()(type, context, message);
    }
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }
    static QtMessageHandler& Beneath()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes bytes over the file in place, as cp does: the same inode, truncated first.
bool WriteInPlace(QFile& file, const QByteArray& bytes)
{
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size() && file.flush();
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
    void copyInProgressWaitsUntilWhole_data();
    void copyInProgressWaitsUntilWhole();
    void cutOffCopyAtStartIsSetAside();
    void lockedFileAtStartIsNoFileWithoutTables();
    void replacedLoggedOnlyForAnotherFile_data();
    void replacedLoggedOnlyForAnotherFile();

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

void tst_FileReplacement::copyInProgressWaitsUntilWhole_data()
{
    // Another program's snapshot, taken before the copy began, keeps the old
    // content's last batches in the WAL beside the file.
    QTest::addColumn<bool>("reader");
    QTest::newRow("the old WAL cut back") << false;
    QTest::newRow("the old WAL held by a reader") << true;
}

// cp truncates the file and writes it from the start: meanwhile the file is
// shorter than its header says. The store neither opens it nor gives it
// tables; its batches wait in the side file and go in once the copy is whole,
// and no frame of the old content's WAL is read over the copy.
void tst_FileReplacement::copyInProgressWaitsUntilWhole()
{
    QFETCH(bool, reader);
    auto worker = MakeWorker();
    QSignalSpy queue(worker.get(), &KestroDatasWork::Signal_WriteQueueChanged);
    for (int i = 0; i < 200; ++i)
        AddBatch(*worker, 10);
    QCOMPARE(Run("cp", { DbPath(), BackupPath() }), QString());
    const QByteArray backup = ReadAll(BackupPath());
    constexpr int Copied = 8192;
    QVERIFY(backup.size() > 4 * Copied);
    // Read-only, as a report script's: its close never checkpoints the WAL.
    std::unique_ptr<StoreTestDatabase> snapshot;
    if (reader) {
        snapshot = std::make_unique<StoreTestDatabase>(DbPath(), StoreTestDatabase::Mode::ReadOnly);
        QCOMPARE(snapshot->Exec("BEGIN"), QString());
        QCOMPARE(snapshot->Rows("SELECT count(*) FROM TBL_STATS"), Rows { { 200 } });
        // In the old content only, lost with it.
        for (int i = 0; i < 100; ++i)
            AddBatch(*worker, 1000);
        QCOMPARE(FoundTotal(*worker), qint64(102000));
    }
    QCOMPARE(QFileInfo(DbPath() + "-wal").size() > 0, reader);

    QFile file(DbPath());
    QVERIFY(WriteInPlace(file, backup.left(Copied)));
    if (reader)
        MessageGuard::expect(QtWarningMsg,
            QRegularExpression(
                QString("^数据库文件%1已被替换，原文件的WAL日志已改名为%1\\.replaced-"
                        "\\d{14}-wal保存。$")
                    .arg(QRegularExpression::escape(DbPath()))));
    MessageGuard::expect(QtWarningMsg,
        QRegularExpression(QString("^数据库文件%1正在被复制或不完整（只有%2字节，少于文件头记载的"
                                   "%3页×4096字节），等它完整后再写入。$")
                               .arg(QRegularExpression::escape(DbPath()))
                               .arg(Copied)
                               .arg(backup.size() / 4096)));
    // Logged once, however many batches wait.
    AddBatch(*worker, 3);
    AddBatch(*worker, 3);
    QVERIFY(!queue.isEmpty());
    QCOMPARE(queue.last().at(0).toInt(), 4);
    QCOMPARE(QFileInfo(DbPath()).size(), qint64(Copied));
    QVERIFY(!QDir(dir->path()).entryList({ "KestroData.pending*" }).isEmpty());
    QCOMPARE(QDir(dir->path()).entryList({ "KestroData.db.replaced-*" }).size(), reader ? 1 : 0);
    snapshot.reset();

    QCOMPARE(file.write(backup.mid(Copied)), qint64(backup.size() - Copied));
    file.close();
    QTRY_COMPARE_WITH_TIMEOUT(queue.last().at(0).toInt(), 0, 20000);
    QCOMPARE(FoundTotal(*worker), qint64(2000 + 6));
    worker->Shutdown();
    worker.reset();
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("PRAGMA integrity_check"), Rows { { "ok" } });
    QCOMPARE(
        db.Rows("SELECT count(*), sum(pageTotalCount) FROM TBL_STATS"), (Rows { { 202, 2006 } }));
}

// A copy cut off for good, found at a start: kept aside whole, never given
// tables of the store's own.
void tst_FileReplacement::cutOffCopyAtStartIsSetAside()
{
    {
        auto worker = MakeWorker();
        for (int i = 0; i < 200; ++i)
            AddBatch(*worker, 10);
        worker->Shutdown();
    }
    const QByteArray whole = ReadAll(DbPath());
    QFile file(DbPath());
    QVERIFY(WriteInPlace(file, whole.left(8192)));
    file.close();
    QFile::remove(DbPath() + "-wal");
    QFile::remove(DbPath() + "-shm");
    MessageGuard::expect(QtWarningMsg,
        QRegularExpression(QString("^数据库文件%1正在被复制或不完整（只有8192字节")
                               .arg(QRegularExpression::escape(DbPath()))));
    MessageGuard::expect(QtCriticalMsg,
        QRegularExpression(QString("^数据库文件%1无法使用（文件不完整：只有8192字节.*），"
                                   "已改名为%1\\.unusable-\\d{14}保存，并新建数据库文件。$")
                               .arg(QRegularExpression::escape(DbPath()))));
    auto worker = MakeWorker();
    const QStringList aside = QDir(dir->path()).entryList({ "KestroData.db.unusable-*" });
    QCOMPARE(aside.size(), 1);
    QCOMPARE(ReadAll(dir->path() + "/" + aside.at(0)), whole.left(8192));
    AddBatch(*worker, 7);
    QCOMPARE(FoundTotal(*worker), qint64(7));
}

// Another program's exclusive lock at the start hides the tables from the
// store: that is no file without tables, and none are made; the batches go
// in once the lock is gone.
void tst_FileReplacement::lockedFileAtStartIsNoFileWithoutTables()
{
    {
        auto worker = MakeWorker();
        for (int i = 0; i < 5; ++i)
            AddBatch(*worker, 10);
        worker->Shutdown();
    }
    {
        StoreTestDatabase db(DbPath());
        QCOMPARE(db.Rows("PRAGMA journal_mode=DELETE"), Rows { { "delete" } });
    }
    auto lock = std::make_unique<StoreTestDatabase>(DbPath());
    QCOMPARE(lock->Exec("BEGIN EXCLUSIVE"), QString());
    auto worker = MakeWorker();
    QSignalSpy queue(worker.get(), &KestroDatasWork::Signal_WriteQueueChanged);
    QCOMPARE(lock->Exec("ROLLBACK"), QString());
    lock.reset();
    AddBatch(*worker, 1);
    QTRY_VERIFY_WITH_TIMEOUT(queue.isEmpty() || queue.last().at(0).toInt() == 0, 20000);
    QCOMPARE(FoundTotal(*worker), qint64(51));
}

void tst_FileReplacement::replacedLoggedOnlyForAnotherFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("replacedLines");
    QTest::newRow("a sums table dropped") << "DROP TABLE KESTRO_SUM_STATS" << 0;
    QTest::newRow("the sums' state dropped") << "DROP TABLE KESTRO_SUM_STATE" << 0;
    QTest::newRow("another store's file moved over it") << "mv" << 1;
}

// The sums of another file and new sums of this one are both verified
// against the rows; only another file is reported as a replacement.
void tst_FileReplacement::replacedLoggedOnlyForAnotherFile()
{
    QFETCH(QString, change);
    QFETCH(int, replacedLines);
    const QString other = dir->path() + "/other";
    QVERIFY(QDir().mkpath(other));
    {
        KestroDatasWork otherStore(other);
        otherStore.SetClock([this] { return now.addDays(-1); });
        otherStore.Start();
        otherStore.Slot_AddProduct("M", 5, 0, 5, "[]");
        otherStore.Shutdown();
    }
    auto worker = MakeWorker();
    for (int i = 0; i < 10; ++i)
        AddBatch(*worker, 10);
    const QString replaced = QString("数据库文件%1已被替换，重新核对小时汇总。").arg(DbPath());
    InfoLines lines;
    if (change == "mv") {
        QCOMPARE(Run("mv", { other + "/KestroData.db", DbPath() }), QString());
    } else {
        StoreTestDatabase db(DbPath());
        QCOMPARE(db.Exec(change), QString());
    }
    AddBatch(*worker, 1);
    QCOMPARE(lines.Count(replaced), replacedLines);
    QCOMPARE(FoundTotal(*worker), change == "mv" ? qint64(1) : qint64(101));
    QSignalSpy idle(worker.get(), &KestroDatasWork::Signal_SumsIdle);
    worker->ReportSumsIdle();
    QVERIFY(idle.count() == 1 || idle.wait(20000));
    worker->Shutdown();
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT count(*) > 0 FROM KESTRO_SUM_STATS"), Rows { { 1 } });
    QCOMPARE(lines.Count(replaced), replacedLines);
}

KESTRO_TEST_GUILESS_MAIN(tst_FileReplacement)
#include "tst_filereplacement.moc"
