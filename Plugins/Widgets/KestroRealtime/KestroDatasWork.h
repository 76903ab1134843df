#pragma once

#include "HistoryProDatas.h"
#include "HistoryProItems.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

class QSqlQuery;

// The only object that touches the statistics database. Built on the thread
// that creates the store, then moved to the store thread, where every slot
// runs; each slot opens the connection, does its work and closes it again.
// Failures are logged and never reported to the caller.
class KestroDatasWork : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // Uses dataDir + "/KestroData.db" and makes sure both tables exist.
    explicit KestroDatasWork(const QString& dataDir, QObject* parent = nullptr);
    ~KestroDatasWork() override;

    // Local time source of the row keys; empty means the system's local time.
    // Set before the worker is moved to the store thread.
    void SetClock(Clock clock);

signals:
    void Signal_FindResult(QMap<QString, std::shared_ptr<HistoryProDatas>> prjDatas);
    void Signal_FindItemResult(std::shared_ptr<HistoryProItems> _spDatas);
    void Signal_InitItemResult(std::shared_ptr<HistoryProItems> _spDatas);

public slots:
    void Slot_Init();
    void Slot_AddProduct(
        QString tskName, int pageTotalCount, int pageNGCount, int pageOKCount, QString camData);
    void Slot_AddDetectItem(QString tskName, QString item);
    void Slot_FindData(QString tmStart, QString tmEnd, QString prj);
    void Slot_FindItemData(QString tmStart, QString tmEnd, QString prj);
    void Slot_ClearData(QString);

private:
    void InitTable();
    bool TablesMissing();
    // Opens db; on failure logs the text with "{0}" or "%1" replaced by the
    // driver's error.
    bool Open(QString failure);
    // Logs the text followed by the query's error and closes db.
    void CloseAfterFailure(QSqlQuery& query, const QString& failure);
    QDateTime Now() const;
    // Inserts the time key of now followed by values. A key already taken
    // (a clock step, a second store on the file) moves to the next free
    // millisecond, a bounded number of times; any other failure returns false
    // with the error left in the query. The key written goes to usedKey.
    bool Insert(QSqlQuery& query, const QString& statement, const QString& table,
        const QVariantList& values, QString* usedKey);

    QSqlDatabase db;
    QString lastStart;
    QString lastEnd;
    QString lastPrj;
    Clock clock;
};
