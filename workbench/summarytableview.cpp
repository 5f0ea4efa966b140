/*
 * Shows a SummaryTableModel. The constructor gives the view and a new SummaryTableDelegate to
 * LossTableSupport::setUp, and the go-to-iteration slot supplies LossTableSupport with lookups
 * from row to iteration and back.
 */
#include "workbench/summarytableview.h"

#include "workbench/losstablesupport.h"
#include "workbench/summarytabledelegate.h"
#include "workbench/summarytablemodel.h"

SummaryTableView::SummaryTableView(SummaryTableModel *model, const QMap<int, double> &columnWidths, QWidget *parent)
    : HNTableView(model, QStringLiteral("SummaryTableView"), columnWidths, 0, Qt::AscendingOrder, parent)
{
    LossTableSupport::setUp(this, new SummaryTableDelegate(this));
}

SummaryTableView::~SummaryTableView() = default;

SummaryTableModel *SummaryTableView::summaryModel() const
{
    // The constructor accepts only a SummaryTableModel, which is what this cast relies on.
    return static_cast<SummaryTableModel *>(model());
}

void SummaryTableView::onGoToIteration()
{
    const SummaryTableModel *m = summaryModel();
    // The first lambda narrows the row's iteration to int, and the second searches the rows
    // linearly.
    LossTableSupport::goToIteration(
        this, m, [m](int row) { return int(m->summary().row(quint64(row)).iteration); },
        [m](int iteration) { return m->findIteration(iteration); });
}
