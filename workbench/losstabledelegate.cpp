/*
 * Paints each loss-table cell through LossTableSupport, so no cell draws a focus frame.
 */
#include "workbench/losstabledelegate.h"

#include "workbench/losstablesupport.h"

void LossTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    LossTableSupport::paintWithoutFocus(this, painter, option, index);
}
