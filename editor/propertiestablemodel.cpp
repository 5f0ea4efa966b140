/*
 * Keeps the properties table's rows as a list of key/value pairs, filled from a std::map so they
 * start unique and in key order. The HNTableViewModel base supplies columns, sorting and update
 * bracketing; this class answers data, setData and flags from the rows, and getId and getRow pair
 * a row with its key. Every change to the row list goes between beginUpdate and endUpdate, while a
 * cell edit emits dataChanged for that cell alone.
 */
#include "editor/propertiestablemodel.h"

#include <QList>

#include <algorithm>

namespace {

enum ColumnId { KeyColumn = 0, ValueColumn = 1 };

} // namespace

class PropertiesTableModel::I
{
public:
    QList<Property> rows;

    void fill(const std::map<QString, QVariant> &properties)
    {
        rows.clear();
        for (const auto &[key, value] : properties)
            rows.append({key, value});
    }
};

PropertiesTableModel::PropertiesTableModel(const std::map<QString, QVariant> &properties, QObject *parent)
    : HNTableViewModel(parent)
    , d(std::make_unique<I>())
{
    // Columns are found through getColumnId, so data and setData work by id, 0 for the key and 1
    // for the value, whatever order the view shows them in.
    getColumns() = {{KeyColumn, QStringLiteral("Key"), 0, true}, {ValueColumn, QStringLiteral("Value"), 1, true}};
    d->fill(properties);
}

PropertiesTableModel::~PropertiesTableModel() = default;

std::map<QString, QVariant> PropertiesTableModel::properties() const
{
    std::map<QString, QVariant> result;
    for (const Property &p : d->rows) {
        // operator[] lets a later row overwrite an earlier one: rows ("a", 1) then ("a", 2) give a
        // = 2.
        if (!p.key.isEmpty())
            result[p.key] = p.value;
    }
    return result;
}

void PropertiesTableModel::setProperties(const std::map<QString, QVariant> &properties)
{
    beginUpdate();
    d->fill(properties);
    sort(-1);
    endUpdate();
}

void PropertiesTableModel::addProperty(int row)
{
    beginUpdate();
    const Property added{QStringLiteral("New Key"), QStringLiteral("New Value")};
    if (row < 0 || row >= d->rows.size())
        d->rows.append(added);
    else
        d->rows.insert(row, added);
    endUpdate();
}

void PropertiesTableModel::removeProperty(int row)
{
    beginUpdate();
    if (row >= 0 && row < d->rows.size())
        d->rows.removeAt(row);
    endUpdate();
}

int PropertiesTableModel::rowCount(const QModelIndex &) const
{
    return int(d->rows.size());
}

QVariant PropertiesTableModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.row() >= d->rows.size())
        return QVariant();
    const int column = getColumnId(index.column());
    if (column != KeyColumn && column != ValueColumn)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        const Property &p = d->rows.at(index.row());
        // The value keeps its stored type, so an int shows and edits as a number.
        return column == KeyColumn ? QVariant(p.key) : p.value;
    }
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

bool PropertiesTableModel::setData(const QModelIndex &index, const QVariant &value, int)
{
    if (index.row() < 0 || index.row() >= d->rows.size())
        return false;
    Property &p = d->rows[index.row()];
    switch (getColumnId(index.column())) {
    case KeyColumn:
        // A key always becomes text: an int 5 from the delegate is stored as "5". The role is not
        // checked, so any role writes.
        p.key = value.toString();
        break;
    case ValueColumn:
        p.value = value;
        break;
    default:
        return false;
    }
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags PropertiesTableModel::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags base = HNTableViewModel::flags(index);
    // An index the base gives no flags to stays inert instead of becoming editable alone.
    return base == Qt::NoItemFlags ? base : base | Qt::ItemIsEditable;
}

QVariant PropertiesTableModel::getId(int row) const
{
    return d->rows.at(row).key;
}

int PropertiesTableModel::getRow(const QVariant &id) const
{
    // No selection is remembered as an invalid id; it must not match an empty key.
    if (!id.isValid())
        return -1;
    const QString key = id.toString();
    // First match wins, so with a repeated key getId of either row leads back to the first.
    for (int i = 0; i < d->rows.size(); ++i) {
        if (d->rows.at(i).key == key)
            return i;
    }
    return -1;
}

void PropertiesTableModel::doSort(int columnId, Qt::SortOrder order)
{
    if (columnId != KeyColumn && columnId != ValueColumn)
        return;
    // Values sort by their text, so 10 comes before 9; std::sort is not stable, so rows with equal
    // text may change places.
    const auto text = [columnId](const Property &p) { return columnId == KeyColumn ? p.key : p.value.toString(); };
    std::sort(d->rows.begin(), d->rows.end(), [&](const Property &a, const Property &b) {
        return order == Qt::AscendingOrder ? text(a) < text(b) : text(b) < text(a);
    });
}
