#pragma once

#include "NGCategoryInfo.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

#include <memory>

// Read-only table of one station's NG counts per inspection item: columns are
// row number, item name and count. Rows only grow, in order of first insertion.
class NGCategoryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit NGCategoryModel(QObject* parent = nullptr);
    ~NGCategoryModel() override;

    // A flat table: the cells have no children, so a valid parent has no
    // rows and no columns, as trees and proxies built on the model expect.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces the column titles without notifying views; call it before the
    // model is attached to a view.
    void SetHeaders(const QList<QString>& titles);
    // Sets the count of the item with exactly this name (case-sensitive),
    // appending a row for a name not seen before. Views hear of the changed
    // count cell or of the inserted row.
    void SetCategoryCount(const QString& name, qint64 count);

private:
    QVector<std::shared_ptr<NGCategoryInfo>> records;
    QList<QString> headers;
    // The row of each name: a search through every row for every update
    // would make a station's updates cost the square of its items.
    QHash<QString, int> rowOfName;
};
