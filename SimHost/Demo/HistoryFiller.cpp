/*
 * Fills a data folder by running an external generator, unless the database file is already there.
 * Fill looks for the program in a fixed order of places and RunGenerator blocks until it ends,
 * turning a failed start, a crash or a non-zero exit code into one error text.
 */
#include "HistoryFiller.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

namespace {

const QString DatabaseName = QStringLiteral("KestroData.db");
const QString GeneratorName = QStringLiteral("kestro_history_gen");

} // namespace

HistoryFiller::HistoryFiller(QString dataDir, QStringList models)
    : dataDir(std::move(dataDir))
    , models(std::move(models))
{
}

// Beside the demo in an install (both in bin), else the build tree's program.
QStringList HistoryFiller::GeneratorCandidates()
{
    return { QCoreApplication::applicationDirPath() + QLatin1Char('/') + GeneratorName,
        QStringLiteral(KESTRO_BUILD_HISTORY_GEN) };
}

bool HistoryFiller::Fill(int days, QString* error) const
{
    const QString database = QDir(dataDir).filePath(DatabaseName);
    // Only the file's existence counts, not its contents or the days asked for.
    if (QFileInfo::exists(database)) {
        qInfo().noquote()
            << QStringLiteral("%1 already exists: its history is left as it is.").arg(database);
        return true;
    }
    const QStringList candidates = GeneratorCandidates();
    for (const QString& program : candidates) {
        // The first executable candidate decides: if it fails, that is the result, and the next
        // one is not tried.
        if (QFileInfo(program).isExecutable())
            return RunGenerator(program, days, error);
    }
    *error = QStringLiteral("%1 not found in:\n  %2")
                 .arg(GeneratorName, candidates.join(QStringLiteral("\n  ")));
    return false;
}

bool HistoryFiller::RunGenerator(const QString& program, int days, QString* error) const
{
    // The live line's first batch then follows the history's last one.
    const QString end
        = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    qInfo().noquote() << QStringLiteral("Generating %1 days of history for %2 in %3 …")
                             .arg(days)
                             .arg(models.join(QStringLiteral(", ")), dataDir);
    QElapsedTimer timer;
    timer.start();
    QProcess generator;
    // The arguments go as a list, so a data folder with spaces needs no quoting. The models share
    // one argument, so a model name must not contain a comma.
    generator.start(program,
        { QStringLiteral("--days"), QString::number(days), QStringLiteral("--out"), dataDir,
            QStringLiteral("--end"), end, QStringLiteral("--models"), models.join(QLatin1Char(',')),
            QStringLiteral("--sums") });
    // Before the window opens: nothing else runs yet that could wait for it.
    const bool exited
        = generator.waitForFinished(-1) && generator.exitStatus() == QProcess::NormalExit;
    // exited is false when the program could not start or crashed, and then the exit code means
    // nothing, so the reason comes from QProcess. Otherwise a non-zero code is the reason. Either
    // way the program's error output is appended.
    if (!exited || generator.exitCode() != 0) {
        const QString reason = exited ? QStringLiteral("exit code %1").arg(generator.exitCode())
                                      : generator.errorString();
        *error = QStringLiteral("%1 failed (%2): %3")
                     .arg(program, reason,
                         QString::fromLocal8Bit(generator.readAllStandardError()).trimmed());
        return false;
    }
    qInfo().noquote() << QStringLiteral("History of %1 days written, hourly sums built, in %2 s.")
                             .arg(days)
                             .arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1);
    return true;
}
