/*
 * Hands all cell painting, with this delegate itself, to LossTableSupport::paintWithoutFocus.
 */
#include "workbench/summarytabledelegate.h"

#include "workbench/losstablesupport.h"

void SummaryTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    LossTableSupport::paintWithoutFocus(this, painter, option, index);
}
