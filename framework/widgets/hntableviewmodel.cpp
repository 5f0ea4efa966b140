/*
 * Keeps the model's column list, some entries hidden, and translates between a view's visible
 * column index and a column's id by walking that list and counting only visible entries. The
 * header, the column count and the sort request all go through this translation. The sort column
 * is kept as an id, so it survives columns being hidden or shown.
 */
#include "framework/widgets/hntableviewmodel.h"

class HNTableViewModel::I
{
public:
    // Set while sort() runs, so a nested sort() call returns at once instead of starting a second
    // reset.
    bool sorting = false;
    bool updating = false;
    QList<Column> columns;
    // Stays -1 until sort() receives a column that maps to a visible id.
    int sortColumnId = -1;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
};

HNTableViewModel::HNTableViewModel(QObject *parent)
    : QAbstractTableModel(parent)
    , d(std::make_unique<I>())
{
}

HNTableViewModel::~HNTableViewModel() = default;

QModelIndex HNTableViewModel::index(int row, int column, const QModelIndex &) const
{
    return createIndex(row, column, quintptr(0));
}

int HNTableViewModel::columnCount(const QModelIndex &) const
{
    int count = 0;
    for (const Column &c : d->columns) {
        if (c.visible)
            ++count;
    }
    return count;
}

QVariant HNTableViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        // The section is a visible index, so hidden columns never get a header.
        return getColumn(getColumnId(section)).name;
    case Qt::TextAlignmentRole:
        return int(Qt::AlignHCenter | Qt::AlignVCenter);
    case Qt::InitialSortOrderRole:
        return int(d->sortOrder);
    default:
        return QVariant();
    }
}

Qt::ItemFlags HNTableViewModel::flags(const QModelIndex &index) const
{
    if (index.row() < rowCount(QModelIndex()))
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return Qt::NoItemFlags;
}

void HNTableViewModel::sort(int column, Qt::SortOrder order)
{
    // With -1 the stored column and order are kept, so the order argument is ignored.
    const int id = column == -1 ? -1 : getColumnId(column);
    if (d->sorting)
        return;
    d->sorting = true;
    if (id != -1) {
        d->sortOrder = order;
        d->sortColumnId = id;
    }
    // Inside an update the rows are reordered without a second reset.
    const bool wasUpdating = d->updating;
    // Outside an update, the sort becomes its own reset.
    if (!wasUpdating)
        beginUpdate();
    doSort(d->sortColumnId, d->sortOrder);
    if (!wasUpdating)
        endUpdate();
    d->sorting = false;
}

void HNTableViewModel::beginUpdate()
{
    d->updating = true;
    beginResetModel();
}

void HNTableViewModel::endUpdate()
{
    endResetModel();
    d->updating = false;
}

std::pair<int, Qt::SortOrder> HNTableViewModel::getSort() const
{
    return {d->sortColumnId == -1 ? -1 : getColumnIndex(d->sortColumnId), d->sortOrder};
}

QList<HNTableViewModel::Column> &HNTableViewModel::getColumns()
{
    return d->columns;
}

int HNTableViewModel::getColumnId(int index) const
{
    if (index < 0)
        return -1;
    int visible = 0;
    // With ids 5 (hidden), 7 and 9, index 1 gives 9.
    for (const Column &c : d->columns) {
        if (!c.visible)
            continue;
        if (visible == index)
            return c.id;
        ++visible;
    }
    return -1;
}

int HNTableViewModel::getColumnIndex(int id) const
{
    int visible = 0;
    for (const Column &c : d->columns) {
        if (c.id == id)
            return c.visible ? visible : -1;
        if (c.visible)
            ++visible;
    }
    return -1;
}

HNTableViewModel::Column HNTableViewModel::getColumn(int id) const
{
    for (const Column &c : d->columns) {
        if (c.id == id)
            return c;
    }
    return Column{-1, QString(), 0, false};
}

// The base sorts nothing, so sort() only resets the model.
void HNTableViewModel::doSort(int, Qt::SortOrder)
{
}
