#pragma once

#include <functional>

class HNTableView;
class HNTableViewModel;
class QModelIndex;
class QPainter;
class QString;
class QStyledItemDelegate;
class QStyleOptionViewItem;

// What the loss rows table and the summary table do alike; for their own
// sources only.
namespace LossTableSupport {

// No sorting, no editing, whole rows, alternating colours; the view takes
// the delegate.
void setUp(HNTableView *view, QStyledItemDelegate *delegate);

// Asks for an iteration, proposing that of the first selected row (1 with
// none, -1 for a row past the end), then selects the row rowOf gives for it
// and centres it.
void goToIteration(HNTableView *view, const HNTableViewModel *model, const std::function<int(int row)> &iterationOf,
                   const std::function<int(int iteration)> &rowOf);

// The header of loss column c, as both tables show it.
QString lossColumnName(int c);

// Paints the cell as the delegate's base does, without the focus frame.
void paintWithoutFocus(const QStyledItemDelegate *delegate, QPainter *painter, const QStyleOptionViewItem &option,
                       const QModelIndex &index);

} // namespace LossTableSupport
