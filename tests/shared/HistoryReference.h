#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// The history of a store file as history_reference.py reads it from every
// stored row, apart from the store's code; see that script for the layout.
namespace HistoryReference {

// The answer for a range and a model (empty: all); on failure an object
// holding only "error", which no answer equals.
inline QJsonObject Answer(
    const QString& dbPath, const QString& start, const QString& end, const QString& prj)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return { { QStringLiteral("error"), QStringLiteral("python3 not found") } };
    QProcess process;
    process.start(python, { QStringLiteral(KESTRO_HISTORY_REFERENCE), dbPath, start, end, prj });
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return { { QStringLiteral("error"), QString::fromUtf8(process.readAllStandardError()) } };
    const QJsonDocument doc = QJsonDocument::fromJson(process.readAllStandardOutput());
    if (!doc.isObject())
        return { { QStringLiteral("error"), QStringLiteral("not a JSON object") } };
    return doc.object();
}

} // namespace HistoryReference
