#include "MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QLoggingCategory>
#include <QTimer>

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

} // namespace

int main(int argc, char** argv)
{
    PreferOffscreenWhenHeadless(argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kavro"));
    QCoreApplication::setApplicationName(QStringLiteral("KestroDemo"));
    // The panel traces every camera image at debug level; QT_LOGGING_RULES
    // turns the traces back on.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Hosts the Kestro realtime panel on a simulated inspection line."));
    parser.addHelpOption();
    const QCommandLineOption cyclesOption(QStringLiteral("cycles"),
        QStringLiteral("Headless: product cycles to run."), QStringLiteral("N"),
        QStringLiteral("100"));
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
        QStringLiteral(
            "Headless: run the cycles, save FOLDER/panel.png and FOLDER/history.png, exit."),
        QStringLiteral("FOLDER"));
    const QCommandLineOption rateOption(QStringLiteral("rate"),
        QStringLiteral("Product cycles per second."), QStringLiteral("R"), QStringLiteral("5"));
    parser.addOptions({ cyclesOption, screenshotOption, rateOption });
    parser.process(app);

    bool cyclesOk = false;
    const int cycles = parser.value(cyclesOption).toInt(&cyclesOk);
    bool rateOk = false;
    const double rate = parser.value(rateOption).toDouble(&rateOk);
    if (!cyclesOk || cycles < 0 || !rateOk || rate <= 0) {
        qCritical().noquote() << "--cycles needs a whole number >= 0 and --rate a number > 0";
        return 2;
    }

    MainWindow window;
    QString error;
    if (!window.LoadPlugin(&error)) {
        qCritical().noquote() << error;
        return 1;
    }
    window.SetCyclesPerSecond(rate);
    window.show();

    if (parser.isSet(screenshotOption)) {
        QObject::connect(&window, &MainWindow::headlessFinished, &app, &QCoreApplication::exit);
        const QString folder = parser.value(screenshotOption);
        QTimer::singleShot(
            0, &window, [&window, cycles, folder] { window.RunHeadless(cycles, folder); });
    }
    return app.exec();
}
