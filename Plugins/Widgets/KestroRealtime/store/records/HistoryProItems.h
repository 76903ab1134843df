#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>

#include <memory>

// Detect-item history of one product model, summed on the store thread.
struct HistoryProItems {
    QString prjName;
    // Whether any matching stored text was a JSON object; without one the
    // dialog keeps no tallies at all.
    bool anyObject = false;
    // Station index -> item name -> count, saturating at 64 bits.
    QMap<int, QMap<QString, qint64>> tallies;
};

Q_DECLARE_METATYPE(std::shared_ptr<HistoryProItems>)
