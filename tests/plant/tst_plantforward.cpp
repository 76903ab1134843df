#include "CameraResultFactory.h"
#include "ForwardFeed.h"
#include "HistoryButtonTip.h"
#include "KestroDataWid.h"
#include "KestroDatas.h"
#include "MessageGuard.h"
#include "PlantLedger.h"
#include "PlantSchema.h"
#include "PlantServerProcess.h"
#include "SimSystem.h"
#include "StorePayloads.h"
#include "StoreTestDatabase.h"
#include "SysInterface.h"

#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using kestro::ForwardFeed;
using kestro::HistoryButtonTip;
namespace PlantSchema = kestro::PlantSchema;
namespace StorePayloads = kestro::StorePayloads;

namespace {

// The server, the store thread and the forwarder's may all be held up for long
// on a busy machine.
constexpr int WaitMs = 60000;

// One simulated line: a store on a data folder of its own, with a clock that
// steps 61 s per batch from the end of November, so its rows span hours and
// two months.
struct Line {
    explicit Line(const QString& name, qint64 startStep = 0)
        : name(name)
        , step(std::make_shared<std::atomic<qint64>>(startStep))
    {
        Open();
    }

    // A store on the line's folder, as a panel makes one.
    void Open()
    {
        // The lambda owns a share of the counter, and the counter is atomic, so the store may call
        // the clock from a thread of its own. The counter belongs to the line, not to the store,
        // so a store opened later on the same folder goes on with later keys and does not start
        // over at 22:40:00.
        const auto clock = step;
        // The new store is built before the assignment destroys an old one. A caller that reopens
        // must therefore reset store first, as clearSentTwiceDeletesOnce does, or two stores would
        // have the folder at once.
        store = std::make_unique<KestroDatas>(dir.path(), [clock] {
            return QDateTime(QDate(2026, 11, 30), QTime(22, 40)).addSecs(61 * (*clock)++);
        });
        store->SetRetryInterval(10);
        store->SetPlantRetryInterval(20);
        // The connection ends with its store, so Open makes it anew each time.
        QObject::connect(store.get(), &KestroDatas::Signal_PlantBacklogChanged,
            [this](int waiting, const QString& oldest, const QString& error) {
                batches = waiting;
                oldestKey = oldest;
                lastError = error;
                tip.SetPlantBacklog(waiting, oldest, error, QDateTime::currentDateTime());
            });
    }

    QString name;
    // Declared before store, so the store is destroyed first and the folder is removed after it.
    QTemporaryDir dir;
    std::shared_ptr<std::atomic<qint64>> step;
    std::unique_ptr<KestroDatas> store;
    int batches = 0;
    QString oldestKey;
    QString lastError;
    HistoryButtonTip tip;
};

const QStringList Models { QStringLiteral("KX-100"), QStringLiteral("KX-200") };
const QStringList Names { QStringLiteral("划痕"), QStringLiteral("异物"), QStringLiteral("缺角") };

// Sends batches of both tables as the panel's windows would, seeded.
void Produce(Line& line, int pairs, quint32 seed, int total = -1)
{
    QRandomGenerator random(seed);
    for (int i = 0; i < pairs; ++i) {
        const QString model = Models.at(int(random.bounded(Models.size())));
        const int pieces = total >= 0 ? total : 10 + int(random.bounded(40));
        const int ng = int(random.bounded(pieces / 5 + 1));
        StorePayloads::Tallies cams;
        StorePayloads::Tallies items;
        for (int cam = 0; cam < 3; ++cam) {
            const int camNg = int(random.bounded(ng + 1));
            cams[cam] = { { QStringLiteral("camTotalCount"), pieces },
                { QStringLiteral("camNGCount"), camNg },
                { QStringLiteral("camOKCount"), pieces - camNg } };
            items[cam];
            if (camNg > 0)
                items[cam][Names.at(int(random.bounded(Names.size())))] = camNg;
        }
        emit line.store->Signal_AddProduct(
            model, pieces, ng, pieces - ng, StorePayloads::CamDataText(cams));
        emit line.store->Signal_AddDetectItem(model, StorePayloads::DetectItemText(items));
    }
}

// A port whose listener takes connections into its backlog and never
// answers, as a server that hangs does.
class SilentPort {
public:
    SilentPort()
        : fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        // The port is left 0 in the address, so the system picks a free one and getsockname reads
        // it back; if a step fails, port stays 0 and the test stops on that. No accept is needed:
        // the system completes the handshake for connections in the backlog, so a client connects
        // and then waits for an answer.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 8) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~SilentPort() { ::close(fd); }
    // The destructor closes fd, so a copy would close the same descriptor twice.
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    int fd;
    int port = 0;
};

} // namespace

class TestPlantForward : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void withoutServerNothingChanges();
    void twoLinesShipExactlyTheirFiles();
    void serverCrashLosesAndDoublesNothing();
    void badConfigurationWaitsAndRecovers_data();
    void badConfigurationWaitsAndRecovers();
    void rejectedBatchesAreSetAside();
    void closingDoesNotWaitForAHangingServer();
    void panelTakesTheServerFromTheHost();
    void clearSentTwiceDeletesOnce();

private:
    // Waits until the server holds every row of the line's file.
    bool Shipped(Line& line);
    bool OnServer(Line& line, qint64 rows);
    void Compare(Line& line);
    QString Uri(const QString& role = PlantServerProcess::Admin) const { return server.Uri(role); }

    PlantServerProcess server;
};

void TestPlantForward::initTestCase()
{
    MessageGuard::install();
    QVERIFY2(PlantServerProcess::Available(), "postgresql-15 and libqt5sql5-psql are needed");
    QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
    server.SetPasswordFileEnv();
    // Read by the panel's store when the panel is built.
    qputenv("KESTRO_BATCH_INTERVAL_MS", "20");
    qputenv("KESTRO_PLANT_RETRY_MS", "20");
}

void TestPlantForward::cleanup()
{
    QTRY_COMPARE_WITH_TIMEOUT(ForwardFeed::RunningThreads(), 0, WaitMs);
    if (!server.IsRunning())
        QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
    QVERIFY2(server.Exec({ QStringLiteral("DROP SCHEMA IF EXISTS kestro CASCADE") }),
        qPrintable(server.ErrorText()));
}

// The store thread takes batches and clears in order: once an answer asked
// for after them has come, the file holds them all. Before that, the server
// may hold every row the file has so far for a moment.
bool TestPlantForward::Shipped(Line& line)
{
    QSignalSpy audit(line.store.get(), &KestroDatas::Signal_ClearAuditResult);
    line.store->FindClearAudit(1);
    if (!audit.wait(WaitMs))
        return false;
    const qint64 local = PlantLedger::LocalRows(line.dir.path());
    return local > 0 && QTest::qWaitFor([&] { return OnServer(line, local); }, WaitMs);
}

bool TestPlantForward::OnServer(Line& line, qint64 rows)
{
    PlantLedger::Server plant(Uri());
    if (plant.Rows(line.name) != rows)
        return false;
    // A backlog the line reported before the server took its last rows is
    // taken in before the line's report that nothing waits.
    QCoreApplication::sendPostedEvents();
    return line.batches == 0;
}

// Every row once, and the server's sums are the line's own answers.
void TestPlantForward::Compare(Line& line)
{
    // A failing QCOMPARE returns from this helper but not from the test that called it, so callers
    // must not rely on a good result in the steps that follow. The raw rows show a lost or doubled
    // row; the sums show whether both sides also answer alike.
    PlantLedger::Server plant(Uri());
    QCOMPARE(plant.RawRows(line.name), PlantLedger::LocalRawRows(line.dir.path()));
    QCOMPARE(plant.Sums(line.name), PlantLedger::Answers(*line.store, line.dir.path()));
}

// Without a server address the file gets no table of the forwarder's and no
// thread starts.
void TestPlantForward::withoutServerNothingChanges()
{
    Line line(QStringLiteral("L0"));
    line.store->SetPlantServer(QString(), line.name);
    Produce(line, 3, 1);
    QTRY_COMPARE_WITH_TIMEOUT(PlantLedger::LocalRows(line.dir.path()), qint64(6), WaitMs);
    QCOMPARE(ForwardFeed::RunningThreads(), 0);
    StoreTestDatabase db(StoreTestDatabase::InFolder(line.dir.path()));
    for (const QString& table : db.Tables())
        QVERIFY2(!table.startsWith(QLatin1String("KESTRO_FWD")), qPrintable(table));
}

void TestPlantForward::twoLinesShipExactlyTheirFiles()
{
    Line first(QStringLiteral("L1"));
    Line second(QStringLiteral("L2"), 7);
    first.store->SetPlantServer(Uri(), first.name);
    second.store->SetPlantServer(Uri(), second.name);
    Produce(first, 40, 11);
    Produce(second, 50, 12);
    // A clear on the line is a clear on the server, in order with the rows.
    first.store->ClearData(QStringLiteral("KX-200"));
    Produce(first, 20, 13);
    QVERIFY(Shipped(first));
    QVERIFY(Shipped(second));
    Compare(first);
    Compare(second);
    QVERIFY(first.tip.Text().isEmpty());
}

void TestPlantForward::serverCrashLosesAndDoublesNothing()
{
    Line line(QStringLiteral("L3"));
    line.store->SetPlantServer(Uri(), line.name);
    Produce(line, 20, 21);
    QVERIFY(Shipped(line));
    MessageGuard::expect(QtWarningMsg, QRegularExpression(QStringLiteral("^服务器")));
    Produce(line, 10, 22);
    QVERIFY2(server.Stop(true), qPrintable(server.ErrorText()));
    Produce(line, 30, 23);
    QTRY_COMPARE_WITH_TIMEOUT(PlantLedger::LocalRows(line.dir.path()), qint64(120), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!line.lastError.isEmpty(), WaitMs);
    QVERIFY(line.batches > 0);
    QVERIFY2(line.tip.Text().contains(QStringLiteral("个批次等待上传到服务器")),
        qPrintable(line.tip.Text()));
    QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
    Produce(line, 5, 24);
    QVERIFY(Shipped(line));
    QVERIFY(line.lastError.isEmpty());
    Compare(line);
}

void TestPlantForward::badConfigurationWaitsAndRecovers_data()
{
    // The kind selects the fault and its repair and is part of the role and line names. The log
    // pattern is matched twice, against the logged warning and against the error the store
    // reports.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("log");
    QTest::newRow("no server on the port") << "stopped"
                                           << "^服务器连接失败（.*）：";
    QTest::newRow("wrong password") << "password"
                                    << "^服务器连接失败（.*）：.*password";
    QTest::newRow("read-only role") << "readonly"
                                    << "^服务器写入失败：.*permission denied";
    QTest::newRow("other schema version") << "version"
                                          << "^服务器数据结构版本为2，本机需要1，暂停上传。$";
}

// The line keeps writing while the server is wrong, says why once, and ships
// everything when it is right again.
void TestPlantForward::badConfigurationWaitsAndRecovers()
{
    QFETCH(QString, kind);
    QFETCH(QString, log);
    const QString role = QStringLiteral("line_%1").arg(kind);
    QString uri = Uri();
    {
        PlantLedger::Server admin(Uri());
        QSqlDatabase db = admin.Database();
        QString error;
        QCOMPARE(PlantSchema::Ensure(db, &error), PlantSchema::State::Ready);
        QVERIFY(PlantSchema::EnsureMonth(db, QDate(2026, 11, 1), &error));
        QVERIFY(PlantSchema::EnsureMonth(db, QDate(2026, 12, 1), &error));
    }
    if (kind == QLatin1String("password") || kind == QLatin1String("readonly")) {
        server.Exec({ QStringLiteral("DROP ROLE IF EXISTS %1").arg(role) });
        QVERIFY2(server.AddRole(role, QStringLiteral("pw"), kind == QLatin1String("readonly")),
            qPrintable(server.ErrorText()));
        uri = Uri(role);
    }
    if (kind == QLatin1String("password")) {
        QVERIFY2(server.Exec({ QStringLiteral("GRANT USAGE ON SCHEMA kestro TO %1").arg(role),
                     QStringLiteral("GRANT SELECT,INSERT,UPDATE,DELETE ON ALL TABLES IN SCHEMA "
                                    "kestro TO %1")
                         .arg(role) }),
            qPrintable(server.ErrorText()));
        server.ForgetPassword(role, QStringLiteral("not-the-password"));
    }
    if (kind == QLatin1String("version"))
        QVERIFY(server.Exec({ QStringLiteral("UPDATE kestro.schema_info SET version=2") }));
    if (kind == QLatin1String("stopped"))
        QVERIFY(server.Stop(false));

    MessageGuard::expect(QtWarningMsg, QRegularExpression(log));
    Line line(QStringLiteral("L-%1").arg(kind));
    line.store->SetPlantServer(uri, line.name);
    Produce(line, 10, 31);
    QTRY_VERIFY_WITH_TIMEOUT(!line.lastError.isEmpty(), WaitMs);
    QVERIFY2(QRegularExpression(log).match(line.lastError).hasMatch(), qPrintable(line.lastError));
    QVERIFY2(line.tip.Text().contains(QStringLiteral("服务器最近的错误：") + line.lastError),
        qPrintable(line.tip.Text()));
    Produce(line, 10, 32);
    QTRY_COMPARE_WITH_TIMEOUT(PlantLedger::LocalRows(line.dir.path()), qint64(40), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(line.batches, 40, WaitMs);
    QVERIFY2(line.tip.Text().startsWith(
                 QStringLiteral("40 个批次等待上传到服务器，最早的写于2026-11-30 22:40:00")),
        qPrintable(line.tip.Text()));

    if (kind == QLatin1String("password"))
        server.ForgetPassword(role, QStringLiteral("pw"));
    if (kind == QLatin1String("readonly"))
        QVERIFY2(server.Exec({ QStringLiteral(
                     "GRANT INSERT,UPDATE,DELETE ON ALL TABLES IN SCHEMA kestro TO %1")
                                   .arg(role) }),
            qPrintable(server.ErrorText()));
    if (kind == QLatin1String("version"))
        QVERIFY(server.Exec({ QStringLiteral("UPDATE kestro.schema_info SET version=1") }));
    if (kind == QLatin1String("stopped"))
        QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
    QVERIFY(Shipped(line));
    QVERIFY(line.lastError.isEmpty());
    QVERIFY(line.tip.Text().isEmpty());
    Compare(line);
}

// A batch the server refuses as data is kept aside on the line with the
// server's reason, and the batches after it ship.
void TestPlantForward::rejectedBatchesAreSetAside()
{
    {
        PlantLedger::Server admin(Uri());
        QSqlDatabase db = admin.Database();
        QString error;
        QCOMPARE(PlantSchema::Ensure(db, &error), PlantSchema::State::Ready);
    }
    QVERIFY2(server.Exec({ QStringLiteral("ALTER TABLE kestro.stats_rows ADD CONSTRAINT "
                                          "plausible_batch CHECK (total < 100000)") }),
        qPrintable(server.ErrorText()));
    Line line(QStringLiteral("L4"));
    line.store->SetPlantServer(Uri(), line.name);
    Produce(line, 5, 41);
    MessageGuard::expect(QtCriticalMsg,
        QRegularExpression(
            QStringLiteral("^TBL_STATS 2026-11-30 "
                           "22:50:10.000（型号KX-\\d00）未能上传到服务器：.*plausible_batch")));
    Produce(line, 1, 42, 500000);
    // Postgres keeps no NUL character in a text: the item name cannot go.
    MessageGuard::expect(QtCriticalMsg,
        QRegularExpression(QStringLiteral(
            "^TBL_ITEM 2026-11-30 22:52:12.000（型号M）未能上传到服务器：unsupported Unicode "
            "escape sequence")));
    emit line.store->Signal_AddDetectItem(
        QStringLiteral("M"), QStringLiteral("{\"0\":[{\"name\":\"a\\u0000b\",\"value\":1}]}"));
    Produce(line, 5, 43);
    QTRY_COMPARE_WITH_TIMEOUT(PlantLedger::LocalRows(line.dir.path()), qint64(23), WaitMs);
    PlantLedger::Server plant(Uri());
    QTRY_COMPARE_WITH_TIMEOUT(plant.Rows(line.name), qint64(21), WaitMs);
    // The line notes the refused rows once the server's commit is reported,
    // after the server holds the rest.
    StoreTestDatabase db(StoreTestDatabase::InFolder(line.dir.path()));
    const QString asideRows
        = QStringLiteral("SELECT tbl,time,reason FROM KESTRO_FWD_ASIDE ORDER BY time");
    QTRY_COMPARE_WITH_TIMEOUT(db.Rows(asideRows).size(), 2, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(line.batches, 0, WaitMs);
    const auto aside = db.Rows(asideRows);
    QCOMPARE(aside.at(0).at(0).toString(), QStringLiteral("TBL_STATS"));
    QVERIFY2(aside.at(0).at(2).toString().contains(QLatin1String("plausible_batch")),
        qPrintable(aside.at(0).at(2).toString()));
    QCOMPARE(aside.at(1).at(0).toString(), QStringLiteral("TBL_ITEM"));
    QVERIFY(!aside.at(1).at(2).toString().isEmpty());
    QCOMPARE(plant.RawRows(line.name).size(), 21);
}

// A server that takes the connection and never answers holds up neither the
// local writes nor the close beyond its short bound.
void TestPlantForward::closingDoesNotWaitForAHangingServer()
{
    SilentPort silent;
    QVERIFY(silent.port != 0);
    // Said when the connect times out, which may come before the close on a
    // busy machine.
    MessageGuard::expect(QtWarningMsg, QRegularExpression(QStringLiteral("^服务器连接失败")));
    auto line = std::make_unique<Line>(QStringLiteral("L5"));
    line->store->SetPlantServer(
        QStringLiteral("host=127.0.0.1 port=%1 dbname=kestro connect_timeout=30").arg(silent.port),
        line->name);
    Produce(*line, 3, 51);
    QTRY_COMPARE_WITH_TIMEOUT(PlantLedger::LocalRows(line->dir.path()), qint64(6), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(line->batches, 6, WaitMs);
    line.reset();
    // Closed while the forwarder still waits for the connect.
    QCOMPARE(ForwardFeed::RunningThreads(), 1);
    // Its thread ends on its own once the connect times out.
    QTRY_COMPARE_WITH_TIMEOUT(ForwardFeed::RunningThreads(), 0, WaitMs);
}

// The panel reads "kestro_server" and "kestro_line" from the host at its
// start and again when the host says they changed, and its history button
// shows what the server still lacks and why.
void TestPlantForward::panelTakesTheServerFromTheHost()
{
    const QString role = QStringLiteral("line_panel");
    server.Exec({ QStringLiteral("DROP ROLE IF EXISTS %1").arg(role) });
    QVERIFY2(server.AddRole(role, QStringLiteral("pw")), qPrintable(server.ErrorText()));
    server.ForgetPassword(role, QStringLiteral("wrong"));
    QTemporaryDir dir;
    SimSystem host;
    host.setDataDir(dir.path());
    host.setTaskName(QStringLiteral("KX-100"));
    host.setUserParamText(QStringLiteral("kestro_server"), Uri(role));
    host.setUserParamText(QStringLiteral("kestro_line"), QStringLiteral("LP"));
    SysInterface proxy(&host);
    MessageGuard::expect(QtWarningMsg,
        QRegularExpression(QStringLiteral("^服务器连接失败（user='line_panel'.*password")));
    auto view = std::make_unique<KestroDataWid>(&proxy);
    auto* button = view->findChild<QPushButton*>(QStringLiteral("btnHistoryData"));
    QVERIFY(button);
    emit host.curRunningModeChanged(CurModeRunning);
    for (int product = 1; product <= 3; ++product) {
        for (int cam = 0; cam < 3; ++cam)
            emit host.cameraDetectionCompleted(CameraResultFactory::cameraResult(
                cam, CameraResultFactory::verdicts({ 2 }), CameraResultFactory::categories()));
        emit host.productDetectionCompleted(CameraResultFactory::productResult(product));
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        button->toolTip().contains(QStringLiteral("服务器最近的错误：服务器连接失败")), WaitMs);
    QVERIFY2(button->toolTip().contains(QStringLiteral("个批次等待上传到服务器")),
        qPrintable(button->toolTip()));

    host.setUserParamText(QStringLiteral("kestro_server"), Uri());
    emit host.userParamChanged(QStringLiteral("kestro_server"));
    PlantLedger::Server plant(Uri());
    QTRY_VERIFY_WITH_TIMEOUT(button->toolTip().isEmpty(), WaitMs);
    QCOMPARE(plant.Rows(QStringLiteral("LP")), PlantLedger::LocalRows(dir.path()));
    QVERIFY(plant.Rows(QStringLiteral("LP")) >= 2);
}

// A clear the server committed but the line did not note (a crash between
// the two) is sent again after a restart: the rows shipped after it stay.
void TestPlantForward::clearSentTwiceDeletesOnce()
{
    Line line(QStringLiteral("L6"));
    line.store->SetPlantServer(Uri(), line.name);
    Produce(line, 10, 61);
    line.store->ClearData(QStringLiteral("KX-100"));
    Produce(line, 10, 62);
    QVERIFY(Shipped(line));
    PlantLedger::Server plant(Uri());
    const QStringList clears
        = plant.Lines(QStringLiteral("SELECT id FROM kestro.line_clears WHERE line=?"), line.name);
    QCOMPARE(clears.size(), 1);
    const QStringList shipped = plant.RawRows(line.name);
    QVERIFY(shipped.join(QLatin1Char('\n')).contains(QLatin1String("|KX-100|")));

    line.store.reset();
    {
        StoreTestDatabase db(StoreTestDatabase::InFolder(line.dir.path()));
        QCOMPARE(db.Exec(QStringLiteral("INSERT INTO KESTRO_FWD_CLEAR(id,prjName,statsAfter,"
                                        "itemsAfter,clearedAt) VALUES(?,?,0,0,'')"),
                     { clears.first(), QStringLiteral("KX-100") }),
            QString());
    }
    line.Open();
    line.store->SetPlantServer(Uri(), line.name);
    Produce(line, 2, 63);
    QVERIFY(Shipped(line));
    StoreTestDatabase db(StoreTestDatabase::InFolder(line.dir.path()));
    QTRY_COMPARE_WITH_TIMEOUT(db.Rows(QStringLiteral("SELECT count(*) FROM KESTRO_FWD_CLEAR")),
        QVector<QVariantList> { { 0 } }, WaitMs);
    Compare(line);
}

KESTRO_TEST_MAIN(TestPlantForward)
#include "tst_plantforward.moc"
