/*
 * Checks that a SysInterface built on a SysInterfaceImpl re-emits the host's signals, following a
 * table of twenty rows. Signals are found by declaration position through the meta-object, so one
 * data-driven test can emit a host signal, spy on the whole set of proxy signals and see that just
 * the matching one fired. Arguments are first turned into type-tagged content, because the host's
 * records cannot be compared directly. Row 16 runs from proxy to host and has a test of its own.
 * The remaining tests cover emission from another thread, two proxies on one host and a proxy
 * deleted before its host.
 */
#include "MessageGuard.h"
#include "SysInterface.h"
#include "SysInterfaceImpl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Serves both as the expected number of own methods in each class and as the number of spies, so a
// signal added to the table has to be counted here.
constexpr int signalCount = 20;
// This row is left out of the relay data because its signal travels the other way.
constexpr int resetCountDataRow = 16;

// Signal of one row of the relay table, counted from 1 in declaration order.
QMetaMethod signalAt(const QMetaObject& meta, int row)
{
    // moc lists a class's signals before its slots, and methodOffset() skips the inherited
    // methods, so row 1 is the first own signal and row 20 sits at offset + 19. A signal with
    // default arguments would add extra entries and shift the rows after it.
    return meta.method(meta.methodOffset() + row - 1);
}

QJsonObject toJson(const ToolResult& tool)
{
    // The bits become text in index order, so a mask of three set bits reads "111" and its length
    // is compared along with its content.
    QString mask;
    for (int bit = 0; bit < tool.mask.size(); ++bit)
        mask += tool.mask.testBit(bit) ? '1' : '0';
    // Sub-results enter by number only; two tools whose sub-results differ just in content give
    // the same text.
    return { { "toolName", tool.toolName }, { "enabled", tool.enabled }, { "mask", mask },
        { "passed", tool.passed }, { "outputs", QJsonObject::fromVariantMap(tool.outputs) },
        { "subResults", tool.subResults.size() } };
}

QJsonObject toJson(const CameraImageData& image)
{
    // QJsonObject keeps its keys sorted, so the text does not depend on the order in which the
    // tools are iterated.
    QJsonObject tools;
    for (auto it = image.toolResults.cbegin(); it != image.toolResults.cend(); ++it)
        tools.insert(it.key(), toJson(it.value()));
    return { { "cameraId", image.cameraId }, { "productId", image.productId },
        { "toolResults", tools } };
}

QString describe(const ProductProcessData& data)
{
    // Images go into an array, so their order counts in the comparison, unlike that of the tools
    // inside each one.
    QJsonArray images;
    for (const CameraImageData& image : data.imageDatas)
        images.append(toJson(image));
    const QJsonObject object { { "imageDatas", images },
        { "valueList", QJsonArray::fromVariantList(data.valueList) } };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString describe(const ImageProcessData& data)
{
    const QJsonObject object { { "cameraId", data.cameraId }, { "productId", data.productId },
        { "cycle", data.cycle }, { "values", QJsonObject::fromVariantMap(data.values) } };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The host's records have no equality of their own; compare them by content,
// keeping the type name so an argument of the wrong type cannot pass.
QVariant comparable(const QVariant& value)
{
    // Types without a branch below keep their value and rely on QVariant's own equality. An int 7
    // becomes the pair "int", 7.
    const int type = value.userType();
    QVariant content = value;
    if (type == qMetaTypeId<ProductProcessData>()) {
        content = describe(value.value<ProductProcessData>());
    } else if (type == qMetaTypeId<ImageProcessData>()) {
        content = describe(value.value<ImageProcessData>());
    } else if (type == qMetaTypeId<CurMode>()) {
        content = int(value.value<CurMode>());
    } else if (type == qMetaTypeId<QList<QString>>()) {
        content = QStringList(value.value<QList<QString>>());
    } else if (type == qMetaTypeId<QVector<QVariantMap>>()) {
        QVariantList maps;
        for (const QVariantMap& map : value.value<QVector<QVariantMap>>())
            maps << map;
        // A list of variant maps is something QVariant can compare by content, which the typed
        // vector is not sure to be.
        content = maps;
    } else if (type == qMetaTypeId<QVector<QPair<QString, int>>>()) {
        // Each pair becomes one string, so { "划痕", 3 } reads "划痕=3", and the list keeps the order
        // of the pairs.
        QStringList pairs;
        for (const auto& pair : value.value<QVector<QPair<QString, int>>>())
            pairs << pair.first + '=' + QString::number(pair.second);
        content = pairs;
    }
    // QVariant may convert between types when it compares, so without the name in front a bool
    // true could match an int 1.
    return QVariantList { QString::fromLatin1(value.typeName()), content };
}

QVariantList comparable(const QVariantList& values)
{
    // Order and length are kept, so an argument too many or too few makes the lists unequal.
    QVariantList result;
    for (const QVariant& value : values)
        result << comparable(value);
    return result;
}

// Emits a signal through its meta-method, so a table row can name any signal.
bool emitSignal(QObject* sender, const QMetaMethod& method, const QVariantList& args)
{
    // A QGenericArgument holds just a type name and a raw pointer into args. Entries left at their
    // default mark the end of the arguments. The types in args must be the ones the signal
    // declares, in order, since the receiver reads the data through those pointers.
    QGenericArgument a[10];
    for (int i = 0; i < args.size() && i < 10; ++i)
        a[i] = QGenericArgument(args.at(i).typeName(), args.at(i).constData());
    // The direct call finishes before args goes out of scope, so the pointers stay valid
    // throughout. The result is false when the signal needs more arguments than were given.
    return method.invoke(
        sender, Qt::DirectConnection, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
}

// One spy per proxy signal, indexed by row - 1.
std::vector<std::unique_ptr<QSignalSpy>> spyOnEverySignal(const QObject* object)
{
    // QSignalSpy is a QObject and can be neither copied nor moved, so the vector holds pointers to
    // the spies.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (int row = 1; row <= signalCount; ++row)
        spies.push_back(std::make_unique<QSignalSpy>(object, signalAt(*object->metaObject(), row)));
    return spies;
}

// Builds a record of one image with one failed tool. The outputs hold nested JSON objects and an
// empty string, so a relay that lost the inner values would change the text made by describe().
ProductProcessData cameraRecord(int camera, int product)
{
    ToolResult tool;
    tool.toolName = "缺陷检测";
    tool.mask = QBitArray(3, true);
    tool.passed = false;
    tool.outputs.insert("ROI结果Plus", QJsonObject { { "0", "NG" }, { "1", "OK" } });
    tool.outputs.insert("ROI缺陷类别名", QJsonObject { { "0", "划痕,脏污" }, { "1", "" } });
    CameraImageData image;
    image.cameraId = camera;
    image.productId = product;
    image.toolResults.insert(tool.toolName, tool);
    ProductProcessData record;
    record.imageDatas << image;
    return record;
}

} // namespace

class TestSysInterface : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test function, so the guard is installed for all of
    // them.
    void initTestCase() { MessageGuard::install(); }
    void eachClassDeclaresTwentySignals();
    void proxyCarriesTheHost();
    void hostSignalReachesTheProxySignalOfItsRow_data();
    void hostSignalReachesTheProxySignalOfItsRow();
    void captureReadyPassesOnlyTheCamera();
    void titlesComeOutAsJudgeSettings();
    void resetCountDataTravelsFromProxyToHostOnly();
    void emissionsFromAnotherThreadArriveQueuedInOrder();
    void twoProxiesRelayIndependently();
    void deletedProxyRelaysNothingMore();
};

void TestSysInterface::eachClassDeclaresTwentySignals()
{
    for (const QMetaObject* meta :
        { &SysInterfaceImpl::staticMetaObject, &SysInterface::staticMetaObject }) {
        // The difference counts slots and invokable methods too, so either class fails here if it
        // gains one of those, even with its signals unchanged.
        QCOMPARE(meta->methodCount() - meta->methodOffset(), signalCount);
        for (int row = 1; row <= signalCount; ++row)
            QCOMPARE(signalAt(*meta, row).methodType(), QMetaMethod::Signal);
    }
}

void TestSysInterface::proxyCarriesTheHost()
{
    SysInterfaceImpl host;
    SysInterface proxy(&host);
    // The proxy refers to the host without becoming its child. In these tests the host is declared
    // first, so the proxy is destroyed before it.
    QCOMPARE(proxy.sysImpl, &host);
    QCOMPARE(proxy.parent(), nullptr);
}

void TestSysInterface::hostSignalReachesTheProxySignalOfItsRow_data()
{
    // The row number selects the signal on both sides; the names are there to prove that the
    // position still belongs to the expected signal.
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("hostSignal");
    QTest::addColumn<QByteArray>("proxySignal");
    QTest::addColumn<QVariantList>("hostArgs");
    QTest::addColumn<QVariantList>("proxyArgs");

    // For the rows where the proxy repeats the host's signal under the same name and with the same
    // arguments.
    const auto same = [](int row, const char* name, const QVariantList& args) {
        QTest::newRow(name) << row << QByteArray(name) << QByteArray(name) << args << args;
    };

    same(1, "curRunningModeChanged", { QVariant::fromValue(CurModeRunning) });
    same(2, "userParamChanged", { QString("detect_step") });
    same(3, "inputIOTriggered", { 7 });
    same(4, "outputIOChange", { 3, true });
    same(5, "cameraReady", { 1, false });
    // The host sends three arguments and the proxy passes on only the first, so 2, 17, 3 must
    // arrive as 2 alone. captureFinished below is shortened in the same way.
    QTest::newRow("captureReady") << 6 << QByteArray("captureReady") << QByteArray("captureReady")
                                  << QVariantList { 2, 17, 3 } << QVariantList { 2 };
    QTest::newRow("captureFinished")
        << 7 << QByteArray("captureFinished") << QByteArray("captureFinished")
        << QVariantList { 1, 18, 4 } << QVariantList { 1 };

    ImageProcessData cycle;
    cycle.cameraId = 2;
    cycle.productId = 9;
    cycle.cycle = 4;
    cycle.values.insert("exposure", 1200);
    same(8, "cycleResultsUpdated", { QVariant::fromValue(cycle) });
    same(9, "cameraDetectionCompleted", { QVariant::fromValue(cameraRecord(1, 5)) });
    ProductProcessData product = cameraRecord(0, 6);
    // Joins the images of two records, giving one product 6 seen by cameras 0 and 1 in that order.
    product.imageDatas << cameraRecord(1, 6).imageDatas;
    product.valueList = { 6, "batch-A" };
    same(10, "productDetectionCompleted", { QVariant::fromValue(product) });

    const QVector<QVariantMap> series { { { "name", "良品" }, { "value", 115 } },
        { { "name", "不良" }, { "value", 5 } } };
    const QVector<QPair<QString, int>> sorted { { "划痕", 3 }, { "脏污", 2 } };
    same(11, "updateProductDataValues",
        { 120, 115, QString("95.8%"), 2, QVariant::fromValue(series),
            QVariant::fromValue(sorted) });
    const QList<QString> titles { "总数", "良品", "不良" };
    // The one row whose signal has a different name on the proxy, with its arguments unchanged.
    QTest::newRow("updateProductDataTitles")
        << 12 << QByteArray("updateProductDataTitles") << QByteArray("productJudgeSettingsUpdated")
        << QVariantList { QVariant::fromValue(titles) }
        << QVariantList { QVariant::fromValue(titles) };
    same(13, "reportDataUpdated",
        { QVariant::fromValue(series), QVariant::fromValue(titles), QString("日报") });
    same(14, "cameraStatUpdated", { QVariantMap { { "cam0", 10 }, { "cam1", 12 } } });
    same(15, "productStatUpdated", { QVariantMap { { "total", 120 } } });
    // The length is given explicitly, so the payload is exactly these three bytes. Row 16 is
    // skipped just above.
    same(17, "parserRecvData", { QString("plc-1"), QByteArray("\x01\x02\xff", 3) });
    same(18, "scanCode", { QString("SN-000123") });
    same(19, "signal_SaveImageCompleted",
        { QString("SN-000123"), QString("cam0.png"), QString("/data/images") });
    same(20, "Signal_TaskManagerReqResetCounter", { 5 });
}

// Each relay lands on exactly its own row's proxy signal, with the host's
// leading arguments, and on no other signal.
void TestSysInterface::hostSignalReachesTheProxySignalOfItsRow()
{
    QFETCH(int, row);
    QFETCH(QByteArray, hostSignal);
    QFETCH(QByteArray, proxySignal);
    QFETCH(QVariantList, hostArgs);
    QFETCH(QVariantList, proxyArgs);

    SysInterfaceImpl host;
    SysInterface proxy(&host);
    const QMetaMethod hostMethod = signalAt(host.staticMetaObject, row);
    // Checked before emitting, so reordered declarations fail with the two names and not with a
    // puzzling argument mismatch.
    QCOMPARE(hostMethod.name(), hostSignal);
    QCOMPARE(signalAt(proxy.staticMetaObject, row).name(), proxySignal);
    const auto spies = spyOnEverySignal(&proxy);

    QVERIFY(emitSignal(&host, hostMethod, hostArgs));

    for (int other = 1; other <= signalCount; ++other) {
        const QSignalSpy& spy = *spies.at(other - 1);
        // A spy that failed to connect would report 0 emissions and pass for a silent signal.
        QVERIFY(spy.isValid());
        QCOMPARE(spy.count(), other == row ? 1 : 0);
    }
    // first() needs at least one emission, which the loop above has established for this row.
    QCOMPARE(comparable(spies.at(row - 1)->first()), comparable(proxyArgs));
}

void TestSysInterface::captureReadyPassesOnlyTheCamera()
{
    SysInterfaceImpl host;
    SysInterface proxy(&host);
    QSignalSpy spy(&proxy, &SysInterface::captureReady);

    emit host.captureReady(2, 17, 3);

    QCOMPARE(spy.count(), 1);
    // Comparing the whole list also proves that the proxy's signal carries a single argument.
    QCOMPARE(spy.first(), QVariantList { 2 });
}

void TestSysInterface::titlesComeOutAsJudgeSettings()
{
    SysInterfaceImpl host;
    SysInterface proxy(&host);
    QSignalSpy spy(&proxy, &SysInterface::productJudgeSettingsUpdated);
    const QList<QString> titles { "总数", "良品", "良率" };

    emit host.updateProductDataTitles(titles);

    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().value<QList<QString>>(), titles);
}

void TestSysInterface::resetCountDataTravelsFromProxyToHostOnly()
{
    SysInterfaceImpl host;
    SysInterface proxy(&host);
    QCOMPARE(signalAt(host.staticMetaObject, resetCountDataRow).name(), "resetCountData");
    QCOMPARE(signalAt(proxy.staticMetaObject, resetCountDataRow).name(), "resetCountData");
    const auto proxySpies = spyOnEverySignal(&proxy);
    QSignalSpy hostSpy(&host, &SysInterfaceImpl::resetCountData);

    // Emitted by the host alone, this adds 1 to the host's spy and must leave every proxy signal
    // silent.
    emit host.resetCountData();
    for (const auto& spy : proxySpies)
        QCOMPARE(spy->count(), 0);

    emit proxy.resetCountData();
    // One emission by the host itself and one relayed from the proxy.
    QCOMPARE(hostSpy.count(), 2);
    // The host's emission must not come back round to the proxy.
    QCOMPARE(proxySpies.at(resetCountDataRow - 1)->count(), 1);
}

// A host that emits on its own thread: the proxy delivers on its thread, only
// once that thread runs its event loop, and in the order of emission.
void TestSysInterface::emissionsFromAnotherThreadArriveQueuedInOrder()
{
    SysInterfaceImpl host;
    SysInterface proxy(&host);
    // The connections below use this object as their context, so the lambdas run on the test's
    // thread, where it lives.
    QObject receiver;
    QStringList arrived;
    QList<QThread*> threads;
    connect(&proxy, &SysInterface::scanCode, &receiver, [&](const QString& code) {
        arrived << "code " + code;
        threads << QThread::currentThread();
    });
    connect(&proxy, &SysInterface::cameraDetectionCompleted, &receiver,
        [&](const ProductProcessData& data) {
            arrived << QString("camera %1 product %2")
                           .arg(data.imageDatas.first().cameraId)
                           .arg(data.imageDatas.first().productId);
            threads << QThread::currentThread();
        });

    // A constant expression, which is why the emitting lambda can use it without capturing it.
    constexpr int emissions = 50;
    QStringList expected;
    // Each pass adds two lines, so 100 are expected. For i = 4 they are "code 4" and "camera 1
    // product 4".
    for (int i = 0; i < emissions; ++i)
        expected << QString("code %1").arg(i) << QString("camera %1 product %2").arg(i % 3).arg(i);
    // Qt compares the emitting thread with the receiver's, not with the one the host lives in, so
    // these emissions are queued although host and proxy share a thread. The queue holds copies of
    // the arguments, as each temporary record is gone before delivery.
    std::unique_ptr<QThread> emitter(QThread::create([&host] {
        for (int i = 0; i < emissions; ++i) {
            emit host.scanCode(QString::number(i));
            emit host.cameraDetectionCompleted(cameraRecord(i % 3, i));
        }
    }));
    emitter->start();
    // wait() blocks this thread without running its event loop, so nothing can have been delivered
    // when it returns.
    QVERIFY(emitter->wait(10000));
    QVERIFY(arrived.isEmpty());

    // Runs the event loop until the 100 lines are in or the macro's time limit has passed.
    QTRY_COMPARE(arrived.size(), expected.size());
    QCOMPARE(arrived, expected);
    for (QThread* thread : threads)
        QCOMPARE(thread, QThread::currentThread());
}

void TestSysInterface::twoProxiesRelayIndependently()
{
    SysInterfaceImpl host;
    SysInterface first(&host);
    SysInterface second(&host);
    QSignalSpy firstCodes(&first, &SysInterface::scanCode);
    QSignalSpy secondCodes(&second, &SysInterface::scanCode);
    QSignalSpy firstResets(&first, &SysInterface::resetCountData);
    QSignalSpy secondResets(&second, &SysInterface::resetCountData);
    QSignalSpy hostResets(&host, &SysInterfaceImpl::resetCountData);

    emit host.scanCode("SN-1");
    QCOMPARE(firstCodes.count(), 1);
    QCOMPARE(secondCodes.count(), 1);

    emit first.resetCountData();
    QCOMPARE(hostResets.count(), 1);
    QCOMPARE(firstResets.count(), 1);
    // A reset sent by one proxy reaches the host but must not show up at its sibling.
    QCOMPARE(secondResets.count(), 0);
}

void TestSysInterface::deletedProxyRelaysNothingMore()
{
    SysInterfaceImpl host;
    auto doomed = std::make_unique<SysInterface>(&host);
    SysInterface survivor(&host);
    QObject view;
    int doomedCalls = 0;
    // The counter belongs to the test, so it can still be read once the proxy is gone.
    connect(doomed.get(), &SysInterface::Signal_TaskManagerReqResetCounter, &view,
        [&doomedCalls] { ++doomedCalls; });
    QSignalSpy survivorSpy(&survivor, &SysInterface::Signal_TaskManagerReqResetCounter);
    QSignalSpy hostResets(&host, &SysInterfaceImpl::resetCountData);

    emit host.Signal_TaskManagerReqResetCounter(5);
    QCOMPARE(doomedCalls, 1);
    // Destroying a QObject removes its connections, so the emissions below find only the survivor.
    doomed.reset();
    emit host.Signal_TaskManagerReqResetCounter(6);
    emit host.resetCountData();

    QCOMPARE(doomedCalls, 1);
    // The survivor heard both 5 and 6, while the deleted proxy's counter stayed at 1.
    QCOMPARE(survivorSpy.count(), 2);
    QCOMPARE(survivorSpy.last(), QVariantList { 6 });
    QCOMPARE(hostResets.count(), 1);
}

// The moc include that follows has to stay, because a Q_OBJECT class defined in a .cpp file gets
// its meta-object code from there.
KESTRO_TEST_GUILESS_MAIN(TestSysInterface)
#include "tst_sysinterface.moc"
