#pragma once

#include "HistorySource.h"
#include "PlantAddress.h"
#include "PlantQuery.h"

#include <QString>

#include <memory>

namespace kestro {

// Answers the plant finds over its own QPSQL connection, in the thread that
// asks: PlantSource asks only on the plant thread, so a slow or absent server
// holds up neither the GUI thread nor the line's writes. The connection opens
// at the first request and again after any failure; the server's schema must
// be PlantSchema::Version.
class PlantReader : public HistorySource {
    Q_OBJECT

public:
    explicit PlantReader(const QString& address);
    ~PlantReader() override;

    void FindData(const QString& tmStart, const QString& tmEnd, const QString& prj,
        const QString& line) override;
    // As on the line, a find of items needs a model: without one, no answer.
    void FindItemData(const QString& tmStart, const QString& tmEnd, const QString& prj,
        const QString& line) override;
    void FindTrendData(const QString& tmStart, const QString& tmEnd, const QString& prj,
        const QString& line) override;
    void FindLines() override;

private:
    // The open connection, or null after the failure was reported.
    QSqlDatabase* Open();
    bool Ready(QString* reason);
    void Failed(const QString& reason);

    PlantAddress address;
    QString connectionName;
    std::unique_ptr<QSqlDatabase> db;
};

} // namespace kestro
