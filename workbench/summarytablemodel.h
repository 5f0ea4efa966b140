#pragma once

#include "framework/widgets/hntableviewmodel.h"
#include "loss/losssummary.h"

#include <memory>

// The per-iteration summary of a loss file, largest net first. The model
// holds its summary (shared with the chart when both show the same
// selection) and rebuilds it on request.
class SummaryTableModel : public HNTableViewModel
{
    Q_OBJECT

public:
    // Throws what the summary's construction throws.
    SummaryTableModel(const ZR::LossSummary::Select &select, const ZR::LossFile *lossFile, QObject *parent);
    ~SummaryTableModel() override;

    // Never fails: a summary that cannot be built is replaced by that of an
    // empty file of 10000 iterations.
    void setSummary(const ZR::LossSummary::Select &select, const ZR::LossFile *lossFile);
    // Shows a summary built elsewhere; null is not allowed.
    void setSummary(std::shared_ptr<const ZR::LossSummary> summary);
    const ZR::LossSummary &summary() const;
    std::shared_ptr<const ZR::LossSummary> sharedSummary() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant getId(int row) const override;
    int getRow(const QVariant &id) const override;

    // The row of the iteration; 0 when it has none.
    int findIteration(qint64 iteration) const;

private:
    class I;
    std::unique_ptr<I> d;
};
