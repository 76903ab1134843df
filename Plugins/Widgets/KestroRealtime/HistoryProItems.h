#pragma once

#include <QMetaType>
#include <QString>
#include <QVector>

#include <memory>

// Detect-item history of one product model: the stored item texts, unparsed.
struct HistoryProItems {
    QString prjName;
    QVector<QString> itemDatas;
};

Q_DECLARE_METATYPE(std::shared_ptr<HistoryProItems>)
