#pragma once

#include <QString>
#include <QStringList>

// Gives a fresh data folder days of generated history, ending now, so the
// history dialog has weeks to show on the first run. kestro_history_gen
// writes the rows and builds the store's hourly sums; the demo runs it as a
// program because it reaches the plug-in only through the plug-in's file.
// A folder that already holds KestroData.db is left as it is.
class HistoryFiller {
public:
    HistoryFiller(QString dataDir, QStringList models);

    // True when the folder holds history afterwards (generated now or kept);
    // false with a reason when the generator is missing or fails.
    bool Fill(int days, QString* error) const;

private:
    static QStringList GeneratorCandidates();
    bool RunGenerator(const QString& program, int days, QString* error) const;

    QString dataDir;
    QStringList models;
};
