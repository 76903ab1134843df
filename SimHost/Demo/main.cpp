/*
 * Starts the demo: it reads the command line, prepares the environment, optionally generates
 * history, then builds the window, loads the panel and enters the event loop. The order matters,
 * because settings go in before the object that reads them: the platform before QApplication, the
 * application names before the default data folder is worked out, the environment variables and
 * plant server before LoadPlugin(). DemoOptions carries the parsed values from ParseOptions to the
 * later steps. Bad options end the program with code 2, a failed preparation with code 1;
 * otherwise the event loop's result is returned.
 */
#include "CommitPrinter.h"
#include "HistoryFiller.h"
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
#include <optional>

namespace {

// The headless mode needs no display; a platform the user chose still wins.
void PreferOffscreenWhenHeadless(int argc, char** argv)
{
    // QApplication picks its platform plugin when it is constructed, so this scans the raw
    // arguments before any parser exists. An empty QT_QPA_PLATFORM counts as not chosen.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0
            && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

// The parsed command line. Several fields keep a value outside the option's valid range to mean
// "not given", so that later steps can leave the panel's own default alone.
struct DemoOptions {
    QString dataDir;
    int cycles = 0;
    double rate = 0;
    // Every quint32, 0 included, is a valid seed, so a separate flag tells whether one was given.
    bool seedSet = false;
    quint32 seed = 0;
    int batchIntervalMs = 0; // 0: the panel's default
    // Zero is a real setting here (it turns the alarm off), so an absent option needs an empty
    // optional rather than a special number.
    std::optional<double> alarmRate;
    std::optional<double> alarmWindow;
    int sparklineMinuteMs = 0; // 0: the panel's minute
    int keepDays = -1; // -1: the parameter is not set
    bool printCommits = false;
    bool printProducts = false;
    bool verbose = false;
    bool stopped = false;
    bool screenshot = false;
    QString screenshotFolder;
    int historyDays = 0; // 0: no history generated, -1: a bad --history-days
    QString server;
    QString line;
};

constexpr int MaxHistoryDays = 365;

// Builds an option that takes a value. With an empty defaultValue the parser has no default, and
// value() gives an empty string when the option is absent.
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
    // This path is made from the organization and application names, so main() sets both before
    // the options are defined.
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
        ValueOption("alarm-rate",
            QStringLiteral("The host's kestro_alarm_rate: the OK rate in percent below which the "
                           "panel alarms (0: off)."),
            "R"),
        ValueOption("alarm-window",
            QStringLiteral("The host's kestro_alarm_window: the pieces the rolling OK rate is "
                           "taken over (the panel's default 200)."),
            "N"),
        ValueOption("sparkline-minute",
            QStringLiteral("The minute of the panel's sparkline in ms (default 60000)."), "MS"),
        ValueOption("keep-days",
            QStringLiteral("Days of raw rows the store keeps (host parameter kestro_keep_days; "
                           "0 keeps all)."),
            "N"),
        { QStringLiteral("print-commits"),
            QStringLiteral("Print each batch written to the database on standard output.") },
        { QStringLiteral("print-products"),
            QStringLiteral(
                "Print the pieces of each product the panel counts on standard output.") },
        { QStringLiteral("stopped"), QStringLiteral("Start with the line stopped.") },
        { QStringLiteral("verbose"), QStringLiteral("Show the debug traces.") },
        ValueOption("history-days",
            QStringLiteral("Fill a data folder without KestroData.db with N days of generated "
                           "history, ending now (1 to %1).")
                .arg(MaxHistoryDays),
            "N"),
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
                "Headless: run the cycles, save FOLDER/panel.png, sparkline.png, history.png, "
                "trend.png and pareto.png, exit."),
            "FOLDER"),
    });
}

// The host passes what it is given; the panel judges the values itself.
bool ReadAlarmNumbers(const QCommandLineParser& parser, DemoOptions* options)
{
    bool ok = true;
    // Each pair ties an option to the field it fills. An absent option leaves its field empty and
    // numberOk true; a malformed one makes ok false, and it stays false even if the next option
    // parses.
    for (const auto& [name, value] : { std::pair { "alarm-rate", &options->alarmRate },
             std::pair { "alarm-window", &options->alarmWindow } }) {
        const QString text = parser.value(QString::fromLatin1(name));
        bool numberOk = true;
        if (parser.isSet(QString::fromLatin1(name)))
            *value = text.toDouble(&numberOk);
        ok = ok && numberOk;
    }
    bool minuteOk = true;
    if (parser.isSet(QStringLiteral("sparkline-minute"))) {
        options->sparklineMinuteMs
            = parser.value(QStringLiteral("sparkline-minute")).toInt(&minuteOk);
        // Zero is refused because main() takes 0 as "keep the panel's minute" and would silently
        // ignore it.
        minuteOk = minuteOk && options->sparklineMinuteMs > 0;
    }
    return ok && minuteOk;
}

// False when a number is malformed or out of range.
bool ReadNumbers(const QCommandLineParser& parser, DemoOptions* options)
{
    // These two start false because cycles and rate have default texts and are parsed on every
    // run. The other flags start true, since their options may be absent, and an absent option is
    // no error.
    bool cyclesOk = false;
    bool rateOk = false;
    bool seedOk = true;
    bool intervalOk = true;
    bool keepOk = true;
    options->cycles = parser.value(QStringLiteral("cycles")).toInt(&cyclesOk);
    options->rate = parser.value(QStringLiteral("rate")).toDouble(&rateOk);
    options->seedSet = parser.isSet(QStringLiteral("seed"));
    if (options->seedSet)
        options->seed = parser.value(QStringLiteral("seed")).toUInt(&seedOk);
    if (parser.isSet(QStringLiteral("batch-interval"))) {
        options->batchIntervalMs
            = parser.value(QStringLiteral("batch-interval")).toInt(&intervalOk);
        // As with the sparkline's minute, 0 stands for "not given" and so cannot be accepted as a
        // value.
        intervalOk = intervalOk && options->batchIntervalMs > 0;
    }
    if (parser.isSet(QStringLiteral("keep-days"))) {
        options->keepDays = parser.value(QStringLiteral("keep-days")).toInt(&keepOk);
        // Here 0 is allowed, as it keeps all rows. Negative numbers are refused, which leaves -1
        // free to mean that the option was absent.
        keepOk = keepOk && options->keepDays >= 0;
    }
    // The alarm and sparkline options are read last, and only if the checks before them hold.
    // After a false result the options may be partly filled, so the caller must not use them.
    return cyclesOk && options->cycles >= 0 && rateOk && options->rate > 0 && seedOk && intervalOk
        && keepOk && ReadAlarmNumbers(parser, options);
}

void ReadHistoryDays(const QCommandLineParser& parser, DemoOptions* options)
{
    if (!parser.isSet(QStringLiteral("history-days")))
        return;
    bool ok = false;
    const int days = parser.value(QStringLiteral("history-days")).toInt(&ok);
    // Folds every bad value into -1, which main() reports with a message of its own: 30 stays 30,
    // while 0, 366 and "abc" all become -1.
    options->historyDays = ok && days >= 1 && days <= MaxHistoryDays ? days : -1;
}

// Exits for --help; false for a bad number.
bool ParseOptions(const QCoreApplication& app, DemoOptions* options)
{
    QCommandLineParser parser;
    DefineOptions(parser);
    // Besides --help, process() itself ends the program with a message on an unknown option or a
    // missing value.
    parser.process(app);
    ReadHistoryDays(parser, options);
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
        // When several rules match a category the last one wins, so the commit rule has to follow
        // the blanket rule that turns debug output off.
        rules << CommitPrinter::FilterRule();
        CommitPrinter::Install();
    }
    QLoggingCategory::setFilterRules(rules.join('\n'));
}

// Applies the settings that go through the window once the panel is loaded. Options with a "not
// given" value are skipped, except the history days and alarm limits, which are passed on as they
// are.
void ConfigureWindow(MainWindow& window, const DemoOptions& options)
{
    window.SetCyclesPerSecond(options.rate);
    if (options.seedSet)
        window.SetSeed(options.seed);
    if (options.batchIntervalMs > 0)
        window.SetBatchInterval(options.batchIntervalMs);
    if (options.printProducts)
        window.PrintProducts();
    window.SetHistoryDays(options.historyDays);
    window.SetAlarmLimits(options.alarmRate, options.alarmWindow);
    if (options.keepDays >= 0)
        window.SetKeepDays(options.keepDays);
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
    // The options are parsed after QApplication exists, since it first removes the arguments that
    // Qt itself understands, such as -platform.
    if (!ParseOptions(app, &options)) {
        qCritical().noquote() << "--cycles needs a whole number >= 0, --rate a number > 0, "
                                 "--seed and --keep-days whole numbers >= 0, --batch-interval and "
                                 "--sparkline-minute one > 0, --alarm-rate and --alarm-window "
                                 "numbers";
        return 2;
    }
    if (options.historyDays < 0) {
        qCritical().noquote() << QStringLiteral("--history-days needs a whole number from 1 to %1")
                                     .arg(MaxHistoryDays);
        return 2;
    }
    SetUpLogging(options);
    // The store reads its batch window when the panel builds it.
    if (options.batchIntervalMs > 0)
        qputenv("KESTRO_BATCH_INTERVAL_MS", QByteArray::number(options.batchIntervalMs));
    // The panel reads its sparkline's minute when it is built.
    if (options.sparklineMinuteMs > 0)
        qputenv("KESTRO_SPARKLINE_MINUTE_MS", QByteArray::number(options.sparklineMinuteMs));

    // Shared by the two steps that can fail, the history fill and the plugin load; each failure
    // prints it and returns before the event loop starts.
    QString error;
    // Before the panel's store opens the file.
    if (options.historyDays > 0
        && !HistoryFiller(options.dataDir, MainWindow::ProductModels())
                .Fill(options.historyDays, &error)) {
        qCritical().noquote() << error;
        return 1;
    }
    // Declared after the application and the quitter, so it is destroyed before both: its
    // destructor still has a QApplication to work with.
    MainWindow window(options.dataDir);
    // The panel reads the host's parameters when it is built.
    window.SetPlantServer(options.server, options.line);
    if (!window.LoadPlugin(&error)) {
        qCritical().noquote() << error;
        return 1;
    }
    ConfigureWindow(window, options);
    window.show();

    if (options.screenshot) {
        // The signal's argument becomes the process's exit code, because exit() receives it.
        QObject::connect(&window, &MainWindow::headlessFinished, &app, &QCoreApplication::exit);
        const int cycles = options.cycles;
        const QString folder = options.screenshotFolder;
        // The zero timer delays the run until exec() is processing events. Started directly, a run
        // that finished at once would call exit() before there was a loop to leave, and the
        // program would go on running.
        QTimer::singleShot(
            0, &window, [&window, cycles, folder] { window.RunHeadless(cycles, folder); });
    } else if (!options.stopped) {
        window.StartRunning();
    }
    return app.exec();
}
