#include "MessageGuard.h"
#include "StoreTestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <pwd.h>
#include <unistd.h>

using Rows = QVector<QVariantList>;

namespace {

const auto ReadOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
const auto Writable = ReadOnly | QFileDevice::WriteOwner;
// A hang guard, not a speed goal: far above the store's 10 ms retries.
constexpr int AnswerWaitMs = 60000;

// The store as its own process, as an unprivileged user (StoreChild.cpp).
class StoreChild {
public:
    explicit StoreChild(const QString& folder)
    {
        process.start(QStringLiteral(STORE_CHILD), { folder });
    }
    ~StoreChild()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // Sends a command, or nothing, and returns the answer line.
    QString Ask(const QString& command = QString())
    {
        if (!command.isEmpty())
            process.write(command.toUtf8() + '\n');
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(AnswerWaitMs))
                return QStringLiteral("<no answer> ") + Log();
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    }
    bool Finished()
    {
        return process.waitForFinished(AnswerWaitMs) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
    QString Log() { return QString::fromUtf8(process.readAllStandardError()); }

private:
    QProcess process;
};

} // namespace

// A spell during which the database file is read-only: SQLite makes the WAL
// and its index with the file's mode then, and they stay read-only after it.
// Writing resumes within the retry interval once the file is writable, in the
// running store and at the next start. Run as "nobody", since file modes do
// not stop root.
class tst_ReadOnlySpell : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void writingResumesAfterTheSpell();

private:
    bool SetMode(QFileDevice::Permissions mode) { return QFile::setPermissions(DbPath(), mode); }
    QString DbPath() const { return folder + "/KestroData.db"; }
    QStringList SideFiles() const
    {
        return QDir(folder).entryList({ QStringLiteral("KestroData.pending*") }, QDir::Files);
    }

    std::unique_ptr<QTemporaryDir> dir;
    QString folder;
};

void tst_ReadOnlySpell::initTestCase()
{
    MessageGuard::install();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    folder = dir->path() + "/store";
    QVERIFY(QDir(dir->path()).mkdir("store"));
    if (::geteuid() != 0)
        return;
    const passwd* nobody = ::getpwnam("nobody");
    QVERIFY2(nobody, "the child runs as nobody");
    QVERIFY(QFile::setPermissions(dir->path(),
        Writable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    QCOMPARE(::chown(qPrintable(folder), nobody->pw_uid, nobody->pw_gid), 0);
}

void tst_ReadOnlySpell::writingResumesAfterTheSpell()
{
    {
        StoreChild store(folder);
        QCOMPARE(store.Ask(), QString("started 0"));
        QCOMPARE(store.Ask("add 1"), QString("waiting 0"));
        QVERIFY(SetMode(ReadOnly));
        QCOMPARE(store.Ask("add 2"), QString("waiting 2"));
        // The spell's mark: journal files that only the spell allowed.
        QCOMPARE(QFileInfo(DbPath() + "-wal").permissions() & 0222, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(DbPath() + "-shm").permissions() & 0222, QFileDevice::Permissions());
        QVERIFY(SetMode(Writable));
        QCOMPARE(store.Ask("drain 30000"), QString("waiting 0"));
        QCOMPARE(store.Ask("add 3"), QString("waiting 0"));

        // A spell over the store's close: the batch goes to the side file.
        QVERIFY(SetMode(ReadOnly));
        QCOMPARE(store.Ask("add 4"), QString("waiting 2"));
        QCOMPARE(store.Ask("quit"), QString("quit"));
        QVERIFY(store.Finished());
        QVERIFY(store.Log().contains("attempt to write a readonly database"));
    }
    QCOMPARE(SideFiles().size(), 1);
    QVERIFY(SetMode(Writable));
    {
        StoreChild store(folder);
        QCOMPARE(store.Ask(), QString("started 0"));
        QCOMPARE(store.Ask("quit"), QString("quit"));
        QVERIFY(store.Finished());
    }
    QCOMPARE(SideFiles(), QStringList());
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.Rows("SELECT count(*), sum(pageTotalCount) FROM TBL_STATS"), (Rows { { 4, 10 } }));
    QCOMPARE(db.Rows("SELECT count(*) FROM TBL_ITEM"), (Rows { { 4 } }));
}

KESTRO_TEST_GUILESS_MAIN(tst_ReadOnlySpell)
#include "tst_readonlyspell.moc"
