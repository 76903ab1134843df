/*
 * Serves item counts to views as a three-column table and takes updates one item at a time.
 * SetCategoryCount looks the name up in rowOfName, then changes that record in place or appends a
 * new one, and tells the views which of the two happened. The stored row numbers hold because rows
 * are neither moved nor removed; code that did either would have to rebuild the hash.
 */
#include "NGCategoryModel.h"

#include <limits>

namespace {

// 132: views read the alignment role as a plain int.
constexpr int centredAlignment = Qt::AlignHCenter | Qt::AlignVCenter;

enum Column { SerialColumn = 0, NameColumn = 1, CountColumn = 2 };

} // namespace

NGCategoryModel::NGCategoryModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

NGCategoryModel::~NGCategoryModel() = default;

int NGCategoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : records.size();
}

int NGCategoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : headers.size();
}

QVariant NGCategoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return centredAlignment;
    if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= records.size())
        return QVariant();

    // No null check is needed: SetCategoryCount is what fills the list, and it creates a record
    // for each entry.
    const NGCategoryInfo& record = *records.at(index.row());
    switch (index.column()) {
    case SerialColumn:
        return index.row();
    case NameColumn:
        return record.name;
    case CountColumn:
        // An int as views expect; only a count past 2^31 needs the wider type.
        if (record.count > std::numeric_limits<int>::max())
            return record.count;
        return int(record.count);
    default:
        return QVariant();
    }
}

QVariant NGCategoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // The vertical header counts from 1 while the serial column counts from 0, so the first row
    // shows 1 in its header and 0 in its cell.
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= headers.size())
        return QVariant();
    return headers.at(section);
}

Qt::ItemFlags NGCategoryModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

void NGCategoryModel::SetHeaders(const QList<QString>& titles)
{
    headers = titles;
}

// A changed count repaints its one cell; only a new name changes the rows.
// A reset would make every attached view drop and rebuild its whole layout.
void NGCategoryModel::SetCategoryCount(const QString& name, qint64 count)
{
    const auto found = rowOfName.constFind(name);
    if (found != rowOfName.constEnd()) {
        NGCategoryInfo& record = *records.at(found.value());
        if (record.count == count)
            return;
        record.count = count;
        const QModelIndex changed = index(found.value(), CountColumn);
        emit dataChanged(changed, changed, { Qt::DisplayRole });
        return;
    }
    const int row = records.size();
    // Views have to hear of the row before the list grows. The old size is the new row's index:
    // the first item gets row 0, the second row 1.
    beginInsertRows(QModelIndex(), row, row);
    auto record = std::make_shared<NGCategoryInfo>();
    record->name = name;
    record->count = count;
    records.append(std::move(record));
    rowOfName.insert(name, row);
    endInsertRows();
}
