#pragma once

#include "framework/widgets/hntableview.h"

class SummaryTableModel;

// The summary page's table: no sorting, no editing, whole rows selected.
class SummaryTableView : public HNTableView
{
    Q_OBJECT

public:
    SummaryTableView(SummaryTableModel *model, const QMap<int, double> &columnWidths, QWidget *parent);
    ~SummaryTableView() override;

public slots:
    void onGoToIteration();

private:
    SummaryTableModel *summaryModel() const;
};
