/*
 * Takes the benchmark's own flags out of argv while options is initialised, so the Qt application
 * made afterwards sees only what is left.
 */
#include "BenchApplication.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QtGlobal>

BenchApplication::BenchApplication(int& argc, char** argv, Kind kind)
    : options(BenchOptions::Take(&argc, argv))
{
    if (kind == Widgets) {
        // A platform already set in the environment wins; the choice has to stand before
        // QApplication loads its platform plugin.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
}

BenchApplication::~BenchApplication() = default;
