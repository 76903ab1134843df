#include "MessageGuard.h"

#include <QProcess>
#include <QtTest>

// The host loads the plug-in into its own process, next to libraries of its
// own (its frame helper among them): the file may export Qt's entry points only.
class TestPluginSymbols : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void exportsOnlyQtEntryPoints();
};

void TestPluginSymbols::exportsOnlyQtEntryPoints()
{
    QProcess nm;
    nm.start(QStringLiteral(NM_TOOL),
        { QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(PLUGIN_FILE) });
    QVERIFY2(nm.waitForFinished(30000), qPrintable(nm.errorString()));
    QCOMPARE(nm.exitStatus(), QProcess::NormalExit);
    QVERIFY2(nm.exitCode() == 0, nm.readAllStandardError().constData());

    // Each line is "value type name".
    QStringList exported;
    const QList<QByteArray> lines = nm.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3)
            exported << QString::fromLatin1(fields.last());
    }
    exported.sort();
    QCOMPARE(exported, QStringList({ "qt_plugin_instance", "qt_plugin_query_metadata" }));
}

KESTRO_TEST_GUILESS_MAIN(TestPluginSymbols)
#include "tst_pluginsymbols.moc"
