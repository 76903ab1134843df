#pragma once

#include "HistorySource.h"

#include <QString>

#include <functional>

class QThread;

namespace kestro {

class PlantReader;

// The plant server as the history dialog's source, on the GUI thread: each
// find is handed to a PlantReader on a thread of its own and its answers come
// back through this one object, which outlives a change of server. Without a
// server, a find answers nothing.
class PlantSource : public HistorySource {
    Q_OBJECT

public:
    explicit PlantSource(QObject* parent = nullptr);
    ~PlantSource() override;

    // How long stopping waits for a plant query still running.
    void SetCloseBudget(int ms);
    // Stops the reader of the server before and, for a non-empty address,
    // starts one of this one.
    void SetServer(const QString& address);
    bool HasServer() const;
    // Waits for the plant query running, within the close budget; a server
    // slower than that finishes alone and its thread deletes itself.
    void Stop();

    void FindData(const QString& tmStart, const QString& tmEnd, const QString& prj,
        const QString& line) override;
    void FindItemData(const QString& tmStart, const QString& tmEnd, const QString& prj,
        const QString& line) override;
    void FindTrendData(const QString& tmStart, const QString& tmEnd, const QString& prj,
        const QString& line) override;
    void FindLines() override;

private:
    void Start(const QString& address);
    // Queues the find behind the reader's earlier ones, on its thread.
    void Post(std::function<void(HistorySource& target)> find);

    int closeBudgetMs = 0;
    // Made only for a configured server; deleted once its thread finished.
    QThread* thread = nullptr;
    PlantReader* reader = nullptr;
};

} // namespace kestro
