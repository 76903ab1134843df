#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

// Reads a CSV file the way a spreadsheet user's scripts would, so an export
// is judged by an independent reader rather than by our own parser.
namespace PythonCsv {

// The file as Python's csv module reads it, one list per record; on failure,
// a one-item array with the reason, which no expected file equals.
inline QJsonArray Records(const QString& path)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return { QStringLiteral("python3 not found") };
    const QString script
        = QStringLiteral("import csv, json, sys\n"
                         "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                         "    print(json.dumps(list(csv.reader(f, strict=True))))\n");
    QProcess process;
    process.start(python, { QStringLiteral("-c"), script, path });
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return { QString::fromUtf8(process.readAllStandardError()) };
    return QJsonDocument::fromJson(process.readAllStandardOutput()).array();
}

} // namespace PythonCsv
