#include "MessageGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

constexpr int Cameras = 3;
constexpr int HostTimeoutMs = 120000;

QString Compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// "cam:pos" entries, as the host's --ng option takes them.
QVector<QSet<int>> NgPositions(const QStringList& entries)
{
    QVector<QSet<int>> positions(Cameras);
    for (const QString& entry : entries)
        positions[entry.section(':', 0, 0).toInt()].insert(entry.section(':', 1, 1).toInt());
    return positions;
}

// The first product takes positions 0 to rows - 1 of each camera's first image.
QJsonObject RowVerdicts(const QSet<int>& ngPositions, int rows)
{
    QJsonObject verdicts;
    for (int row = 0; row < rows; ++row)
        verdicts.insert(QString::number(row), ngPositions.contains(row) ? "NG" : "OK");
    return verdicts;
}

int MergedNgRows(const QVector<QSet<int>>& ngPositions, int rows)
{
    QSet<int> ng;
    for (const QSet<int>& positions : ngPositions) {
        for (int position : positions) {
            if (position < rows)
                ng.insert(position);
        }
    }
    return ng.size();
}

// Lines of the host's log that a working panel never writes.
QStringList AlarmLines(const QByteArray& errorOutput)
{
    static const QRegularExpression alarm(QStringLiteral("^(warning|critical|fatal): "));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(errorOutput).split('\n')) {
        if (alarm.match(line).hasMatch())
            lines << line;
    }
    return lines;
}

} // namespace

// The plug-in as the inspection application meets it: a host that compiles
// the host classes into its own program and is given the plug-in file alone.
class TestCompiledHost : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void panelMergesTheCameras_data();
    void panelMergesTheCameras();
    void pluginNeedsOnlyQtAndTheSystem();

private:
    QTemporaryDir pluginDir;
    QString pluginCopy;
};

void TestCompiledHost::initTestCase()
{
    MessageGuard::install();
    QVERIFY(pluginDir.isValid());
    pluginCopy = pluginDir.filePath(QFileInfo(QStringLiteral(PLUGIN_FILE)).fileName());
    QVERIFY(QFile::copy(QStringLiteral(PLUGIN_FILE), pluginCopy));
}

void TestCompiledHost::panelMergesTheCameras_data()
{
    QTest::addColumn<int>("detectStep");
    QTest::addColumn<QStringList>("ng");
    QTest::addColumn<bool>("fromThread");

    QTest::newRow("all rows OK") << 10 << QStringList() << false;
    QTest::newRow("one camera NG") << 10 << QStringList { "0:2", "0:9" } << false;
    QTest::newRow("a position of a later product") << 10 << QStringList { "1:30" } << false;
    QTest::newRow("cameras NG apart and together, queued from another thread")
        << 20 << QStringList { "0:1", "0:5", "1:5", "1:12", "2:19" } << true;
    QTest::newRow("first and last of 50 rows, queued from another thread")
        << 50 << QStringList { "2:0", "2:49" } << true;
}

// The host's relays reach the panel, which merges the cameras' verdicts into
// the product result it sends back and shows the product's figures.
void TestCompiledHost::panelMergesTheCameras()
{
    QFETCH(int, detectStep);
    QFETCH(QStringList, ng);
    QFETCH(bool, fromThread);

    QTemporaryDir dataDir;
    QStringList arguments { "--plugin-file", pluginCopy, "--data-dir", dataDir.path(),
        "--detect-step", QString::number(detectStep) };
    for (const QString& entry : ng)
        arguments << "--ng" << entry;
    if (fromThread)
        arguments << "--from-thread";

    // Nothing points the loader at the build tree; a runtime folder of its own
    // spares the host Qt's notice about a missing one.
    QTemporaryDir runtimeDir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type}: %{message}"));
    QProcess host;
    host.setProcessEnvironment(environment);
    host.start(QStringLiteral(HOST_FILE), arguments);
    QVERIFY2(host.waitForFinished(HostTimeoutMs), qPrintable(host.errorString()));
    const QByteArray errors = host.readAllStandardError();
    QVERIFY2(host.exitStatus() == QProcess::NormalExit, errors.constData());
    QVERIFY2(host.exitCode() == 0, errors.constData());
    const QStringList alarms = AlarmLines(errors);
    QVERIFY2(alarms.isEmpty(), qPrintable(alarms.join('\n')));

    QJsonParseError parseError;
    const QJsonObject report
        = QJsonDocument::fromJson(host.readAllStandardOutput(), &parseError).object();
    QVERIFY2(parseError.error == QJsonParseError::NoError, qPrintable(parseError.errorString()));
    QCOMPARE(report.value("results").toInt(), 1);
    QCOMPARE(report.value("index").toInt(), 0);
    QCOMPARE(report.value("flag").toBool(true), false);
    QCOMPARE(report.value("kind").toInt(), 3);
    QCOMPARE(report.value("reserved").toInt(-1), 0);
    QCOMPARE(report.value("values").toArray(), QJsonArray({ "lot-7", 7 }));

    const QVector<QSet<int>> positions = NgPositions(ng);
    const QJsonObject product { { "pid", "1" },
        { "roiResult", RowVerdicts(positions[0], detectStep) },
        { "colorResult", RowVerdicts(positions[1], detectStep) },
        { "roi2Result", RowVerdicts(positions[2], detectStep) } };
    QCOMPARE(Compact(report.value("result").toObject()), Compact({ { "1", product } }));

    const int ngRows = MergedNgRows(positions, detectStep);
    const QJsonObject shown { { "lbTotal", QString::number(detectStep) },
        { "lbNGCount", QString::number(ngRows) },
        { "lbOKCount", QString::number(detectStep - ngRows) } };
    QCOMPARE(Compact(report.value("panel").toObject()), Compact(shown));
}

// Deploying the plug-in takes its file alone: every library it needs is Qt's
// or the system's, found where the system's loader looks without a run path.
void TestCompiledHost::pluginNeedsOnlyQtAndTheSystem()
{
    QProcess objdump;
    objdump.start(QStringLiteral(OBJDUMP_TOOL), { QStringLiteral("-p"), pluginCopy });
    QVERIFY2(objdump.waitForFinished(30000), qPrintable(objdump.errorString()));
    QVERIFY2(objdump.exitCode() == 0, objdump.readAllStandardError().constData());

    QStringList needed;
    QStringList runPaths;
    for (const QByteArray& line : objdump.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() != 2)
            continue;
        if (fields.first() == "NEEDED")
            needed << QString::fromUtf8(fields.last());
        else if (fields.first() == "RUNPATH" || fields.first() == "RPATH")
            runPaths << QString::fromUtf8(fields.last());
    }
    QVERIFY2(needed.contains("libQt5Core.so.5"), qPrintable(needed.join(' ')));
    QVERIFY2(needed.contains("libQt5Widgets.so.5"), qPrintable(needed.join(' ')));
    QVERIFY2(runPaths.isEmpty(), qPrintable(runPaths.join(' ')));

    // Qt's library folder is the system's own on Debian.
    const QStringList folders { QLibraryInfo::location(QLibraryInfo::LibrariesPath),
        QStringLiteral("/lib"), QStringLiteral("/usr/lib") };
    QStringList foreign;
    for (const QString& library : needed) {
        if (std::none_of(folders.cbegin(), folders.cend(),
                [&](const QString& folder) { return QDir(folder).exists(library); }))
            foreign << library;
    }
    QVERIFY2(foreign.isEmpty(), qPrintable(foreign.join(' ')));
}

KESTRO_TEST_GUILESS_MAIN(TestCompiledHost)
#include "tst_compiledhost.moc"
