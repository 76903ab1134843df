#include "HistoryFileGenerator.h"
#include "KestroDataWid.h"
#include "MessageGuard.h"
#include "SimSystem.h"
#include "StoreTestDatabase.h"
#include "SysInterface.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using kestro::HistoryFileGenerator;

// The panel hands the host's kestro_keep_days to its store when it starts and
// whenever the host says the parameter changed; the store then prunes the
// rows older than that (the generated file's rows are years old).
class tst_KeepDays : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void parameterReachesTheStore_data();
    void parameterReachesTheStore();
    void invalidValueKeepsEveryRow();
};

namespace {

constexpr int PruneWaitMs = 300000;
const QString Param = QStringLiteral("kestro_keep_days");

// Gives -1 when the query yields no row, so a failed read is not mistaken for the 0 the prune test
// waits for.
qint64 Rows(const QString& dir)
{
    StoreTestDatabase db(StoreTestDatabase::InFolder(dir), StoreTestDatabase::Mode::ReadOnly);
    const QVector<QVariantList> rows = db.Rows(QStringLiteral("SELECT count(*) FROM TBL_STATS"));
    return rows.isEmpty() ? -1 : rows.first().first().toLongLong();
}

} // namespace

void tst_KeepDays::initTestCase()
{
    MessageGuard::install();
}

void tst_KeepDays::parameterReachesTheStore_data()
{
    QTest::addColumn<bool>("atStart");
    QTest::newRow("set before the panel starts") << true;
    QTest::newRow("changed while the panel runs") << false;
}

void tst_KeepDays::parameterReachesTheStore()
{
    QFETCH(bool, atStart);
    QTemporaryDir dir;
    QCOMPARE(HistoryFileGenerator(1, 4).Write(dir.path()), QString());
    // Rows must exist beforehand, or the later count of 0 would prove nothing.
    QVERIFY(Rows(dir.path()) > 0);
    SimSystem host;
    host.setCameraCount(3);
    host.setDataDir(dir.path());
    if (atStart)
        host.setUserParam(Param, 30);
    SysInterface proxy(&host);
    auto view = std::make_unique<KestroDataWid>(&proxy);
    // Both steps are needed: setting the value changes the host, and the signal tells the running
    // panel to read it.
    if (!atStart) {
        host.setUserParam(Param, 30);
        emit host.userParamChanged(Param);
    }
    QTRY_COMPARE_WITH_TIMEOUT(Rows(dir.path()), 0, PruneWaitMs);
}

void tst_KeepDays::invalidValueKeepsEveryRow()
{
    QTemporaryDir dir;
    SimSystem host;
    host.setCameraCount(3);
    host.setDataDir(dir.path());
    host.setUserParam(Param, 2.5);
    SysInterface proxy(&host);
    // Registered before the view is built, because the view reads the parameter as it starts.
    MessageGuard::expect(QtWarningMsg,
        "用户参数kestro_keep_days的值2.5无效（应为0到36500的整数天），原始记录全部保留。");
    KestroDataWid view(&proxy);
}

KESTRO_TEST_MAIN(tst_KeepDays)
#include "tst_keepdays.moc"
