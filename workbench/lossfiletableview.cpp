#include "workbench/lossfiletableview.h"

#include "loss/lossfile.h"
#include "workbench/iterationdialog.h"
#include "workbench/lossfiletablemodel.h"
#include "workbench/losstabledelegate.h"

LossFileTableView::LossFileTableView(LossFileTableModel *model, const QMap<int, double> &columnWidths,
                                     QWidget *parent)
    : HNTableView(model, QStringLiteral("LossFileTableView"), columnWidths, 0, Qt::AscendingOrder, parent)
{
    setSortingEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setItemDelegate(new LossTableDelegate(this));
    setAlternatingRowColors(true);
}

LossFileTableView::~LossFileTableView() = default;

LossFileTableModel *LossFileTableView::lossModel() const
{
    return static_cast<LossFileTableModel *>(model());
}

void LossFileTableView::onGoToIteration()
{
    setFocus();
    LossFileTableModel *m = lossModel();
    int proposed = 1;
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (!selected.isEmpty()) {
        const int row = selected.first().row();
        proposed = row >= 0 && row < m->rowCount() ? m->lossFile()->header(size_t(row)).iteration : -1;
    }

    IterationDialog dialog(proposed, this);
    if (dialog.exec() != QDialog::Accepted)
        return;

    const int row = m->findIteration(dialog.iteration());
    selectItem(m->getId(row), 0);
    scrollTo(m->index(row, 0), QAbstractItemView::PositionAtCenter);
}
