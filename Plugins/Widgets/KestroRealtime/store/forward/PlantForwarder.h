#pragma once

#include "ForwardChunk.h"
#include "PlantAddress.h"

#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>

namespace kestro {

class PlantWriter;

// The network side of the store-and-forward, on a thread of its own with its
// own QPSQL connection: ships the chunks the store thread hands over, in
// order, and reports each one the server has committed. A server that cannot
// be reached or will not take the rows is waited for with a backoff, the
// chunks kept; nothing here touches the local file.
class PlantForwarder : public QObject {
    Q_OBJECT

public:
    static constexpr int DefaultRetryMs = 1000;
    // The backoff grows to this many retry intervals.
    static constexpr int MaxBackoffSteps = 30;

    explicit PlantForwarder(QObject* parent = nullptr);
    ~PlantForwarder() override;

public slots:
    void Configure(QString address, QString line);
    void SetRetryInterval(int ms);
    void Ship(kestro::ForwardChunk chunk);

signals:
    void Committed(kestro::ForwardReport report);
    // Empty once the server takes the rows again.
    void StateChanged(QString error);

private:
    void WorkSoon(int delayMs = 0);
    void Work();
    bool Connect();
    bool PrepareMonths(const ForwardChunk& chunk);
    // Closes the connection and waits; logs the error once per new state.
    void Wait(const QString& error);
    void Recovered();
    void Disconnect();

    PlantAddress address;
    QString line;
    QString connectionName;
    QSqlDatabase db;
    std::unique_ptr<PlantWriter> writer;
    QSet<QString> monthsReady;
    std::deque<ForwardChunk> chunks;
    QTimer timer;
    int retryMs = DefaultRetryMs;
    int backoffMs = 0;
    bool reconnected = false;
    QString state;
};

} // namespace kestro
