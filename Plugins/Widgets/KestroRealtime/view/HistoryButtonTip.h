#pragma once

#include <QString>

// The history button's tooltip: what the history shown lacks, because the
// store set the file aside or has batches still waiting for it.
class HistoryButtonTip {
public:
    void SetWriteQueue(int waiting, const QString& lastError);
    void SetFileSetAside(const QString& asidePath);
    // One line per fact; empty when the history lacks nothing.
    QString Text() const;

private:
    QString writeQueue;
    QString setAside;
};
