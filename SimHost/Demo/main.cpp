#include "CommitPrinter.h"
#include "MainWindow.h"
#include "UnixSignalQuitter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstring>

namespace {

// The headless mode needs no display; a platform the user chose still wins.
void PreferOffscreenWhenHeadless(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0
            && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

struct DemoOptions {
    QString dataDir;
    int cycles = 0;
    double rate = 0;
    bool seedSet = false;
    quint32 seed = 0;
    int batchIntervalMs = 0; // 0: the panel's default
    bool printCommits = false;
    bool printProducts = false;
    bool verbose = false;
    bool stopped = false;
    bool screenshot = false;
    QString screenshotFolder;
    QString server;
    QString line;
};

QCommandLineOption ValueOption(const char* name, const QString& text, const char* valueName,
    const QString& defaultValue = QString())
{
    return QCommandLineOption(
        QString::fromLatin1(name), text, QString::fromLatin1(valueName), defaultValue);
}

void DefineOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Hosts the Kestro realtime panel on a simulated inspection line."));
    parser.addHelpOption();
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    parser.addOptions({
        ValueOption("data-dir",
            QStringLiteral("Data folder of the model folders and KestroData.db (default %1).")
                .arg(dataDir),
            "DIR", dataDir),
        ValueOption("seed", QStringLiteral("Seed of the simulated line."), "N"),
        ValueOption("rate", QStringLiteral("Product cycles per second (default 5)."), "R",
            QStringLiteral("5")),
        ValueOption("batch-interval",
            QStringLiteral("The panel's batch window in ms (default 4000)."), "MS"),
        { QStringLiteral("print-commits"),
            QStringLiteral("Print each batch written to the database on standard output.") },
        { QStringLiteral("print-products"),
            QStringLiteral(
                "Print the pieces of each product the panel counts on standard output.") },
        { QStringLiteral("stopped"), QStringLiteral("Start with the line stopped.") },
        { QStringLiteral("verbose"), QStringLiteral("Show the debug traces.") },
        ValueOption("server",
            QStringLiteral("Ship every batch to this plant PostgreSQL server (a libpq URI or "
                           "key=value string; passwords from libpq's password file)."),
            "URI"),
        ValueOption("line",
            QStringLiteral("The line's name on the plant server (default: the host name)."),
            "NAME"),
        ValueOption("cycles", QStringLiteral("Headless: product cycles to run (default 100)."), "N",
            QStringLiteral("100")),
        ValueOption("screenshot",
            QStringLiteral(
                "Headless: run the cycles, save FOLDER/panel.png, history.png, trend.png and "
                "pareto.png, exit."),
            "FOLDER"),
    });
}

// False when a number is malformed or out of range.
bool ReadNumbers(const QCommandLineParser& parser, DemoOptions* options)
{
    bool cyclesOk = false;
    bool rateOk = false;
    bool seedOk = true;
    bool intervalOk = true;
    options->cycles = parser.value(QStringLiteral("cycles")).toInt(&cyclesOk);
    options->rate = parser.value(QStringLiteral("rate")).toDouble(&rateOk);
    options->seedSet = parser.isSet(QStringLiteral("seed"));
    if (options->seedSet)
        options->seed = parser.value(QStringLiteral("seed")).toUInt(&seedOk);
    if (parser.isSet(QStringLiteral("batch-interval"))) {
        options->batchIntervalMs
            = parser.value(QStringLiteral("batch-interval")).toInt(&intervalOk);
        intervalOk = intervalOk && options->batchIntervalMs > 0;
    }
    return cyclesOk && options->cycles >= 0 && rateOk && options->rate > 0 && seedOk && intervalOk;
}

// Exits for --help; false for a bad number.
bool ParseOptions(const QCoreApplication& app, DemoOptions* options)
{
    QCommandLineParser parser;
    DefineOptions(parser);
    parser.process(app);
    options->dataDir = parser.value(QStringLiteral("data-dir"));
    options->printCommits = parser.isSet(QStringLiteral("print-commits"));
    options->printProducts = parser.isSet(QStringLiteral("print-products"));
    options->verbose = parser.isSet(QStringLiteral("verbose"));
    options->stopped = parser.isSet(QStringLiteral("stopped"));
    options->screenshot = parser.isSet(QStringLiteral("screenshot"));
    options->screenshotFolder = parser.value(QStringLiteral("screenshot"));
    options->server = parser.value(QStringLiteral("server"));
    options->line = parser.value(QStringLiteral("line"));
    return ReadNumbers(parser, options);
}

// The panel traces every camera image at debug level; QT_LOGGING_RULES
// still wins over these rules.
void SetUpLogging(const DemoOptions& options)
{
    QStringList rules;
    if (!options.verbose)
        rules << QStringLiteral("*.debug=false");
    if (options.printCommits) {
        rules << CommitPrinter::FilterRule();
        CommitPrinter::Install();
    }
    QLoggingCategory::setFilterRules(rules.join('\n'));
}

void ConfigureWindow(MainWindow& window, const DemoOptions& options)
{
    window.SetCyclesPerSecond(options.rate);
    if (options.seedSet)
        window.SetSeed(options.seed);
    if (options.batchIntervalMs > 0)
        window.SetBatchInterval(options.batchIntervalMs);
    if (options.printProducts)
        window.PrintProducts();
}

} // namespace

int main(int argc, char** argv)
{
    PreferOffscreenWhenHeadless(argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kavro"));
    QCoreApplication::setApplicationName(QStringLiteral("KestroDemo"));
    // A quit by signal leaves exec() like closing the window does, so the
    // panel still writes its pending batches.
    UnixSignalQuitter quitter({ SIGTERM, SIGINT });

    DemoOptions options;
    if (!ParseOptions(app, &options)) {
        qCritical().noquote() << "--cycles needs a whole number >= 0, --rate a number > 0, "
                                 "--seed a whole number >= 0 and --batch-interval one > 0";
        return 2;
    }
    SetUpLogging(options);
    // The store reads its batch window when the panel builds it.
    if (options.batchIntervalMs > 0)
        qputenv("KESTRO_BATCH_INTERVAL_MS", QByteArray::number(options.batchIntervalMs));

    MainWindow window(options.dataDir);
    // The panel reads the host's parameters when it is built.
    window.SetPlantServer(options.server, options.line);
    QString error;
    if (!window.LoadPlugin(&error)) {
        qCritical().noquote() << error;
        return 1;
    }
    ConfigureWindow(window, options);
    window.show();

    if (options.screenshot) {
        QObject::connect(&window, &MainWindow::headlessFinished, &app, &QCoreApplication::exit);
        const int cycles = options.cycles;
        const QString folder = options.screenshotFolder;
        QTimer::singleShot(
            0, &window, [&window, cycles, folder] { window.RunHeadless(cycles, folder); });
    } else if (!options.stopped) {
        window.StartRunning();
    }
    return app.exec();
}
