#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Production of one model in one local hour: the sums of the rows whose time
// key starts with the hour text.
struct HistoryTrendPoint {
    // The first 13 characters of the stored time keys, "yyyy-MM-dd hh".
    QString hour;
    qint64 total = 0;
    qint64 ng = 0;
    qint64 ok = 0;

    static QString HourFormat() { return QStringLiteral("yyyy-MM-dd hh"); }

    // Local time; invalid when the text is not an hour key.
    QDateTime HourStart() const { return QDateTime::fromString(hour, HourFormat()); }
};
