#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// kestro-report run as a child process to its end, as a user runs it.
class ReportProcess {
public:
    struct Result {
        bool finished = false;
        int exitCode = -1;
        QByteArray output;
        QString errors;
    };

    static Result Run(const QStringList& arguments);
    // The tables of a --format json run: title -> rows of cells in the order
    // of headers; a missing cell reads "<missing>".
    static QMap<QString, QList<QStringList>> JsonTables(
        const QByteArray& json, const QMap<QString, QStringList>& headers, QString* error);
};
