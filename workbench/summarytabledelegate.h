#pragma once

#include <QStyledItemDelegate>

// Paints the summary's cells without the focus frame of the current cell.
class SummaryTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
