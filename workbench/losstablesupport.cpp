/*
 * Holds helpers that both loss tables share: setting up a view, the go-to-iteration dialog, the
 * loss column headers and focus-free painting. Each table passes its own row-to-iteration and
 * iteration-to-row mappings as functions, so this code never needs to know the model's concrete
 * type.
 */
#include "workbench/losstablesupport.h"

#include "framework/widgets/hntableview.h"
#include "framework/widgets/hntableviewmodel.h"
#include "workbench/iterationdialog.h"

#include <QStyledItemDelegate>

namespace LossTableSupport {

QString lossColumnName(int c)
{
    // Twelve names, indexed directly by column c: 0 is Subject and 11 is UserLoss5.
    static const char *const Names[] = {"Subject",   "Layer",     "RIP",       "Brokerage", "Tax",       "Premium",
                                        "Bonus",     "UserLoss1", "UserLoss2", "UserLoss3", "UserLoss4", "UserLoss5"};
    return QString::fromLatin1(Names[c]);
}

void setUp(HNTableView *view, QStyledItemDelegate *delegate)
{
    view->setSortingEnabled(false);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setItemDelegate(delegate);
    view->setAlternatingRowColors(true);
}

void goToIteration(HNTableView *view, const HNTableViewModel *model, const std::function<int(int row)> &iterationOf,
                   const std::function<int(int iteration)> &rowOf)
{
    view->setFocus();
    int proposed = 1;
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    if (!selected.isEmpty()) {
        const int row = selected.first().row();
        // For example, in a model of 10 rows with the first selected index on row 3, the proposal
        // is iterationOf(3). The range check keeps iterationOf from being asked about a row the
        // model does not have.
        proposed = row >= 0 && row < model->rowCount() ? iterationOf(row) : -1;
    }

    IterationDialog dialog(proposed, view);
    if (dialog.exec() != QDialog::Accepted)
        return;

    // The entered iteration becomes a row through rowOf. That row is selected through the model's
    // id for it in column 0, then scrolled to the middle of the view.
    const int row = rowOf(dialog.iteration());
    view->selectItem(model->getId(row), 0);
    view->scrollTo(model->index(row, 0), QAbstractItemView::PositionAtCenter);
}

void paintWithoutFocus(const QStyledItemDelegate *delegate, QPainter *painter, const QStyleOptionViewItem &option,
                       const QModelIndex &index)
{
    QStyleOptionViewItem copy(option);
    copy.state &= ~QStyle::State_HasFocus;
    // This calls the base class paint by name, not the virtual one, so a delegate whose own paint
    // calls this helper does not call itself again.
    delegate->QStyledItemDelegate::paint(painter, copy, index);
}

} // namespace LossTableSupport
