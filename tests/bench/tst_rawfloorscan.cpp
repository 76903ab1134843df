#include "HistoryFileGenerator.h"
#include "KestroDatasWork.h"
#include "MessageGuard.h"
#include "RawFloorScan.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using kestro::HistoryFileGenerator;

using ResultMap = QMap<QString, std::shared_ptr<HistoryProDatas>>;
using Cameras = std::map<long long, RawFloorScan::Camera>;

// The alias is needed here: the comma inside the std::map type would split the macro's argument.
Q_DECLARE_METATYPE(Cameras)

namespace {

// Brings the store's camera totals into the scanner's type. The initialiser goes by position, so
// total, ng, ok has to match the order in which Camera takes them.
Cameras CamerasOf(const QMap<qint64, HistoryCamTotals>& camTotals)
{
    Cameras cameras;
    for (auto cam = camTotals.cbegin(); cam != camTotals.cend(); ++cam)
        cameras[cam.key()] = { cam->total, cam->ng, cam->ok };
    return cameras;
}

// Writes each camera as id:total/ng/ok. std::map iterates by ascending id, so equal contents give
// equal text whatever order they were added in; an empty map gives an empty string.
QString Describe(const Cameras& cameras)
{
    QStringList parts;
    for (const auto& [id, cam] : cameras)
        parts << QStringLiteral("%1:%2/%3/%4").arg(id).arg(cam.total).arg(cam.ng).arg(cam.ok);
    return parts.join(QLatin1Char(' '));
}

Cameras Scan(const QByteArray& text)
{
    Cameras cameras;
    RawFloorScan::AddCamData(text.constData(), std::size_t(text.size()), cameras);
    return cameras;
}

} // namespace

// The raw floor reads the same rows as the store's find and sums them alike.
class tst_RawFloorScan : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs a test once for each row of the _data slot that bears its name.
    void agreesWithStoreFind_data();
    void agreesWithStoreFind();
    void camDataScanner_data();
    void camDataScanner();
    void failureIsReported_data();
    void failureIsReported();

private:
    // The scan takes the database file as a byte path in the file system's encoding, while the
    // store's worker is given the folder.
    std::string DbPath() const
    {
        return QFile::encodeName(dir.path() + QStringLiteral("/KestroData.db")).toStdString();
    }

    QTemporaryDir dir;
};

void tst_RawFloorScan::initTestCase()
{
    MessageGuard::install();
    // QSignalSpy can keep an argument only if its type is registered under the name the signal's
    // signature uses, so the string must follow that spelling.
    qRegisterMetaType<ResultMap>("QMap<QString,std::shared_ptr<HistoryProDatas> >");
    // Write answers with a text; an empty one counts as success here.
    QCOMPARE(HistoryFileGenerator(2, 4).Write(dir.path()), QString());
}

void tst_RawFloorScan::agreesWithStoreFind_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("model");
    // The fewest models a row must find. Without it, two searches that both found nothing would
    // pass as agreeing.
    QTest::addColumn<int>("minModels");

    QTest::newRow("whole file, all") << "2024-01-01 00:00:00"
                                     << "2024-01-03 00:00:00"
                                     << "" << 2;
    QTest::newRow("whole file, one") << "2024-01-01 00:00:00"
                                     << "2024-01-03 00:00:00"
                                     << "KX-200" << 1;
    QTest::newRow("last day, all") << "2024-01-02 00:00:00"
                                   << "2024-01-03 00:00:00"
                                   << "" << 2;
    QTest::newRow("one hour, all") << "2024-01-01 13:00:00"
                                   << "2024-01-01 14:00:00"
                                   << "" << 1;
    // Bounds without milliseconds: a row in the end's second stays out.
    QTest::newRow("one window") << "2024-01-01 00:00:04"
                                << "2024-01-01 00:00:08"
                                << "" << 1;
    // A minimum of 0 does not itself demand an empty result; the scan still has to find as many
    // models as the store.
    QTest::newRow("reversed") << "2024-01-02 00:00:00"
                              << "2024-01-01 00:00:00"
                              << "" << 0;
    QTest::newRow("unknown model") << "2024-01-01 00:00:00"
                                   << "2024-01-03 00:00:00"
                                   << "KX-999" << 0;
}

void tst_RawFloorScan::agreesWithStoreFind()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, model);
    QFETCH(int, minModels);

    KestroDatasWork worker(dir.path());
    // The spy must be in place before the call. The count is checked right after it with no event
    // loop in between, so the result has to be emitted during the call.
    QSignalSpy found(&worker, &KestroDatasWork::Signal_FindResult);
    worker.Slot_FindData(start, end, model);
    QCOMPARE(found.count(), 1);
    const ResultMap store = found.first().first().value<ResultMap>();

    RawFloorScan floor(DbPath());
    QVERIFY2(floor.Run(start.toStdString(), end.toStdString(), model.toStdString()),
        floor.error().c_str());
    const RawFloorScan::Models& sums = floor.models();
    // Equal sizes, together with the lookup of each store key below, prove that both sides hold
    // the same models and the scan has no extra ones.
    QCOMPARE(int(sums.size()), store.size());
    QVERIFY(int(sums.size()) >= minModels);
    for (auto it = store.cbegin(); it != store.cend(); ++it) {
        const auto entry = sums.find(it.key().toStdString());
        QVERIFY2(entry != sums.end(), qPrintable(it.key()));
        const RawFloorScan::Model& sum = entry->second;
        QCOMPARE(sum.total, it.value()->pageTotalCount);
        QCOMPARE(sum.ng, it.value()->pageNGCount);
        QCOMPARE(sum.ok, it.value()->pageOKCount);
        QCOMPARE(Describe(sum.cameras), Describe(CamerasOf(it.value()->camTotals)));
    }
}

void tst_RawFloorScan::camDataScanner_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("cameras");

    // Expected text puts the total first: 20 in all, 2 NG and 18 OK become 20/2/18, though the
    // JSON lists the total last.
    QTest::newRow("store's text") << QByteArray(
        "[{\"camID\":0,\"camNGCount\":2,\"camOKCount\":18,\"camTotalCount\":20},"
        "{\"camID\":2,\"camNGCount\":1,\"camOKCount\":9,\"camTotalCount\":10}]")
                                  << "0:20/2/18 2:10/1/9";
    QTest::newRow("members in any order, spaced") << QByteArray(
        "[ {\"camTotalCount\": 7, \"camID\": 1, \"camOKCount\": 6, "
        "\"camNGCount\": 1} ]") << "1:7/1/6";
    // Objects with the same id add up, 3 + 4 = 7, and counts that are absent stay 0.
    QTest::newRow("one camera twice")
        << QByteArray("[{\"camID\":1,\"camTotalCount\":3},{\"camID\":1,\"camTotalCount\":4}]")
        << "1:7/0/0";
    QTest::newRow("negative count")
        << QByteArray("[{\"camID\":0,\"camNGCount\":-3}]") << "0:0/-3/0";
    // Counts without an id belong to no camera, so no entry may appear.
    QTest::newRow("no camID") << QByteArray("[{\"camTotalCount\":5}]") << "";
    // The brace inside the string must not end the object. Text and fractions count as 0, and the
    // valid camOKCount after them is still read.
    QTest::newRow("text and fraction values") << QByteArray(
        "[{\"camID\":3,\"camTotalCount\":\"x}\",\"camNGCount\":1.5,"
        "\"camOKCount\":2}]") << "3:0/0/2";
    QTest::newRow("empty array") << QByteArray("[]") << "";
    QTest::newRow("not JSON") << QByteArray("garbage") << "";
    // The closing brackets are missing, yet the 9 already read is kept for camera 4.
    QTest::newRow("cut short") << QByteArray("[{\"camID\":4,\"camTotalCount\":9") << "4:9/0/0";
}

void tst_RawFloorScan::camDataScanner()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, cameras);
    QCOMPARE(Describe(Scan(text)), cameras);
}

void tst_RawFloorScan::failureIsReported_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    // A null QByteArray means the file is not created at all; the next row's empty but non-null
    // one creates a file of zero bytes.
    QTest::newRow("missing file") << "missing.db" << QByteArray();
    // SQLite takes a file of zero bytes for an empty database, so the failure to report is the
    // missing table.
    QTest::newRow("empty file, no table") << "empty.db" << QByteArray("");
    QTest::newRow("not a database") << "text.db" << QByteArray("not a database at all");
}

void tst_RawFloorScan::failureIsReported()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QTemporaryDir scratch;
    const QString path = scratch.filePath(file);
    if (!content.isNull()) {
        // The QFile closes at the end of this block, which puts the content on disk before the
        // scan opens the file.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    RawFloorScan floor(QFile::encodeName(path).toStdString());
    QVERIFY(!floor.Run("2024-01-01 00:00:00", "2024-01-02 00:00:00", ""));
    QVERIFY(!floor.error().empty());
    // A failed run must not leave partial sums behind.
    QVERIFY(floor.models().empty());
}

KESTRO_TEST_GUILESS_MAIN(tst_RawFloorScan)
#include "tst_rawfloorscan.moc"
