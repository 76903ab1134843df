#include "KestroDatasWork.h"
#include "MessageGuard.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>

namespace {

constexpr qint64 WalLimitBytes = 1 << 20;
// Far past the limit, so a WAL left at its size cannot pass for one cut back.
constexpr qint64 GrownWalBytes = 4 * WalLimitBytes;
// Bounds the growth loop should the WAL never grow.
constexpr int MaxBatches = 20000;
const QString CamText
    = QStringLiteral(R"([{"camID":0,"camNGCount":2,"camOKCount":28,"camTotalCount":30}])");

using Connection = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

// Another program's connection, with SQLite's own calls, so the test decides
// exactly when it holds a snapshot and when it checkpoints.
Connection OpenOther(const QString& path)
{
    sqlite3* handle = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    return Connection(handle, &sqlite3_close);
}

QString Run(sqlite3* connection, const char* sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(connection, sql, nullptr, nullptr, &error);
    const QString text
        = rc == SQLITE_OK ? QString() : QString::fromUtf8(error ? error : sqlite3_errstr(rc));
    sqlite3_free(error);
    return text;
}

} // namespace

// The store's WAL file on disk, which another program's long read made grow:
// it must not keep that size once SQLite starts the WAL over.
class tst_WalCutBack : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void walGrownBehindAReaderIsCutBackWhenItStartsOver();

private:
    QString DbPath() const { return dir.path() + QStringLiteral("/KestroData.db"); }
    qint64 WalBytes() const { return QFileInfo(DbPath() + QStringLiteral("-wal")).size(); }
    void AddBatch(KestroDatasWork& worker);

    QTemporaryDir dir;
    QDateTime now = QDateTime::fromString("2024-03-05 08:00:00.000", "yyyy-MM-dd hh:mm:ss.zzz");
};

void tst_WalCutBack::initTestCase()
{
    MessageGuard::install();
    QVERIFY(dir.isValid());
}

void tst_WalCutBack::AddBatch(KestroDatasWork& worker)
{
    now = now.addSecs(1);
    worker.Slot_AddProduct(QStringLiteral("KX-100"), 30, 2, 28, CamText);
}

// Every commit's checkpoint cuts the WAL to nothing unless a reader stands in
// its way. Here a snapshot keeps every batch in the WAL; another program then
// checkpoints it all without starting it over, and a new reader reads the
// file alone (read-mark 0). The store's next batch starts the WAL over from
// its first frame, which leaves SQLite's size limit as the only cut: that
// reader keeps the checkpoint after the commit from doing it.
void tst_WalCutBack::walGrownBehindAReaderIsCutBackWhenItStartsOver()
{
    KestroDatasWork worker(dir.path());
    worker.SetClock([this] { return now; });
    worker.Start();
    AddBatch(worker);
    QCOMPARE(WalBytes(), qint64(0));

    Connection reader = OpenOther(DbPath());
    QVERIFY(reader);
    QCOMPARE(Run(reader.get(), "BEGIN; SELECT count(*) FROM TBL_STATS"), QString());
    for (int batch = 0; batch < MaxBatches && WalBytes() < GrownWalBytes; ++batch)
        AddBatch(worker);
    QVERIFY(WalBytes() >= GrownWalBytes);
    QCOMPARE(Run(reader.get(), "COMMIT"), QString());

    int walFrames = -1;
    int checkpointed = -1;
    QCOMPARE(sqlite3_wal_checkpoint_v2(
                 reader.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &walFrames, &checkpointed),
        SQLITE_OK);
    QVERIFY(walFrames > 0);
    QCOMPARE(checkpointed, walFrames);
    QVERIFY(WalBytes() >= GrownWalBytes);

    QCOMPARE(Run(reader.get(), "BEGIN; SELECT count(*) FROM TBL_STATS"), QString());
    AddBatch(worker);
    QVERIFY2(WalBytes() <= WalLimitBytes, qPrintable(QString::number(WalBytes())));
    QCOMPARE(Run(reader.get(), "COMMIT"), QString());

    // With no reader left, the checkpoint after the commit empties it again.
    AddBatch(worker);
    QCOMPARE(WalBytes(), qint64(0));
}

KESTRO_TEST_GUILESS_MAIN(tst_WalCutBack)
#include "tst_walcutback.moc"
