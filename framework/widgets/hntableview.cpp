/*
 * Shares a table's width among its visible columns by weight and keeps the weights, the sort and
 * the selection in step with the user. resetColumns() turns the weights in columnWidths into pixel
 * widths. A header drag reaches onSectionResized(), which rescales the dragged key's weight, saves
 * the settings and re-shares the width. setSettings() and getSettings() write and read the weights
 * and the sort in HNSettingsStore. onBeforeUpdate() and onAfterUpdate() carry the selected row id
 * and column across a model reset. ignoreSectionResizing is set while the code sets widths itself,
 * so those changes aren't taken as drags.
 */
#include "framework/widgets/hntableview.h"

#include "framework/core/hnlogger.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/widgets/hntableviewmodel.h"

#include <QHeaderView>
#include <QResizeEvent>

#include <cmath>

class HNTableView::I
{
public:
    // The view doesn't own the model, which must outlive it.
    HNTableViewModel *model = nullptr;
    QString settingsPrefix;
    // Saved by onBeforeUpdate() for onAfterUpdate(). It is a row id rather than a row number, so
    // it still finds the row after the reset reorders rows.
    QVariant selectedId;
    int selectedColumn = 0;
    bool ignoreSectionResizing = false;
    // Relative weight per width key. resetColumns() may replace the weights with 1.0, and the
    // operator[] in onSectionResized() may add a key.
    QMap<int, double> columnWidths;

    // For example, prefix "Orders" and key 3 give "Orders.FieldWidth-3".
    QString widthKey(int key) const { return QStringLiteral("%0.FieldWidth-%1").arg(settingsPrefix).arg(key); }
    QString sortFieldKey() const { return QStringLiteral("%0.SortField").arg(settingsPrefix); }
    QString sortOrderKey() const { return QStringLiteral("%0.SortOrder").arg(settingsPrefix); }
    bool usableWeights() const;
};

namespace {

constexpr int Sys = HN::Logger::SysApplication;
constexpr HN::Logger::Level Info = HN::Logger::Level::Info;

} // namespace

// Weights come from the user's settings: a negative, infinite or NaN weight,
// or a total that is not a positive finite number, would divide by zero or
// turn into pixel sizes that no int holds.
bool HNTableView::I::usableWeights() const
{
    double total = 0;
    for (const HNTableViewModel::Column &c : model->getColumns()) {
        if (!c.visible)
            continue;
        // A missing key counts as 0. If every weight is 0, the total is 0 and the weights are
        // unusable.
        const double w = columnWidths.value(c.widthKey, 0.0);
        if (!std::isfinite(w) || w < 0)
            return false;
        total += w;
    }
    return std::isfinite(total) && total > 0;
}

HNTableView::HNTableView(HNTableViewModel *model, const QString &settingsPrefix, const QMap<int, double> &columnWidths,
                         int sortColumn, Qt::SortOrder order, QWidget *parent)
    : QTableView(parent)
    , d(std::make_unique<I>())
{
    d->model = model;
    d->settingsPrefix = settingsPrefix;
    d->columnWidths = columnWidths;
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("HNTableView::HNTableView()"); });

    setSortingEnabled(true);
    setWordWrap(false);
    setProperty("showDropIndicator", true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setDragDropOverwriteMode(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::AnyKeyPressed);
    ensurePolished();

    verticalHeader()->hide();
    const int h = fontMetrics().height();
    // The row height comes to about the font height plus 4 pixels. For example, h 16 gives int(16
    // × 1.25) = 20.
    verticalHeader()->setDefaultSectionSize(int(h * (4.0 / h + 1)));

    QHeaderView *header = horizontalHeader();
    header->show();
    header->setTextElideMode(Qt::ElideRight);
    header->setStretchLastSection(false);
    header->setCascadingSectionResizes(false);

    setModel(model);

    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &HNTableView::onBeforeUpdate);
    connect(model, &QAbstractItemModel::modelReset, this, &HNTableView::onAfterUpdate);
    connect(header, &QHeaderView::sectionResized, this, &HNTableView::onSectionResized);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &HNTableView::onSortIndicatorChanged);

    // Runs after the connections, so a changed sort indicator reaches onSortIndicatorChanged().
    // That writes the loaded weights and sort straight back.
    getSettings(sortColumn, order);
}

HNTableView::~HNTableView() = default;

void HNTableView::selectItem(const QVariant &id, int column)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("HNTableView::selectItem()"); });
    const int row = d->model->getRow(id);
    // -1 means the model has no row for this id, and nothing is selected.
    if (row == -1)
        return;
    const QModelIndex idx = d->model->index(row, column);
    // The column may have been hidden by the reset: no current index outside the table.
    if (!idx.isValid() || row >= d->model->rowCount() || column >= d->model->columnCount())
        return;
    setCurrentIndex(idx);
    scrollTo(idx, QAbstractItemView::EnsureVisible);
}

std::pair<QVariant, int> HNTableView::getSelection()
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("HNTableView::getSelection()"); });
    // The view uses SingleSelection, so at most one cell is selected.
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    if (selected.isEmpty())
        return {QVariant(), -1};
    const QModelIndex &first = selected.first();
    return {d->model->getId(first.row()), first.column()};
}

void HNTableView::setIgnoreSectionResizing(bool ignore)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("HNTableView::setIgnoreSectionResizing()"); });
    d->ignoreSectionResizing = ignore;
    // Clearing the flag re-shares at once, because resizes during the ignored span never reached
    // the weights.
    if (!ignore)
        resetColumns();
}

void HNTableView::resetColumns()
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("HNTableView::resetColumns()"); });
    // This is the viewport width, which excludes the vertical scroll bar that is always shown.
    const int width = viewport()->width();
    const int minimum = horizontalHeader()->minimumSectionSize();
    const QList<HNTableViewModel::Column> &columns = d->model->getColumns();

    // Unusable weights are replaced by equal ones, which a drag then changes
    // as usual and the next write of the settings replaces on disk.
    if (!d->usableWeights()) {
        for (const HNTableViewModel::Column &c : columns) {
            if (c.visible)
                d->columnWidths.insert(c.widthKey, 1.0);
        }
    }

    double total = 0;
    for (const HNTableViewModel::Column &c : columns) {
        if (c.visible)
            total += d->columnWidths.value(c.widthKey, 0.0);
    }
    // For example, a viewport 600 wide with weights 1 and 2 and no filler gives factor 200, so the
    // columns get 200 and 400 pixels.
    const double factor = width / total;

    QMap<int, int> sizes;
    int used = 0;
    int fillers = 0;
    for (const HNTableViewModel::Column &c : columns) {
        if (!c.visible)
            continue;
        // Filler columns get no share of their own. They split what the weighted columns leave,
        // each at least the minimum size, so 600 wide with 450 used and two fillers gives 75 each.
        // Key 0's weight still counts in the total and so leaves room for them.
        if (c.widthKey == 0) {
            ++fillers;
            continue;
        }
        // Each weight is at most the total, so the product is at most the width.
        const int size = std::max(minimum, int(d->columnWidths.value(c.widthKey, 0.0) * factor));
        // Columns that share a width key get the same size, stored once per key, while used adds
        // it once for each such column.
        sizes.insert(c.widthKey, size);
        used += size;
    }
    if (fillers > 0)
        sizes.insert(0, std::max(minimum, (width - used) / fillers));

    // setColumnWidth emits sectionResized. The flag keeps onSectionResized() from feeding these
    // sizes back into the weights.
    d->ignoreSectionResizing = true;
    for (const HNTableViewModel::Column &c : columns) {
        if (c.visible)
            setColumnWidth(d->model->getColumnIndex(c.id), sizes.value(c.widthKey, minimum));
    }
    d->ignoreSectionResizing = false;
}

void HNTableView::onBeforeUpdate()
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("HNTableView::onBeforeUpdate()"); });
    // Runs on modelAboutToBeReset, while the old rows still exist.
    std::tie(d->selectedId, d->selectedColumn) = getSelection();
}

void HNTableView::onAfterUpdate()
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("HNTableView::onAfterUpdate()"); });
    selectItem(d->selectedId, d->selectedColumn);
}

void HNTableView::onSectionResized(int col, int oldSize, int newSize)
{
    HN::Logger::send(Sys, Info, [&] {
        return QStringLiteral("HNTableView::onSectionResized() col: %0, old: %1, new: %2").arg(col).arg(oldSize).arg(newSize);
    });
    // A size of 0 is a section being hidden or shown, not a drag.
    if (d->ignoreSectionResizing || oldSize == 0 || newSize == 0)
        return;

    // Maps the section to its column id and then to its width key. Several visible columns may
    // share that key.
    const int key = d->model->getColumn(d->model->getColumnId(col)).widthKey;
    int n = 0;
    for (const HNTableViewModel::Column &c : d->model->getColumns()) {
        if (c.visible && c.widthKey == key)
            ++n;
    }
    if (n == 0)
        return;
    // The pixel change is split among the n visible columns with this key by integer division. For
    // example, +30 on a key shared by 3 columns counts as 10.
    const int delta = (newSize - oldSize) / n;
    double &w = d->columnWidths[key];
    // The weight changes in proportion to its pixels. Weight 2 shown at 200 pixels and dragged to
    // 260 gives 2 + 60 × 2 / 200 = 2.6.
    w = w + delta * (w / oldSize);

    setSettings();
    // Every column is then recomputed from the weights. The dragged section may end slightly off
    // newSize, and the others adjust to fill the viewport.
    resetColumns();
}

void HNTableView::onSortIndicatorChanged(int, Qt::SortOrder)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("HNTableView::onSortIndicatorChanged()"); });
    setSettings();
}

void HNTableView::setSettings() const
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("HNTableView::setSettings()"); });
    // With an empty prefix nothing is stored.
    if (d->settingsPrefix.isEmpty())
        return;
    HNSettingsStore *store = HNSettingsStore::instance();
    if (!store)
        return;
    // Every weight held is written, including the keys of columns that are now hidden.
    for (auto it = d->columnWidths.cbegin(); it != d->columnWidths.cend(); ++it)
        store->setValue(d->widthKey(it.key()), double(it.value()));
    const auto [index, order] = d->model->getSort();
    // The sort is stored as a column id, not a section index. getSettings() maps it back with
    // getColumnIndex().
    store->setValue(d->sortFieldKey(), d->model->getColumnId(index));
    store->setValue(d->sortOrderKey(), int(order));
}

void HNTableView::getSettings(int sortColumn, Qt::SortOrder order)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("HNTableView::getSettings()"); });
    int sortId = sortColumn;
    int sortOrder = int(order);
    if (const HNSettingsStore *store = HNSettingsStore::instance()) {
        // Only keys already in columnWidths are read. A stored value replaces the weight given to
        // the constructor.
        for (auto it = d->columnWidths.begin(); it != d->columnWidths.end(); ++it)
            it.value() = store->value(d->widthKey(it.key()), it.value()).toDouble();
        sortId = store->get(HNSetting<int>{d->sortFieldKey(), sortColumn});
        sortOrder = store->get(HNSetting<int>{d->sortOrderKey(), int(order)});
    }
    // Only 0 and 1 are orders; anything else in the settings means the default.
    const Qt::SortOrder o = sortOrder == 1 ? Qt::DescendingOrder : sortOrder == 0 ? Qt::AscendingOrder : order;
    QHeaderView *header = horizontalHeader();
    // sortId is a column id, while the header needs a section index.
    const int section = d->model->getColumnIndex(sortId);
    // The header starts at (0, descending): setting the same indicator again
    // signals nothing, and the model would stay unsorted under it.
    const bool unchanged = header->sortIndicatorSection() == section && header->sortIndicatorOrder() == o;
    header->setSortIndicator(section, o);
    if (unchanged)
        d->model->sort(section, o);
}

void HNTableView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("HNTableView::closeEditor()"); });
    // Only ends by Tab or Backtab change; any other hint goes to the base class unchanged.
    if (hint != QAbstractItemDelegate::EditNextItem && hint != QAbstractItemDelegate::EditPreviousItem) {
        QTableView::closeEditor(editor, hint);
        return;
    }
    // Closing with NoHint keeps the base class from opening an editor on the next cell, and the
    // current index is moved here instead.
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    const QModelIndex next = moveCursor(hint == QAbstractItemDelegate::EditNextItem ? QAbstractItemView::MoveNext
                                                                                     : QAbstractItemView::MovePrevious,
                                        Qt::NoModifier);
    // At the table's edge moveCursor may give an invalid index. The current cell then stays where
    // it is.
    if (next.isValid())
        setCurrentIndex(next);
}

void HNTableView::resizeEvent(QResizeEvent *event)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("HNTableView::resizeEvent()"); });
    QTableView::resizeEvent(event);
    // While a bracketed change is under way, the columns are left as they are.
    if (d->ignoreSectionResizing)
        return;
    resetColumns();
    // Re-sharing changes the column widths, so the current cell is scrolled back into view.
    scrollTo(currentIndex(), QAbstractItemView::EnsureVisible);
}
