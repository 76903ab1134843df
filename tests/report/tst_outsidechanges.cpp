#include "HistoryReference.h"
#include "KestroDatasWork.h"
#include "MessageGuard.h"
#include "OutsideCommits.h"
#include "ReportProcess.h"
#include "StorePayloads.h"
#include "StoreTestDatabase.h"
#include "VerifiedRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

using kestro::OutsideCommits;
namespace StorePayloads = kestro::StorePayloads;
namespace VerifiedRecord = kestro::VerifiedRecord;

using ResultMap = QMap<QString, std::shared_ptr<HistoryProDatas>>;
using ItemsPtr = std::shared_ptr<HistoryProItems>;
using TrendPtr = std::shared_ptr<HistoryProTrend>;

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
const QStringList ModelNames { "KX-100", "KX-200" };
const QStringList ItemNames { u8"划痕", u8"脏污", u8"缺料" };
constexpr int WaitMs = 60000;

// Fails with the first difference a comparison found.
#define VERIFY_SAME(difference)                                                                    \
    do {                                                                                           \
        const QString found = (difference);                                                        \
        QVERIFY2(found.isEmpty(), qPrintable(found));                                              \
    } while (false)

// The ranges asked: the whole file, and one with edges inside hours.
const QList<QPair<QString, QString>> Ranges {
    { "2024-03-05 00:00:00", "2024-03-07 00:00:00" },
    { "2024-03-05 08:17:00", "2024-03-06 09:41:00" },
};

// Edits another program makes with its own connection, each a list of statements.
struct Edit {
    const char* name;
    QStringList statements;
};

const QString NthStats
    = QStringLiteral("(SELECT time FROM TBL_STATS ORDER BY time LIMIT 1 OFFSET %1)");

QList<Edit> Edits()
{
    return {
        { "count updated in place",
            { "UPDATE TBL_STATS SET pageTotalCount=pageTotalCount+1000 WHERE time="
                + NthStats.arg(20) } },
        { "model renamed in place",
            { "UPDATE TBL_STATS SET prjName='KX-9' WHERE time=" + NthStats.arg(30) } },
        { "item text changed",
            { QString::fromUtf8("UPDATE TBL_ITEM SET detectItem='{\"0\":[{\"name\":\"新项\","
                                "\"value\":7}],\"1\":[]}' WHERE time=(SELECT time FROM "
                                "TBL_ITEM ORDER BY time LIMIT 1 OFFSET 12)") } },
        { "rows deleted",
            { "DELETE FROM TBL_STATS WHERE time LIKE '2024-03-05 1%'",
                "DELETE FROM TBL_ITEM WHERE time LIKE '2024-03-05 1%'" } },
        { "rows replaced",
            { "INSERT OR REPLACE INTO TBL_STATS SELECT time,pageTotalCount+1,pageNGCount,"
              "pageOKCount,prjName,camData,detectItem FROM TBL_STATS WHERE time LIKE "
              "'2024-03-05 08%'" } },
        { "key moved to another hour",
            { "UPDATE TBL_STATS SET time='2024-03-05 23:59:59.999' WHERE time="
                + NthStats.arg(10) } },
        { "rowid reused below the watermark",
            { "DELETE FROM TBL_STATS WHERE rowid>(SELECT max(rowid)-4 FROM TBL_STATS)",
                "INSERT INTO TBL_STATS VALUES('2024-03-05 12:34:56.789',2000,0,2000,'KX-100',"
                "'[{\"camID\":0,\"camNGCount\":0,\"camOKCount\":2000,\"camTotalCount\":2000}]',"
                "'')" } },
        { "a table of the sums dropped", { "DROP TABLE KESTRO_SUM_CAM" } },
        { "the sums garbled", { "UPDATE KESTRO_SUM_STATS SET total=total+7, ok=ok+7" } },
        { "the log of changes dropped, then a count updated",
            { "DROP TABLE KESTRO_SUM_TOUCHED", "DROP TRIGGER KESTRO_WATCH_TBL_STATS_UPDATE",
                "UPDATE TBL_STATS SET pageTotalCount=pageTotalCount+1000 WHERE time="
                    + NthStats.arg(40) } },
    };
}

QJsonArray Triple(qint64 total, qint64 ng, qint64 ok)
{
    return { double(total), double(ng), double(ok) };
}

QJsonObject Models(const ResultMap& models)
{
    QJsonObject object;
    for (auto it = models.cbegin(); it != models.cend(); ++it) {
        const HistoryProDatas& d = *it.value();
        QJsonObject cams;
        for (auto cam = d.camTotals.cbegin(); cam != d.camTotals.cend(); ++cam)
            cams.insert(QString::number(cam.key()), Triple(cam->total, cam->ng, cam->ok));
        object.insert(it.key(),
            QJsonObject { { "first", d.tmFirst }, { "last", d.tmLast },
                { "total", double(d.pageTotalCount) }, { "ng", double(d.pageNGCount) },
                { "ok", double(d.pageOKCount) }, { "cams", cams } });
    }
    return object;
}

QJsonObject Items(const ItemsPtr& items)
{
    QJsonObject stations;
    for (auto station = items->tallies.cbegin(); station != items->tallies.cend(); ++station) {
        QJsonObject tally;
        for (auto item = station->cbegin(); item != station->cend(); ++item)
            tally.insert(item.key(), double(item.value()));
        stations.insert(QString::number(station.key()), tally);
    }
    return { { "any", items->anyObject }, { "stations", stations } };
}

QJsonArray Trend(const TrendPtr& trend)
{
    QJsonArray points;
    for (const HistoryTrendPoint& point : trend->points) {
        QJsonArray row { point.hour };
        for (const QJsonValue& value : Triple(point.total, point.ng, point.ok))
            row.append(value);
        points.append(row);
    }
    return points;
}

QString Text(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// What the dialog is handed for a find: the worker's three answers.
QString FromStore(
    KestroDatasWork& worker, const QString& start, const QString& end, const QString& prj)
{
    QSignalSpy models(&worker, &KestroDatasWork::Signal_FindResult);
    QSignalSpy items(&worker, &KestroDatasWork::Signal_FindItemResult);
    QSignalSpy trends(&worker, &KestroDatasWork::Signal_FindTrendResult);
    worker.Slot_FindData(start, end, prj);
    worker.Slot_FindTrendData(start, end, prj);
    if (!prj.isEmpty())
        worker.Slot_FindItemData(start, end, prj);
    if (models.isEmpty() || trends.isEmpty() || (!prj.isEmpty() && items.isEmpty()))
        return QStringLiteral("<no answer>");
    QJsonObject answer { { "models", Models(models.at(0).at(0).value<ResultMap>()) },
        { "trend", Trend(trends.at(0).at(0).value<TrendPtr>()) } };
    if (!prj.isEmpty())
        answer.insert("items", Items(items.at(0).at(0).value<ItemsPtr>()));
    return Text(answer);
}

// The cells of kestro-report's JSON that carry figures: every model row, then
// the model's stations and each station's items.
QStringList ReportCells(const QByteArray& json)
{
    QStringList cells;
    const QJsonObject tables = QJsonDocument::fromJson(json).object();
    for (auto table = tables.constBegin(); table != tables.constEnd(); ++table) {
        for (const QJsonValue& value : table.value().toArray()) {
            const QJsonObject row = value.toObject();
            QStringList picked { table.key() };
            for (const char* column : { "产品型号", "相机", "开始时间", "结束时间", "总数",
                     "OK总数", "NG总数", "检测项", "数量" }) {
                const QString name = QString::fromUtf8(column);
                if (row.contains(name))
                    picked << row.value(name).toString();
            }
            cells << picked.join(QLatin1Char('|'));
        }
    }
    cells.sort();
    return cells;
}

// The same cells made from the reference's answer for one model.
QStringList ReferenceCells(const QJsonObject& answer, const QString& prj)
{
    QStringList cells;
    const QJsonObject models = answer.value("models").toObject();
    const auto number = [](const QJsonValue& value) { return QString::number(value.toDouble()); };
    for (auto it = models.constBegin(); it != models.constEnd(); ++it) {
        const QJsonObject m = it.value().toObject();
        cells << QStringList { QString::fromUtf8("型号统计数据"), it.key(),
            m.value("first").toString(), m.value("last").toString(), number(m.value("total")),
            number(m.value("ok")), number(m.value("ng")) }
                     .join(QLatin1Char('|'));
    }
    if (!models.contains(prj))
        return cells;
    const QJsonObject cams = models.value(prj).toObject().value("cams").toObject();
    const QString stationTitle = QString::fromUtf8("工位统计数据（型号：%1）").arg(prj);
    for (int cam = 0; cam < 3; ++cam) {
        const QJsonArray sums = cams.value(QString::number(cam)).toArray({ 0, 0, 0 });
        cells << QStringList { stationTitle, QString::number(cam), number(sums.at(0)),
            number(sums.at(2)), number(sums.at(1)) }
                     .join(QLatin1Char('|'));
    }
    const QJsonObject stations = answer.value("items").toObject().value("stations").toObject();
    for (auto station = stations.constBegin(); station != stations.constEnd(); ++station) {
        const QString title = QString::fromUtf8("工位%1分类数据（型号：%2）")
                                  .arg(station.key().toInt() + 1)
                                  .arg(prj);
        const QJsonObject tally = station.value().toObject();
        for (auto item = tally.constBegin(); item != tally.constEnd(); ++item)
            cells << QStringList { title, item.key(), number(item.value()) }.join(QLatin1Char('|'));
    }
    cells.sort();
    return cells;
}

} // namespace

// Another program edits the rows or the store's own tables: in place, by
// delete, by replace, by moving a key, by reusing a rowid, or by dropping or
// garbling the sums. Whatever it did, the dialog's answers and kestro-report
// give what a reader of every row gives, whether no store runs, a store has
// just started, or a store was running when the edit was made.
class tst_OutsideChanges : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void referenceReadsTheStoresRows();
    void editWhileNoStoreRuns_data();
    void editWhileNoStoreRuns();
    void editWhileAStoreRuns_data();
    void editWhileAStoreRuns();
    void ownWritesKeepTheSumsVerified();
    void twoStoresOnOneFileComeToRest();
    void outsideCommitBeforeACloseIsNotVouchedFor();
    void reportTrustsTheSumsOnlyWhereVouched();
    void storeTrustsTheSumsAtOnceWhereVouched();
    void editWithItsTimesPutBackIsFound();
    void readersLeaveTheRecordStanding();
    void anotherStoresWritesKeepTheSumsTrusted();

private:
    QString DbPath() const { return dir->path() + "/KestroData.db"; }
    std::unique_ptr<KestroDatasWork> StartStore();
    void SettleSums(KestroDatasWork& worker);
    // Batches through the store's own write path, every 13 minutes over two days.
    void WriteDays(KestroDatasWork& worker);
    void ApplyEdit(const QStringList& statements);
    // The reference's answer; the rows only change with an edit.
    QJsonObject Reference(const QPair<QString, QString>& range, const QString& prj);
    // The first range and model where the store's answer is not the reference's.
    QString StoreDifference(KestroDatasWork& worker);
    QString ReportDifference();
    static void EditsTable();

    std::unique_ptr<QTemporaryDir> dir;
    QDateTime now;
    QMap<QString, QJsonObject> references;
};

void tst_OutsideChanges::initTestCase()
{
    MessageGuard::install();
    qRegisterMetaType<ItemsPtr>("std::shared_ptr<HistoryProItems>");
    qRegisterMetaType<std::shared_ptr<HistoryProDatas>>("std::shared_ptr<HistoryProDatas>");
    qRegisterMetaType<ResultMap>("QMap<QString,std::shared_ptr<HistoryProDatas> >");
    qRegisterMetaType<TrendPtr>("std::shared_ptr<HistoryProTrend>");
}

void tst_OutsideChanges::init()
{
    references.clear();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    auto writer = StartStore();
    WriteDays(*writer);
    SettleSums(*writer);
    writer->Shutdown();
}

void tst_OutsideChanges::cleanup()
{
    dir.reset();
}

std::unique_ptr<KestroDatasWork> tst_OutsideChanges::StartStore()
{
    auto worker = std::make_unique<KestroDatasWork>(dir->path());
    worker->SetClock([this] { return now; });
    worker->Start();
    return worker;
}

void tst_OutsideChanges::SettleSums(KestroDatasWork& worker)
{
    QSignalSpy idle(&worker, &KestroDatasWork::Signal_SumsIdle);
    worker.ReportSumsIdle();
    QVERIFY(idle.count() == 1 || idle.wait(WaitMs));
}

void tst_OutsideChanges::WriteDays(KestroDatasWork& worker)
{
    QRandomGenerator random(11);
    const QDateTime begin = QDateTime::fromString("2024-03-05 00:00:00.000", TimeFormat);
    for (int minutes = 0; minutes < 2 * 24 * 60; minutes += 13) {
        now = begin.addSecs(minutes * 60).addMSecs(minutes % 1000);
        const QString prj = ModelNames.at((minutes / 240) % ModelNames.size());
        StorePayloads::Tallies cams;
        StorePayloads::Tallies stations;
        for (int cam = 0; cam < 3; ++cam) {
            const int total = random.bounded(100, 900);
            const int ng = random.bounded(0, 30);
            cams[cam] = { { "camTotalCount", total }, { "camNGCount", ng },
                { "camOKCount", total - ng } };
            for (const QString& name : ItemNames) {
                if (random.bounded(2) == 0)
                    stations[cam][name] = random.bounded(1, 9);
            }
        }
        const int ng = random.bounded(0, 40);
        worker.Slot_AddProduct(prj, 1000, ng, 1000 - ng, StorePayloads::CamDataText(cams));
        worker.Slot_AddDetectItem(prj, StorePayloads::DetectItemText(stations));
    }
}

QJsonObject tst_OutsideChanges::Reference(const QPair<QString, QString>& range, const QString& prj)
{
    const QString key = range.first + '|' + range.second + '|' + prj;
    if (!references.contains(key))
        references.insert(key, HistoryReference::Answer(DbPath(), range.first, range.second, prj));
    return references.value(key);
}

void tst_OutsideChanges::ApplyEdit(const QStringList& statements)
{
    references.clear();
    StoreTestDatabase db(DbPath());
    QCOMPARE(db.error, QString());
    for (const QString& statement : statements)
        QCOMPARE(db.Exec(statement), QString());
}

QString tst_OutsideChanges::StoreDifference(KestroDatasWork& worker)
{
    for (const auto& range : Ranges) {
        for (const QString& prj : QStringList { QString(), "KX-100", "KX-200", "KX-9" }) {
            const QString expected = Text(Reference(range, prj));
            const QString answer = FromStore(worker, range.first, range.second, prj);
            if (answer != expected)
                return QStringLiteral("[%1, %2] %3\nstore:     %4\nreference: %5")
                    .arg(range.first, range.second, prj, answer, expected);
        }
    }
    return QString();
}

QString tst_OutsideChanges::ReportDifference()
{
    for (const auto& range : Ranges) {
        for (const QString& prj : ModelNames) {
            const ReportProcess::Result report = ReportProcess::Run({ "--db", DbPath(), "--from",
                range.first, "--to", range.second, "--model", prj, "--format", "json" });
            if (!report.finished || report.exitCode != 0)
                return QStringLiteral("report failed (%1): %2")
                    .arg(report.exitCode)
                    .arg(report.errors);
            const QStringList cells = ReportCells(report.output);
            const QStringList expected = ReferenceCells(Reference(range, prj), prj);
            if (cells != expected)
                return QStringLiteral("[%1, %2] %3\nreport:    %4\nreference: %5")
                    .arg(range.first, range.second, prj, cells.join(" ; "), expected.join(" ; "));
        }
    }
    return QString();
}

void tst_OutsideChanges::EditsTable()
{
    QTest::addColumn<QStringList>("statements");
    for (const Edit& edit : Edits())
        QTest::newRow(edit.name) << edit.statements;
}

// A control for the comparison itself: on the store's own file the reference,
// the store and the report agree, and the reference is not trivially empty.
void tst_OutsideChanges::referenceReadsTheStoresRows()
{
    const QJsonObject all
        = HistoryReference::Answer(DbPath(), Ranges.at(0).first, Ranges.at(0).second, "KX-100");
    QVERIFY2(!all.contains("error"), qPrintable(all.value("error").toString()));
    const QJsonObject model = all.value("models").toObject().value("KX-100").toObject();
    StoreTestDatabase db(DbPath(), StoreTestDatabase::Mode::ReadOnly);
    const auto rows = db.Rows("SELECT count(*) FROM TBL_STATS WHERE prjName='KX-100'");
    QVERIFY(!rows.isEmpty() && rows.at(0).at(0).toInt() > 0);
    QCOMPARE(model.value("total").toDouble(), 1000.0 * rows.at(0).at(0).toInt());
    QCOMPARE(all.value("items").toObject().value("stations").toObject().size(), 3);
    auto store = StartStore();
    VERIFY_SAME(StoreDifference(*store));
    store->Shutdown();
    VERIFY_SAME(ReportDifference());
}

void tst_OutsideChanges::editWhileNoStoreRuns_data()
{
    EditsTable();
}

// The report reads the edited file with no store running; then a store
// starts on it and answers at once and once its upkeep has come to rest.
void tst_OutsideChanges::editWhileNoStoreRuns()
{
    QFETCH(QStringList, statements);
    ApplyEdit(statements);
    VERIFY_SAME(ReportDifference());
    auto store = StartStore();
    VERIFY_SAME(StoreDifference(*store));
    SettleSums(*store);
    VERIFY_SAME(StoreDifference(*store));
    store->Shutdown();
    VERIFY_SAME(ReportDifference());
}

void tst_OutsideChanges::editWhileAStoreRuns_data()
{
    EditsTable();
}

// The edit lands while a store has the file open: its next find already
// reads what the rows say, so does its find once the upkeep has checked the
// file again, and so does the report meanwhile.
void tst_OutsideChanges::editWhileAStoreRuns()
{
    QFETCH(QStringList, statements);
    auto store = StartStore();
    SettleSums(*store);
    ApplyEdit(statements);
    VERIFY_SAME(StoreDifference(*store));
    VERIFY_SAME(ReportDifference());
    SettleSums(*store);
    VERIFY_SAME(StoreDifference(*store));
    store->Shutdown();
    VERIFY_SAME(ReportDifference());
}

// The store's own commits leave data_version alone: after writing it closes
// with every hour still verified, and says so beside the file.
void tst_OutsideChanges::ownWritesKeepTheSumsVerified()
{
    auto store = StartStore();
    SettleSums(*store);
    now = QDateTime::fromString("2024-03-06 12:00:00.000", TimeFormat);
    store->Slot_AddProduct("KX-100", 10, 1, 9, "[]");
    store->Slot_AddDetectItem("KX-100", "{}");
    store->Shutdown();
    QVERIFY(VerifiedRecord::Vouches(DbPath()));
    VERIFY_SAME(ReportDifference());
}

// Each store's commits are another connection's to the other: both answer
// what the rows say after the other's writes, and both come to rest.
void tst_OutsideChanges::twoStoresOnOneFileComeToRest()
{
    auto first = StartStore();
    auto second = StartStore();
    SettleSums(*first);
    SettleSums(*second);
    now = QDateTime::fromString("2024-03-06 12:00:00.000", TimeFormat);
    first->Slot_AddProduct("KX-200", 10, 1, 9, "[]");
    references.clear();
    VERIFY_SAME(StoreDifference(*second));
    for (int round = 0; round < 3; ++round) {
        SettleSums(*first);
        SettleSums(*second);
    }
    VERIFY_SAME(StoreDifference(*first));
    VERIFY_SAME(StoreDifference(*second));
}

// A commit by another connection that no operation of the store saw before it
// closed is still seen by the close: nothing is vouched for.
void tst_OutsideChanges::outsideCommitBeforeACloseIsNotVouchedFor()
{
    auto store = StartStore();
    SettleSums(*store);
    ApplyEdit(Edits().at(0).statements);
    store->Shutdown();
    QVERIFY(!VerifiedRecord::Vouches(DbPath()));
    VERIFY_SAME(ReportDifference());
}

// A control for the report: a record vouching for garbled sums makes it show
// them, so it does read the sums where a record vouches; without the record
// it reads the rows.
void tst_OutsideChanges::reportTrustsTheSumsOnlyWhereVouched()
{
    QVERIFY(VerifiedRecord::Vouches(DbPath()));
    VERIFY_SAME(ReportDifference());
    ApplyEdit({ "UPDATE KESTRO_SUM_STATS SET total=total+7" });
    QVERIFY(!VerifiedRecord::Vouches(DbPath()));
    VERIFY_SAME(ReportDifference());
    VerifiedRecord::Write(DbPath(), OutsideCommits::FileState(DbPath()));
    QVERIFY(!ReportDifference().isEmpty());
}

// A control for the store's start: on a file whose record vouches for it
// the first find already answers from the sums, garbled or not.
void tst_OutsideChanges::storeTrustsTheSumsAtOnceWhereVouched()
{
    auto honest = StartStore();
    VERIFY_SAME(StoreDifference(*honest));
    honest->Shutdown();
    honest.reset();
    // Garbled the way only a store could, without a trace in the file.
    ApplyEdit({ "BEGIN", "UPDATE KESTRO_SUM_STATS SET total=total+7",
        "DELETE FROM KESTRO_SUM_TOUCHED", "COMMIT" });
    VerifiedRecord::Write(DbPath(), OutsideCommits::FileState(DbPath()));
    auto store = StartStore();
    QVERIFY(!StoreDifference(*store).isEmpty());
}

// An edit whose file keeps its size and gets its modification time back
// still changed the file's change time: no store trusts the old record.
void tst_OutsideChanges::editWithItsTimesPutBackIsFound()
{
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(DbPath()).constData(), &before), 0);
    ApplyEdit(Edits().at(0).statements);
    const struct timespec times[2] = { before.st_atim, before.st_mtim };
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(DbPath()).constData(), times, 0), 0);
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(DbPath()).constData(), &after), 0);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QVERIFY(!QFile::exists(DbPath() + QStringLiteral("-wal")));
    QVERIFY(!VerifiedRecord::Vouches(DbPath()));
    auto store = StartStore();
    VERIFY_SAME(StoreDifference(*store));
    VERIFY_SAME(ReportDifference());
}

// Readers after the close (a report, a browser, read-only or not) leave at
// most an empty WAL file behind: the record still vouches for the file.
void tst_OutsideChanges::readersLeaveTheRecordStanding()
{
    QVERIFY(VerifiedRecord::Vouches(DbPath()));
    for (const auto mode :
        { StoreTestDatabase::Mode::ReadOnly, StoreTestDatabase::Mode::ReadWrite }) {
        StoreTestDatabase db(DbPath(), mode);
        QVERIFY(!db.Rows("SELECT count(*) FROM TBL_STATS").isEmpty());
    }
    VERIFY_SAME(ReportDifference());
    QVERIFY(VerifiedRecord::Vouches(DbPath()));
}

// Two stores on one file: each one's writes keep the rows and the sums true
// to each other, so the other trusts the sums on (it closes with every hour
// verified and says so), while another program's edit among them is found.
void tst_OutsideChanges::anotherStoresWritesKeepTheSumsTrusted()
{
    auto first = StartStore();
    auto second = StartStore();
    SettleSums(*first);
    SettleSums(*second);
    now = QDateTime::fromString("2024-03-06 12:00:00.000", TimeFormat);
    second->Slot_AddProduct("KX-200", 10, 1, 9, "[]");
    second->Slot_AddDetectItem("KX-200", "{}");
    references.clear();
    VERIFY_SAME(StoreDifference(*first));
    ApplyEdit(Edits().at(0).statements);
    second->Slot_AddProduct("KX-200", 20, 2, 18, "[]");
    references.clear();
    VERIFY_SAME(StoreDifference(*first));
    SettleSums(*first);
    second->Slot_AddProduct("KX-100", 30, 3, 27, "[]");
    references.clear();
    VERIFY_SAME(StoreDifference(*first));
    first->Shutdown();
    QVERIFY(VerifiedRecord::Vouches(DbPath()));
}

KESTRO_TEST_GUILESS_MAIN(tst_OutsideChanges)
#include "tst_outsidechanges.moc"
