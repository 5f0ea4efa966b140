/*
 * Serves a ZR::LossSummary as a table whose rows are the summary's rows in its own order. The
 * summary lives in the private I, shared and never modified, so setSummary only swaps the pointer
 * between beginUpdate and endUpdate. The constructor registers the columns by id, and data() turns
 * a view column back into an id to pick the iteration, the net or one loss value. Row counts are
 * capped at INT_MAX.
 */
#include "workbench/summarytablemodel.h"

#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"
#include "workbench/losstablesupport.h"

#include <algorithm>
#include <climits>

using ZR::LossFile;
using ZR::LossSummary;

namespace {

// Used for the net and for every loss value.
constexpr int MoneyFlags = HNDecimal::Grouped | HNDecimal::NoDecimals;

} // namespace

class SummaryTableModel::I
{
public:
    I(const LossSummary::Select &select, const LossFile &lossFile)
        : summary(std::make_shared<const LossSummary>(select, lossFile))
    {
    }

    // Const, so anyone holding the pointer from sharedSummary() keeps seeing the same values after
    // setSummary installs another summary.
    std::shared_ptr<const LossSummary> summary;

    // Qt's rows are ints.
    int rows() const { return int(std::min<quint64>(summary->rowCount(), INT_MAX)); }
};

SummaryTableModel::SummaryTableModel(const LossSummary::Select &select, const LossFile *lossFile, QObject *parent)
    : HNTableViewModel(parent)
    , d(std::make_unique<I>(select, *lossFile))
{
    // Ids: 0 iteration, 1 net, 2 + c for loss column c; data() decodes them the same way, so with
    // three loss columns the ids run 0 to 4.
    QList<Column> &columns = getColumns();
    columns.append({0, QStringLiteral("Iteration"), 0, true});
    columns.append({1, QStringLiteral("Net"), 1, true});
    for (int c = 0; c < LossFile::LossColumnCount; ++c)
        columns.append({2 + c, LossTableSupport::lossColumnName(c), 1, true});
}

SummaryTableModel::~SummaryTableModel() = default;

void SummaryTableModel::setSummary(const LossSummary::Select &select, const LossFile *lossFile)
{
    // Every failure is caught inside the try, so endUpdate always follows beginUpdate.
    beginUpdate();
    try {
        d->summary = std::make_shared<const LossSummary>(select, *lossFile);
    } catch (const HN::Exception &) {
        // Logged where it was thrown; the table shows an empty file.
        d->summary = std::make_shared<const LossSummary>(select, LossFile(10000));
    } catch (...) {
        // Errors other than HN::Exception were not logged where they were thrown, so they are
        // logged here.
        HN::Logger::send(HN::Logger::SysApplication, HN::Logger::Level::Error,
                         [] { return QStringLiteral("SummaryTableModel::setSummary() Unknown error"); });
        d->summary = std::make_shared<const LossSummary>(select, LossFile(10000));
    }
    endUpdate();
}

void SummaryTableModel::setSummary(std::shared_ptr<const LossSummary> summary)
{
    beginUpdate();
    d->summary = std::move(summary);
    endUpdate();
}

const LossSummary &SummaryTableModel::summary() const
{
    return *d->summary;
}

std::shared_ptr<const LossSummary> SummaryTableModel::sharedSummary() const
{
    return d->summary;
}

int SummaryTableModel::rowCount(const QModelIndex &) const
{
    return d->rows();
}

QVariant SummaryTableModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    // rows() caps at INT_MAX, so summary rows past that never show.
    if (index.row() < 0 || index.row() >= d->rows())
        return QVariant();

    // The value is chosen by id rather than by position.
    const int id = getColumnId(index.column());
    if (id < 0 || id >= 2 + LossFile::LossColumnCount)
        return QVariant();
    const LossSummary::Row row = d->summary->row(quint64(index.row()));
    if (id == 0)
        return row.iteration;
    if (id == 1)
        return row.net.toString(MoneyFlags);
    // Loss column c has id 2 + c, so id 4 reads values[2].
    return row.values[size_t(id - 2)].toString(MoneyFlags);
}

Qt::ItemFlags SummaryTableModel::flags(const QModelIndex &index) const
{
    return HNTableViewModel::flags(index);
}

// A row's id is its row number, and getRow reads it back unchanged.
QVariant SummaryTableModel::getId(int row) const
{
    return row;
}

int SummaryTableModel::getRow(const QVariant &id) const
{
    return id.toInt();
}

int SummaryTableModel::findIteration(qint64 iteration) const
{
    // Rows are ranked by net, so only an equal iteration will do.
    const int n = d->rows();
    for (int i = 0; i < n; ++i) {
        if (d->summary->row(quint64(i)).iteration == iteration)
            return i;
    }
    // Not finding the iteration gives row 0, the same answer as a match in the first row.
    return 0;
}
