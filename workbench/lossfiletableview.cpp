/*
 * Shows the rows of one loss file as a table. It hands its look and behaviour to LossTableSupport
 * and tells that helper how a table row maps to an iteration and back.
 */
#include "workbench/lossfiletableview.h"

#include "loss/lossfile.h"
#include "workbench/lossfiletablemodel.h"
#include "workbench/losstabledelegate.h"
#include "workbench/losstablesupport.h"

LossFileTableView::LossFileTableView(LossFileTableModel *model, const QMap<int, double> &columnWidths,
                                     QWidget *parent)
    : HNTableView(model, QStringLiteral("LossFileTableView"), columnWidths, 0, Qt::AscendingOrder, parent)
{
    LossTableSupport::setUp(this, new LossTableDelegate(this));
}

LossFileTableView::~LossFileTableView() = default;

LossFileTableModel *LossFileTableView::lossModel() const
{
    // The cast holds because the constructor hands the base a LossFileTableModel as its model.
    return static_cast<LossFileTableModel *>(model());
}

void LossFileTableView::onGoToIteration()
{
    const LossFileTableModel *m = lossModel();
    // A row's iteration is read from that row's header in the model's loss file. An entered
    // iteration goes back to a row through the model's findIteration.
    LossTableSupport::goToIteration(
        this, m, [m](int row) { return m->lossFile()->header(size_t(row)).iteration; },
        [m](int iteration) { return m->findIteration(iteration); });
}
