// A host as the inspection application is one: the host classes compiled
// into this program, no library of the project linked. It loads the plug-in
// from its file, embeds a panel in its MainWindow, sends one product cycle of
// three camera results and a product result, and prints what came back on
// standard output as one JSON line.

#include "CameraResultFactory.h"
#include "HostSystem.h"
#include "MainWindow.h"
#include "PanelProbe.h"
#include "PluginWidget.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPluginLoader>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace f = CameraResultFactory;

namespace {

constexpr int Cameras = 3;
constexpr int ResultTimeoutMs = 60000;

struct HostOptions {
    QString plugin;
    QString dataDir;
    int detectStep = 10;
    // Indexed by camera number; each set holds the positions of that camera's image that are
    // reported NG, and an empty set means none.
    QSet<int> ngPositions[Cameras];
    bool fromThread = false;
};

// Returns an empty string on success and otherwise the text to print. After an error the options
// may be partly filled, so the caller must not use them.
QString Parse(const QStringList& arguments, HostOptions& options)
{
    QCommandLineParser parser;
    const QCommandLineOption plugin(QStringLiteral("plugin-file"),
        QStringLiteral("The plug-in file to load."), QStringLiteral("FILE"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
        QStringLiteral("The host's data folder."), QStringLiteral("DIR"));
    const QCommandLineOption detectStep(QStringLiteral("detect-step"),
        QStringLiteral("The host's \"detect_step\" (default 10)."), QStringLiteral("N"),
        QStringLiteral("10"));
    const QCommandLineOption ng(QStringLiteral("ng"),
        QStringLiteral("An NG position of a camera's image; repeatable."),
        QStringLiteral("CAM:POS"));
    const QCommandLineOption fromThread(QStringLiteral("from-thread"),
        QStringLiteral("Emit the host's signals on a thread of their own."));
    parser.addOptions({ plugin, dataDir, detectStep, ng, fromThread });
    // parse() hands errors back, where process() would end the program itself; this leaves the
    // message and the exit code to main().
    if (!parser.parse(arguments))
        return parser.errorText();
    if (!parser.isSet(plugin) || !parser.isSet(dataDir))
        return QStringLiteral("--plugin-file and --data-dir are needed");
    // An absolute path makes the loader open this very file instead of searching the application's
    // library paths for a relative name.
    options.plugin = QFileInfo(parser.value(plugin)).absoluteFilePath();
    options.dataDir = parser.value(dataDir);
    options.detectStep = parser.value(detectStep).toInt();
    options.fromThread = parser.isSet(fromThread);
    for (const QString& value : parser.values(ng)) {
        const QStringList parts = value.split(':');
        const int cam = parts.value(0).toInt();
        // With three cameras "2:19" marks position 19 of camera 2, while "3:0" is refused because
        // it would index past the array.
        if (parts.size() != 2 || cam < 0 || cam >= Cameras)
            return QStringLiteral("bad --ng %1").arg(value);
        options.ngPositions[cam].insert(parts.at(1).toInt());
    }
    return QString();
}

// What the host announces for one product cycle, in the host's order.
void EmitCycle(HostSystem& host, const HostOptions& options)
{
    emit host.curRunningModeChanged(CurModeRunning);
    for (int cam = 0; cam < Cameras; ++cam) {
        QMap<int, QString> categories;
        // Names are given to the NG positions alone, from the same set that yields the verdicts,
        // so the two outputs of an image agree.
        for (int position : options.ngPositions[cam])
            categories.insert(position, QStringLiteral("划痕"));
        emit host.cameraDetectionCompleted(
            f::cameraResult(cam, f::verdicts(options.ngPositions[cam]), f::categories(categories)));
    }
    emit host.productDetectionCompleted(f::productResult(1, { QStringLiteral("lot-7"), 7 }));
}

void Feed(HostSystem& host, const HostOptions& options)
{
    if (!options.fromThread) {
        EmitCycle(host, options);
        return;
    }
    // The lambda borrows host and options by reference, which holds only because wait() blocks
    // until the thread has ended. Automatic connections to objects of the main thread queue these
    // signals, so they are delivered once WaitForResult() runs its event loop.
    std::unique_ptr<QThread> thread(QThread::create([&] { EmitCycle(host, options); }));
    thread->start();
    thread->wait();
}

// Returns at once if the result already came back during Feed(). Otherwise it runs an event loop,
// which also delivers queued signals, until a result or the timeout ends it.
bool WaitForResult(HostSystem& host)
{
    if (!host.productResults().isEmpty())
        return true;
    QEventLoop loop;
    QObject::connect(&host, &HostSystem::productResultSent, &loop, &QEventLoop::quit);
    QTimer::singleShot(ResultTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Either the signal or the timer may have ended the loop; the list tells which.
    return !host.productResults().isEmpty();
}

// Needs at least one result, since first() on an empty list is undefined; Run() calls it only
// after WaitForResult() has succeeded. The number of results is reported too, so a reader can
// notice a product answered twice.
QJsonObject Report(const HostSystem& host, const QWidget* panel)
{
    const QList<ProductResultMessage> results = host.productResults();
    const ProductResultMessage& message = results.first();
    const QJsonObject shown { { "lbTotal", PanelProbe::label(panel, "lbTotal") },
        { "lbNGCount", PanelProbe::label(panel, "lbNGCount") },
        { "lbOKCount", PanelProbe::label(panel, "lbOKCount") } };
    return { { "results", results.size() }, { "index", message.index }, { "flag", message.flag },
        { "kind", message.kind }, { "reserved", message.reserved },
        { "values", QJsonArray::fromVariantList(message.values) }, { "result", message.result },
        { "panel", shown } };
}

// Returns the program's exit status: 0 after the report is printed, 2 without a panel, 3 when no
// result came in time.
int Run(const HostOptions& options, PluginWidget* root)
{
    HostSystem host(options.dataDir, options.detectStep);
    MainWindow window;
    PluginWidget* panel = root->createWidget(&host);
    if (!panel) {
        std::fprintf(stderr, "createWidget gave no panel\n");
        return 2;
    }
    // The window takes ownership of the panel. As it is declared after the host, it is destroyed
    // first, and the panel goes while the host it was created with still exists.
    window.setCentralWidget(panel);
    Feed(host, options);
    if (!WaitForResult(host)) {
        std::fprintf(stderr, "no product result within %d ms\n", ResultTimeoutMs);
        return 3;
    }
    const QByteArray line = QJsonDocument(Report(host, panel)).toJson(QJsonDocument::Compact);
    std::printf("%s\n", line.constData());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    HostOptions options;
    const QString error = Parse(app.arguments(), options);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QPluginLoader loader(options.plugin);
    // Null both when the file can't be loaded and when its root object is not a PluginWidget.
    auto* root = qobject_cast<PluginWidget*>(loader.instance());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(loader.errorString()));
        return 2;
    }
    const int status = Run(options, root);
    // The root is a widget: it goes while the application still exists.
    delete root;
    return status;
}
