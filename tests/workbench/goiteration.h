#pragma once

// Drives a table's "Go to Iteration" through its dialog.

#include "workbench/iterationdialog.h"
#include "tests/common/guitest.h"

#include <QItemSelectionModel>
#include <QLineEdit>

namespace GoIteration {

// Types the iteration into the dialog the view opens and accepts it; returns
// the selected row afterwards (-1 for none) and stores what the dialog proposed.
template <typename View>
int go(View &view, const QString &typed, QString *proposed)
{
    GuiTest::answer<IterationDialog>([&](IterationDialog *d) {
        auto *edit = d->findChild<QLineEdit *>(QStringLiteral("editIteration"));
        *proposed = edit->text();
        edit->setText(typed);
        d->accept();
    });
    view.onGoToIteration();
    const QModelIndexList rows = view.selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

} // namespace GoIteration
