#pragma once

#include <QMetaType>
#include <QString>
#include <QVector>

#include <memory>

// History of one product model over one queried time range.
struct HistoryProDatas {
    QString prjName;
    QString tmStart;
    QString tmEnd;
    QString tmFirst;
    QString tmLast;
    // 64-bit: a year of a fast line passes 2^31 pieces.
    qint64 pageTotalCount = 0;
    qint64 pageNGCount = 0;
    qint64 pageOKCount = 0;
    // Stored camData texts of the model's rows, unparsed, in row order.
    QVector<QString> camDatas;
};

Q_DECLARE_METATYPE(std::shared_ptr<HistoryProDatas>)
