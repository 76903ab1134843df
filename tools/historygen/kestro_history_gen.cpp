// Writes a store file of generated history, or finds the cached year file.
//   kestro_history_gen --days 30 --out DIR    DIR/KestroData.db
//   kestro_history_gen --days 30 --out DIR --end "2026-12-25 10:00:00" --models KX-100,KX-200
//   --sums kestro_history_gen --year                 prints the cached folder
#include "HistoryFileCache.h"
#include "HistoryFileGenerator.h"
#include "SumsBuilder.h"
#include "SyntheticLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

namespace {

constexpr int YearDays = 365;

// Errors go to stderr, which keeps stdout for results. The returned 1 is passed up as the exit
// code.
int Fail(const QString& message)
{
    QTextStream(stderr) << message << '\n';
    return 1;
}

struct Options {
    QCommandLineOption days { QStringLiteral("days"), QStringLiteral("Days of history."),
        QStringLiteral("n") };
    QCommandLineOption seed { QStringLiteral("seed"), QStringLiteral("Seed (default 1)."),
        QStringLiteral("n"), QStringLiteral("1") };
    QCommandLineOption out { QStringLiteral("out"), QStringLiteral("Folder to write into."),
        QStringLiteral("dir") };
    QCommandLineOption end { QStringLiteral("end"),
        QStringLiteral("Local time the history ends at, yyyy-MM-dd hh:mm:ss[.zzz] (default: "
                       "midnight after %1 plus the days).")
            .arg(kestro::HistoryFileGenerator::FirstDay().toString(Qt::ISODate)),
        QStringLiteral("time") };
    QCommandLineOption models { QStringLiteral("models"),
        QStringLiteral("Comma-separated names of the line's first models (default %1).")
            .arg(kestro::SyntheticLine::Models().join(QLatin1Char(','))),
        QStringLiteral("names") };
    QCommandLineOption sums { QStringLiteral("sums"),
        QStringLiteral("Build the store's hourly sums too, by running the store on the file.") };
    QCommandLineOption year { QStringLiteral("year"),
        QStringLiteral("Use the cached 365-day file, generating it when missing.") };
};

// Empty on success.
QString Configure(const QCommandLineParser& parser, const Options& options,
    kestro::HistoryFileGenerator* generator)
{
    if (parser.isSet(options.end)) {
        const QString text = parser.value(options.end);
        QDateTime end = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        if (!end.isValid())
            end = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (!end.isValid())
            return QStringLiteral("--end needs a time written yyyy-MM-dd hh:mm:ss[.zzz]");
        generator->SetEnd(end);
    }
    if (parser.isSet(options.models)) {
        const QStringList names = parser.value(options.models).split(QLatin1Char(','));
        if (names.size() > kestro::SyntheticLine::MaxModels || names.contains(QString()))
            return QStringLiteral("--models needs 1 to %1 names")
                .arg(kestro::SyntheticLine::MaxModels);
        generator->SetModels(names);
    }
    return QString();
}

int Generate(const QCommandLineParser& parser, const Options& options, quint64 seed)
{
    bool daysOk = false;
    const int dayCount = parser.value(options.days).toInt(&daysOk);
    if (!daysOk || dayCount <= 0 || !parser.isSet(options.out))
        return Fail(QStringLiteral("give --days N and --out DIR, or --year"));
    kestro::HistoryFileGenerator generator(dayCount, seed);
    const QString wrong = Configure(parser, options, &generator);
    if (!wrong.isEmpty())
        return Fail(wrong);
    const QString folder = parser.value(options.out);
    if (!QDir().mkpath(folder))
        return Fail(QStringLiteral("cannot create %1").arg(folder));
    QElapsedTimer timer;
    timer.start();
    const QString error = generator.Write(folder);
    if (!error.isEmpty())
        return Fail(error);
    QTextStream(stdout) << dayCount << " days written in " << timer.restart() << " ms\n";
    if (!parser.isSet(options.sums))
        return 0;
    const QString failure = kestro::SumsBuilder::Build(folder);
    if (!failure.isEmpty())
        return Fail(QStringLiteral("the hourly sums could not be built: %1").arg(failure));
    QTextStream(stdout) << "hourly sums built in " << timer.elapsed() << " ms\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Generates KestroData.db with 4-second rows of a simulated line."));
    parser.addHelpOption();
    const Options options;
    parser.addOptions({ options.days, options.seed, options.out, options.end, options.models,
        options.sums, options.year });
    parser.process(app);

    bool seedOk = false;
    const quint64 seedValue = parser.value(options.seed).toULongLong(&seedOk);
    if (!seedOk)
        return Fail(QStringLiteral("--seed needs a number"));
    if (!parser.isSet(options.year))
        return Generate(parser, options, seedValue);
    QString error;
    const QString folder = kestro::HistoryFileCache().Ensure(YearDays, seedValue, &error);
    if (folder.isEmpty())
        return Fail(error);
    QTextStream(stdout) << folder << '\n';
    return 0;
}
