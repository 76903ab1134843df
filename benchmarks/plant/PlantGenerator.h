#pragma once

#include <QDate>
#include <QString>

class QSqlDatabase;

// Fills a plant server's schema "kestro" in SQL alone (INSERT ... SELECT
// over generate_series): lines committing a TBL_STATS and a TBL_ITEM row
// every 4 s, four models switching every 4 hours, three cameras and ten
// item names, each line with its own NG rate. Every hour of every line gets
// its sums; the rows themselves are written for the first and the last day,
// the only hours a find over whole days or inside them reads rows of. The
// rows of those days and their sums agree exactly.
class PlantGenerator {
public:
    static constexpr int RowsPerHour = 900;

    PlantGenerator(int lines, int days, const QDate& first);

    // Returns the first error, empty on success.
    QString Write(QSqlDatabase& db) const;
    // "line-01" ... for line 1 ...
    static QString LineName(int line);

    int Days() const { return days; }
    int Lines() const { return lines; }

private:
    QString Run(QSqlDatabase& db, const QString& sql) const;

    int lines;
    int days;
    QDate first;
};
