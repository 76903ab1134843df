#pragma once

#include "DemoProcess.h"

#include <QHash>
#include <QString>
#include <QStringList>

// What the demo's database file holds, read through a connection of the
// test's own while no demo runs (a journal left by a kill is rolled back).
class StoreFileSnapshot {
public:
    explicit StoreFileSnapshot(const QString& dataDir);

    // Empty when the file could be read.
    QString error() const;
    // The answer of PRAGMA integrity_check, "ok" for a sound file.
    QString integrity() const;
    int rowCount() const;
    int statsRowCount() const;
    int itemRowCount() const;
    // The pieces of every TBL_STATS row.
    qint64 pieces() const;
    // One text for each reported commit the file lacks or holds otherwise.
    QStringList Mismatches(const QList<ReportedCommit>& commits) const;
    // Whether the file holds the commit as reported.
    bool Holds(const ReportedCommit& commit) const;
    // Every row, in the form of a reported commit.
    QList<ReportedCommit> Rows() const;

private:
    void Read(const QString& file);
    bool ReadTable(const QString& statement, QHash<QString, QString>* rows);

    QString connection;
    QString failure;
    QString integrityAnswer;
    QHash<QString, QString> stats; // key: "<total> <ng> <ok>"
    QHash<QString, QString> items; // key: detect-item text
};
