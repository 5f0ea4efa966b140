#include "workbench/summarytableview.h"

#include "workbench/iterationdialog.h"
#include "workbench/summarytabledelegate.h"
#include "workbench/summarytablemodel.h"

SummaryTableView::SummaryTableView(SummaryTableModel *model, const QMap<int, double> &columnWidths, QWidget *parent)
    : HNTableView(model, QStringLiteral("SummaryTableView"), columnWidths, 0, Qt::AscendingOrder, parent)
{
    setSortingEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setItemDelegate(new SummaryTableDelegate(this));
    setAlternatingRowColors(true);
}

SummaryTableView::~SummaryTableView() = default;

SummaryTableModel *SummaryTableView::summaryModel() const
{
    return static_cast<SummaryTableModel *>(model());
}

void SummaryTableView::onGoToIteration()
{
    setFocus();
    SummaryTableModel *m = summaryModel();
    int proposed = 1;
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (!selected.isEmpty()) {
        const int row = selected.first().row();
        proposed = row >= 0 && row < m->rowCount() ? int(m->summary().row(quint64(row)).iteration) : -1;
    }

    IterationDialog dialog(proposed, this);
    if (dialog.exec() != QDialog::Accepted)
        return;

    const int row = m->findIteration(dialog.iteration());
    selectItem(m->getId(row), 0);
    scrollTo(m->index(row, 0), QAbstractItemView::PositionAtCenter);
}
