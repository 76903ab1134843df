#pragma once

#include "RawFloorScan.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <memory>

class HistoryDataWid;
class KestroDatas;
class SysInterface;
class QTableWidget;

// Uses a history dialog as a person does: opens it, sets both date-time
// editors and the model, clicks Find and waits on the event loop until the
// model table, the station table, every item table and the pie are filled.
class HistoryFindDriver {
public:
    struct Figures {
        bool filled = false;
        double findMs = 0;
        double gapMs = 0;
        // Negative when the peak could not be restarted.
        long long peakGrowthBytes = 0;
    };

    HistoryFindDriver(SysInterface* proxy, std::shared_ptr<KestroDatas> store);
    ~HistoryFindDriver();

    // A fresh dialog, shown; false when it never became visible.
    bool Open();
    // An empty model stands for "所有型号".
    Figures Find(const QDateTime& from, const QDateTime& to, const QString& model, int timeoutMs);
    // What the dialog shows that differs from the floor's sums; empty when
    // the model table and the station table agree with them.
    QString Mismatch(const RawFloorScan::Models& floor) const;
    void Close();

private:
    QString ModelMismatch(const RawFloorScan::Models& floor) const;
    QString StationMismatch(const RawFloorScan::Models& floor) const;
    QTableWidget* Table(const char* name) const;

    SysInterface* proxy;
    std::shared_ptr<KestroDatas> store;
    QPointer<HistoryDataWid> dialog;
};
