#pragma once

#include "framework/widgets/hntableviewmodel.h"

#include <functional>
#include <memory>

namespace ZR {
class LossFile;
}

// The loss rows of a loss file, read-only, one table row per file row in
// the file's order. Cells are read from the file when asked for; nothing is
// copied. The file is not owned and must outlive the model.
class LossFileTableModel : public HNTableViewModel
{
    Q_OBJECT

public:
    // Column ids.
    enum : int { IterationColumn = 0, FirstMetaColumn = 4, FirstLossColumn = 13, ColumnCount = 25 };

    LossFileTableModel(const ZR::LossFile *lossFile, QObject *parent);
    ~LossFileTableModel() override;

    const ZR::LossFile *lossFile() const;
    // replace, when given, runs inside the model's reset: the place to change
    // the file the pointer names, which the view must not read meanwhile.
    void setLossFile(const ZR::LossFile *lossFile, const std::function<void()> &replace = {});

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant getId(int row) const override;
    int getRow(const QVariant &id) const override;

    // The first row whose iteration is at least the given one; 0 when none is.
    int findIteration(int iteration) const;

private:
    class I;
    std::unique_ptr<I> d;
};
