/*
 * Loads the built plug-in through QPluginLoader and checks its metadata, its casts and the panels
 * it creates. The slots share one host, one loader and one root: initTestCase loads the file and
 * casts the root, and the later slots rely on that pointer. Panels come from the root's
 * createWidget, and emitCycle drives them through the host's signals. Results are read back from
 * the host's count and from the labels PanelProbe finds.
 */
#include "CameraResultFactory.h"
#include "MessageGuard.h"
#include "PanelProbe.h"
#include "PluginWidget.h"
#include "SimSystem.h"

#include <QJsonObject>
#include <QLayout>
#include <QPluginLoader>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace f = CameraResultFactory;

namespace {

// Tells how many proxies are connected to the host object.
class CountingHost : public SimSystem {
public:
    // receivers() is protected in QObject, hence the subclass. The figure equals the number of
    // living panels only while each panel connects to this signal once and nothing else does.
    int relays() const { return receivers(SIGNAL(productDetectionCompleted(ProductProcessData))); }
};

// Drops whitespace between words too, so an expected text must be written joined: "1px solid"
// becomes "1pxsolid".
QString withoutSpaces(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

} // namespace

class TestPlugin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void metadata();
    void castByIdentifier();
    void identity();
    void serializationKeepsNothing();
    void panelLayout();
    void panelsAreIndependent();

private:
    QWidget* findView(QWidget* panel) const;
    void emitCycle(int productId);

    QTemporaryDir dir;
    CountingHost host;
    QPluginLoader loader { QStringLiteral(PLUGIN_FILE) };
    PluginWidget* root = nullptr;
};

void TestPlugin::initTestCase()
{
    MessageGuard::install();
    QVERIFY2(loader.load(), qPrintable(loader.errorString()));
    root = qobject_cast<PluginWidget*>(loader.instance());
    QVERIFY(root);
    host.setCameraCount(3);
    host.setDataDir(dir.path());
}

void TestPlugin::cleanupTestCase()
{
    // The root is a widget: it must go while the application still exists.
    delete loader.instance();
}

// Returns the view only if exactly one direct child qualifies; none or several give null.
// inherits() compares class names through the meta object, so the test needs no KestroDataWid
// type.
QWidget* TestPlugin::findView(QWidget* panel) const
{
    QList<QWidget*> views;
    for (QWidget* child : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->inherits("KestroDataWid"))
            views << child;
    }
    return views.size() == 1 ? views.first() : nullptr;
}

// The tests read labels and counts straight afterwards without waiting, so they rely on the panels
// having handled both signals by the time emit returns.
void TestPlugin::emitCycle(int productId)
{
    emit host.cameraDetectionCompleted(f::cameraResult(0, f::verdicts({ 2 })));
    emit host.productDetectionCompleted(f::productResult(productId));
}

void TestPlugin::metadata()
{
    const QJsonObject meta = loader.metaData();
    QCOMPARE(meta.value("IID").toString(), QStringLiteral("com.kavro.lumetra.KestroRealtime"));
    QCOMPARE(meta.value("className").toString(), QStringLiteral("KestroRealtime"));
    QVERIFY2(!meta.contains("MetaData"), "the plug-in declares no metadata of its own");
}

void TestPlugin::castByIdentifier()
{
    QObject* instance = loader.instance();
    QCOMPARE(instance->metaObject()->className(), "KestroRealtime");
    // qt_metacast returns a void*, which carries no type to adjust by, so the result can serve as
    // a PluginWidget* only if it equals root's own address.
    QCOMPARE(instance->qt_metacast("com.kavro.lumetra.PluginWidget"), static_cast<void*>(root));
    QCOMPARE(static_cast<void*>(root), static_cast<void*>(instance));
    QCOMPARE(instance->qt_metacast("KestroRealtime"), static_cast<void*>(instance));
    QVERIFY(!instance->qt_metacast("com.kavro.lumetra.Unknown"));
    QVERIFY(!instance->qt_metacast("SerializeInterface"));
    QVERIFY(instance->qt_metacast("QWidget"));
}

void TestPlugin::identity()
{
    QCOMPARE(root->pluginIid(), loader.metaData().value("IID").toString());
    QCOMPARE(root->displayName(), QStringLiteral("Kestro实时数据"));
    QCOMPARE(root->category(), QStringLiteral("组件"));
    QVERIFY(root->pluginFlag());
}

void TestPlugin::serializationKeepsNothing()
{
    // The key already present shows that neither call clears the caller's settings or adds to
    // them.
    QJsonObject settings { { "keep", 1 } };
    const QJsonObject before = settings;
    root->serialize(settings);
    QCOMPARE(settings, before);
    root->deserialize(settings);
    QCOMPARE(settings, before);
}

void TestPlugin::panelLayout()
{
    std::unique_ptr<PluginWidget> panel(root->createWidget(&host));
    QVERIFY(panel);
    QVERIFY(panel.get() != root);
    QCOMPARE(panel->metaObject()->className(), "KestroRealtime");
    QVERIFY(!panel->parent());
    QWidget* view = findView(panel.get());
    QVERIFY(view);
    QLayout* layout = panel->layout();
    QVERIFY(qobject_cast<QVBoxLayout*>(layout));
    QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(layout->count(), 1);
    QCOMPARE(layout->itemAt(0)->widget(), view);
    QCOMPARE(withoutSpaces(panel->styleSheet()),
        QStringLiteral("QTableView,QTableWidget{font:13pt;text-align:center;"
                       "alternate-background-color:#757575;background-color:#616161;color:white;}"
                       "QHeaderView,QTableViewQTableCornerButton::section{background-color:#5a5a5a;"
                       "color:white;}"
                       "QHeaderView::section,QTableCornerButton:section{text-align:center;"
                       "border:1pxsolid#242424;background-color:#5a5a5a;}"));
    // One tab per camera: initTestCase set the host's camera count to 3.
    QCOMPARE(PanelProbe::stationTabs(view)->count(), 3);
}

// Each panel relays the host on its own; a destroyed panel takes its relay
// with it, and the root never had one.
void TestPlugin::panelsAreIndependent()
{
    // The host and its count outlive each slot, so results are measured from here: two panels add
    // 2 in the first cycle, the one left adds 1 in the second, and the third adds nothing.
    const int sentBefore = host.productResultCount();
    auto* first = root->createWidget(&host);
    QPointer<PluginWidget> second = root->createWidget(&host);
    QVERIFY(first != second);
    // Exactly 2 also requires that the panel of panelLayout took its connection with it.
    QCOMPARE(host.relays(), 2);
    QWidget* firstView = findView(first);
    QWidget* secondView = findView(second);

    emitCycle(1);
    QCOMPARE(host.productResultCount(), sentBefore + 2);
    QCOMPARE(PanelProbe::label(firstView, "lbTotal"), QStringLiteral("10"));
    QCOMPARE(PanelProbe::label(secondView, "lbNGCount"), QStringLiteral("1"));

    delete second;
    QVERIFY(second.isNull());
    QCOMPARE(host.relays(), 1);
    emitCycle(2);
    QCOMPARE(host.productResultCount(), sentBefore + 3);
    QCOMPARE(PanelProbe::label(firstView, "lbTotal"), QStringLiteral("20"));

    delete first;
    QCOMPARE(host.relays(), 0);
    emitCycle(3);
    QCOMPARE(host.productResultCount(), sentBefore + 3);
}

KESTRO_TEST_MAIN(TestPlugin)
#include "tst_plugin.moc"
