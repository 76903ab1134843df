// Writes a store file of generated history, or finds the cached year file.
//   kestro_history_gen --days 30 --out DIR    DIR/KestroData.db
//   kestro_history_gen --year                 prints the cached folder
#include "HistoryFileCache.h"
#include "HistoryFileGenerator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

namespace {

// The span asked of the cache by --year, whatever --days says.
constexpr int YearDays = 365;

// Gives back the exit code 1, so main can report and leave in one return statement.
int Fail(const QString& message)
{
    QTextStream(stderr) << message << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Generates KestroData.db with 4-second rows of a simulated line."));
    parser.addHelpOption();
    const QCommandLineOption days(
        QStringLiteral("days"), QStringLiteral("Days of history."), QStringLiteral("n"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed (default 1)."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption out(
        QStringLiteral("out"), QStringLiteral("Folder to write into."), QStringLiteral("dir"));
    const QCommandLineOption year(QStringLiteral("year"),
        QStringLiteral("Use the cached 365-day file, generating it when missing."));
    parser.addOptions({ days, seed, out, year });
    // Handles --help and unknown options by ending the process, so the code below sees only
    // options that parsed.
    parser.process(app);

    // Checked before the mode is chosen, as both modes use the seed. The default of 1 passes;
    // "abc" or "-1" is refused.
    bool seedOk = false;
    const quint64 seedValue = parser.value(seed).toULongLong(&seedOk);
    if (!seedOk)
        return Fail(QStringLiteral("--seed needs a number"));
    QElapsedTimer timer;
    timer.start();
    // This mode returns before --days and --out are looked at, so they have no effect beside
    // --year.
    if (parser.isSet(year)) {
        QString error;
        const QString folder = HistoryFileCache().Ensure(YearDays, seedValue, &error);
        if (folder.isEmpty())
            return Fail(error);
        // Standard output carries the folder alone and errors go to stderr, so a script can
        // capture the path.
        QTextStream(stdout) << folder << '\n';
        return 0;
    }
    bool daysOk = false;
    const int dayCount = parser.value(days).toInt(&daysOk);
    // A missing --days reads as empty text, which fails the conversion, so one test covers absent,
    // malformed, zero and negative counts.
    if (!daysOk || dayCount <= 0 || !parser.isSet(out))
        return Fail(QStringLiteral("give --days N and --out DIR, or --year"));
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(parser.value(out)))
        return Fail(QStringLiteral("cannot create %1").arg(parser.value(out)));
    const QString error = HistoryFileGenerator(dayCount, seedValue).Write(parser.value(out));
    if (!error.isEmpty())
        return Fail(error);
    QTextStream(stdout) << dayCount << " days written in " << timer.elapsed() << " ms\n";
    return 0;
}
