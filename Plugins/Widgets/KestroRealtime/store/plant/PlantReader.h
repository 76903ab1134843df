#pragma once

#include "HistoryPlantLines.h"
#include "HistoryProDatas.h"
#include "HistoryProItems.h"
#include "HistoryProTrend.h"
#include "PlantAddress.h"
#include "PlantQuery.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace kestro {

// Answers the plant finds on a thread of its own, over its own QPSQL
// connection: a slow or absent server holds up neither the GUI thread nor
// the line's writes. The connection opens at the first request and again
// after any failure; the server's schema must be PlantSchema::Version.
class PlantReader : public QObject {
    Q_OBJECT

public:
    explicit PlantReader(const QString& address);
    ~PlantReader() override;

public slots:
    void Slot_FindPlantData(QString tmStart, QString tmEnd, QString prj, QString line);
    void Slot_FindPlantItemData(QString tmStart, QString tmEnd, QString prj, QString line);
    void Slot_FindPlantTrendData(QString tmStart, QString tmEnd, QString prj, QString line);
    void Slot_FindPlantLines();

signals:
    void Signal_PlantFindResult(QMap<QString, std::shared_ptr<HistoryProDatas>> prjDatas,
        std::shared_ptr<HistoryPlantLines> lines);
    void Signal_PlantItemResult(std::shared_ptr<HistoryProItems> items);
    void Signal_PlantTrendResult(std::shared_ptr<HistoryProTrend> trend);
    void Signal_PlantLinesResult(QStringList lines);
    // Why a request got no answer, as the dialog shows it.
    void Signal_PlantError(QString message);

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
