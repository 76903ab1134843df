#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kestro {

// Writes a store file (KestroData.db) holding a number of days of a fast
// line's history, row for row in the store's own formats, from a seeded
// SyntheticLine. The history starts at FirstDay() 00:00 unless SetEnd moves it.
class HistoryFileGenerator {
public:
    // Raise whenever the file's content changes, so cached files are rebuilt.
    static constexpr int Version = 1;

    HistoryFileGenerator(int days, quint64 seed);

    static QDate FirstDay();
    // Midnight after the last day, or the moment SetEnd gave: no row lies at
    // or after it.
    QDateTime End() const;
    int Days() const;
    // The history ends just before end, days of wall-clock time after it
    // starts, as a line that ran until that moment left it.
    void SetEnd(const QDateTime& end);
    // The names written for the line's first models, 1 to
    // SyntheticLine::MaxModels of them; only those models are made.
    void SetModels(const QStringList& names);

    // Replaces dataDir/KestroData.db; returns the error text, empty on success.
    // The file appears only once complete, so an interrupted run leaves none.
    QString Write(const QString& dataDir) const;

private:
    QString WriteRows(const QString& path) const;

    int days;
    quint64 seed;
    QDateTime start;
    QStringList models;
};

} // namespace kestro
