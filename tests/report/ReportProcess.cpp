/*
 * Runs the report program as a child process and turns its JSON output into plain string tables
 * that a test can compare whole. Run collects exit state, output and errors; JsonTables then reads
 * such output against the expected column names, marking deviations inside the cells. Neither
 * keeps state between calls.
 */
#include "ReportProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

constexpr int RunMs = 60000;

} // namespace

ReportProcess::Result ReportProcess::Run(const QStringList& arguments)
{
    // A PDF needs a QApplication, which notices a missing runtime folder on
    // standard error; one of its own keeps a bare environment quiet.
    QTemporaryDir runtimeDir;
    // A copy, so the changes below reach the child and leave the test's own environment alone.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("XDG_RUNTIME_DIR")))
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    // Under LeakSanitizer the offscreen platform's leaks are suppressed; the
    // count of suppressions used is no output of the report's.
    const QString lsan = QStringLiteral("LSAN_OPTIONS");
    // Options are separated by colons, so the setting is appended to the existing ones, which stay
    // in force.
    if (environment.contains(lsan))
        environment.insert(lsan, environment.value(lsan) + QStringLiteral(":print_suppressions=0"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KESTRO_REPORT_FILE), arguments);
    Result result;
    // Both checks are needed: exitStatus alone reads as normal for a program that never started.
    // The other fields are filled in either case, so look at finished before trusting exitCode.
    result.finished
        = process.waitForFinished(RunMs) && process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QMap<QString, QList<QStringList>> ReportProcess::JsonTables(
    const QByteArray& json, const QMap<QString, QStringList>& headers, QString* error)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse);
    // Broken JSON and a valid array both end here. The error text is written only in this case,
    // and the pointer must not be null.
    if (!document.isObject()) {
        *error = QStringLiteral("not a JSON object: %1").arg(parse.errorString());
        return {};
    }
    QMap<QString, QList<QStringList>> tables;
    const QJsonObject root = document.object();
    for (auto table = root.constBegin(); table != root.constEnd(); ++table) {
        QList<QStringList> rows;
        // A title unknown to headers gets no columns, so its non-empty rows show up as nothing but
        // the member count.
        const QStringList columns = headers.value(table.key());
        for (const QJsonValue& value : table.value().toArray()) {
            const QJsonObject row = value.toObject();
            QStringList cells;
            // A value that is not a string, such as a number or null, reads "<missing>" too.
            for (const QString& column : columns)
                cells << row.value(column).toString(QStringLiteral("<missing>"));
            // Makes surplus members visible: a row of four members under three columns gets a
            // fourth cell, "<4 members>", and no longer equals the expected row.
            if (row.size() != columns.size())
                cells << QStringLiteral("<%1 members>").arg(row.size());
            rows << cells;
        }
        tables.insert(table.key(), rows);
    }
    return tables;
}
