/*
 * Edits cells through PropertiesTableDelegate and adds or removes rows beside the first selected
 * one. Both slots commit an open editor before the rows move, so the typed text lands on the row
 * it was typed in, then leave the current index on the table and take the focus.
 */
#include "editor/propertiestableview.h"

#include "editor/propertiestabledelegate.h"
#include "editor/propertiestablemodel.h"

#include <QLineEdit>

namespace {

int firstSelectedRow(const QItemSelectionModel *selection)
{
    const QModelIndexList selected = selection ? selection->selectedIndexes() : QModelIndexList();
    return selected.isEmpty() ? -1 : selected.first().row();
}

} // namespace

PropertiesTableView::PropertiesTableView(PropertiesTableModel *model, const QMap<int, double> &columnWidths,
                                         QWidget *parent)
    : HNTableView(model, QStringLiteral("PropertiesTableView"), columnWidths, 0, Qt::AscendingOrder, parent)
{
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
    setItemDelegate(new PropertiesTableDelegate(this));
}

PropertiesTableView::~PropertiesTableView() = default;

void PropertiesTableView::commitEditor()
{
    if (auto *edit = qobject_cast<QLineEdit *>(indexWidget(currentIndex())))
        commitData(edit);
}

void PropertiesTableView::onAdd()
{
    auto *table = static_cast<PropertiesTableModel *>(model());
    commitEditor();
    int position = firstSelectedRow(selectionModel());
    // No selection inserts at the top and a selected last row appends; otherwise the new row goes
    // before the selected one.
    if (position == -1)
        position = 0;
    else if (position == table->rowCount() - 1)
        position = table->rowCount();
    clearSelection();
    table->addProperty(position);
    setCurrentIndex(table->index(position, 0));
    setFocus();
}

void PropertiesTableView::onRemove()
{
    auto *table = static_cast<PropertiesTableModel *>(model());
    commitEditor();
    const int row = firstSelectedRow(selectionModel());
    if (row == -1)
        return;
    table->removeProperty(row);
    if (table->rowCount() > 0)
        setCurrentIndex(table->index(std::min(row, table->rowCount() - 1), 0));
    setFocus();
}
