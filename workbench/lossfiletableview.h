#pragma once

#include "framework/widgets/hntableview.h"

class LossFileTableModel;

// The loss rows page's table: no sorting, no editing, whole rows selected.
class LossFileTableView : public HNTableView
{
    Q_OBJECT

public:
    LossFileTableView(LossFileTableModel *model, const QMap<int, double> &columnWidths, QWidget *parent);
    ~LossFileTableView() override;

public slots:
    void onGoToIteration();

private:
    LossFileTableModel *lossModel() const;
};
