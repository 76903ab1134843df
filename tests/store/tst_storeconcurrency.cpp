#include "KestroDatas.h"
#include "KestroDatasWork.h"
#include "MessageGuard.h"
#include "StoreTestDatabase.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// The store thread may be held up for long on a busy machine.
constexpr int WaitMs = 60000;

const QString Start = QStringLiteral("2024-03-05 00:00:00");
const QString End = QStringLiteral("2024-03-06 00:00:00");

// camData of camera 0 alone, counting the batch's pieces.
QMap<int, QMap<QString, int>> CameraZero(int total)
{
    return { { 0, { { "camTotalCount", total }, { "camNGCount", 0 }, { "camOKCount", total } } } };
}

QDateTime Noon()
{
    return QDateTime::fromString("2024-03-05 12:00:00.000", "yyyy-MM-dd hh:mm:ss.zzz");
}

} // namespace

// Two panels on one host keep two stores on one file, each on its own thread.
class TestStoreConcurrency : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void storesStartingTogetherShareTheirSums();
    void findSeesOneSnapshotWhileAnotherStoreWrites();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

void TestStoreConcurrency::initTestCase()
{
    MessageGuard::install();
    qRegisterMetaType<HistoryProDatasMap>("QMap<QString,std::shared_ptr<HistoryProDatas> >");
}

void TestStoreConcurrency::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// Stores that start on a new file at the same moment make one set of sums
// and keep it: none drops another's tables, and the sums hold every row.
void TestStoreConcurrency::storesStartingTogetherShareTheirSums()
{
    for (int round = 0; round < 5; ++round) {
        std::vector<std::unique_ptr<KestroDatas>> stores;
        for (int i = 0; i < 4; ++i) {
            stores.push_back(std::make_unique<KestroDatas>(
                dir->path(), [i, round] { return Noon().addSecs(round * 60 + i); }));
            stores.back()->SetTaskName("M");
        }
        for (auto& store : stores)
            store->AddProduct(1, 0, 1, CameraZero(1));
    }
    StoreTestDatabase db(StoreTestDatabase::InFolder(dir->path()));
    QCOMPARE(db.Rows("SELECT count(*) FROM KESTRO_SUM_STATE WHERE name='@file'"),
        QVector<QVariantList> { { 1 } });
    QCOMPARE(db.Rows("SELECT count(*) FROM TBL_STATS"), QVector<QVariantList> { { 20 } });
    KestroDatasWork worker(dir->path());
    worker.Start();
    QSignalSpy idle(&worker, &KestroDatasWork::Signal_SumsIdle);
    worker.ReportSumsIdle();
    QVERIFY(idle.count() == 1 || idle.wait(WaitMs));
    QCOMPARE(db.Rows("SELECT sum(rows),sum(total) FROM KESTRO_SUM_STATS"),
        (QVector<QVariantList> { { 20, 20 } }));
}

// Every find, while another store keeps writing, sees whole batches only:
// a model's total always equals its camera's.
void TestStoreConcurrency::findSeesOneSnapshotWhileAnotherStoreWrites()
{
    qint64 tick = 0;
    KestroDatas writer(dir->path(), [&tick] { return Noon().addMSecs(10 * tick++); });
    writer.SetTaskName("M");
    writer.SetBatchInterval(0);
    KestroDatas reader(dir->path());
    QSignalSpy found(&reader, &KestroDatas::Signal_FindResult);
    for (int i = 0; i < 150; ++i) {
        writer.AddProduct(3, 0, 3, CameraZero(3));
        reader.FindData(Start, End, "M");
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 150, WaitMs);
    for (const QList<QVariant>& answer : qAsConst(found)) {
        const auto model = answer.at(0).value<HistoryProDatasMap>().value("M");
        if (!model)
            continue;
        QCOMPARE(model->pageTotalCount, model->camTotals.value(0).total);
    }
}

KESTRO_TEST_GUILESS_MAIN(TestStoreConcurrency)
#include "tst_storeconcurrency.moc"
