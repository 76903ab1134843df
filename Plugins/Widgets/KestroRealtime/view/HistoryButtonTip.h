#pragma once

#include <QDateTime>
#include <QString>

namespace kestro {

// The history button's tooltip: what the history shown lacks, because the
// store set the file aside or has batches still waiting for it, and what
// the plant server still lacks.
class HistoryButtonTip {
public:
    void SetWriteQueue(int waiting, const QString& lastError);
    void SetFileSetAside(const QString& asidePath);
    // Batches not yet on the plant server, the time key of the oldest (its
    // age reckoned from now) and the server's last error.
    void SetPlantBacklog(
        int batches, const QString& oldestKey, const QString& lastError, const QDateTime& now);
    // One line per fact; empty when the history lacks nothing.
    QString Text() const;

private:
    QString writeQueue;
    QString setAside;
    QString plantBacklog;
    QString plantError;
};

} // namespace kestro
