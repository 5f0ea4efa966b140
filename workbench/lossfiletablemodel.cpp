/*
 * Presents a loss file as a read-only table, reading each cell from the file, which it does not
 * own, only when asked. The constructor registers every column once, and each column's id selects
 * its cell in data(). setLossFile switches files between beginUpdate and endUpdate and recomputes
 * which user columns show. findIteration maps an iteration to a row, by binary search when the
 * file is sorted and by a scan otherwise.
 */
#include "workbench/lossfiletablemodel.h"

#include "loss/lossfile.h"
#include "workbench/losstablesupport.h"

#include <algorithm>
#include <climits>

using ZR::LossFile;

namespace {

// One name per meta column, in index order. Nine meta columns after the four header columns put
// the first loss column at id 13.
const char *const MetaNames[] = {"LayerId",   "ProgramId", "RegionId",  "BusinessId", "UserMeta1",
                                 "UserMeta2", "UserMeta3", "UserMeta4", "UserMeta5"};
// Loss amounts show with grouped digits and no decimals.
constexpr int MoneyFlags = HNDecimal::Grouped | HNDecimal::NoDecimals;

} // namespace

class LossFileTableModel::I
{
public:
    const LossFile *lossFile = nullptr;

    // Qt's rows are ints: a larger file shows its first INT_MAX rows.
    int rows() const { return lossFile ? int(std::min<size_t>(lossFile->rowCount(), INT_MAX)) : 0; }
};

LossFileTableModel::LossFileTableModel(const LossFile *lossFile, QObject *parent)
    : HNTableViewModel(parent)
    , d(std::make_unique<I>())
{
    d->lossFile = lossFile;
    QList<Column> &columns = getColumns();
    // Header ids 0 to 3 are the first four cases in data(). Meta ids start at FirstMetaColumn and
    // loss ids at FirstLossColumn.
    columns.append({0, QStringLiteral("Iteration"), 0, true});
    columns.append({1, QStringLiteral("Date"), 1, true});
    columns.append({2, QStringLiteral("ModelId"), 2, true});
    columns.append({3, QStringLiteral("EventId"), 3, true});
    for (int m = 0; m < LossFile::MetaColumnCount; ++m)
        columns.append({FirstMetaColumn + m, QString::fromLatin1(MetaNames[m]), 4, true});
    for (int c = 0; c < LossFile::LossColumnCount; ++c)
        columns.append({FirstLossColumn + c, LossTableSupport::lossColumnName(c), 5, true});
    // Sets the user columns' visibility for the first file.
    setLossFile(lossFile);
}

LossFileTableModel::~LossFileTableModel() = default;

const LossFile *LossFileTableModel::lossFile() const
{
    return d->lossFile;
}

void LossFileTableModel::setLossFile(const LossFile *lossFile, const std::function<void()> &replace)
{
    // replace runs between beginUpdate and endUpdate, before the new pointer is stored.
    beginUpdate();
    if (replace)
        replace();
    d->lossFile = lossFile;
    // The four standard meta columns and seven standard loss columns always
    // show; the user columns only when the file holds them.
    for (Column &c : getColumns()) {
        const int meta = c.id - FirstMetaColumn;
        const int loss = c.id - FirstLossColumn;
        // Offsets from UserMeta1 up to the count are user meta columns; a null file hides them,
        // and the same holds for user loss columns.
        if (meta >= LossFile::UserMeta1 && meta < LossFile::MetaColumnCount)
            c.visible = lossFile && lossFile->hasColumn(LossFile::MetaColumn(meta));
        else if (loss >= LossFile::UserLoss1 && loss < LossFile::LossColumnCount)
            c.visible = lossFile && lossFile->hasColumn(LossFile::LossColumn(loss));
    }
    endUpdate();
}

int LossFileTableModel::rowCount(const QModelIndex &) const
{
    return d->rows();
}

QVariant LossFileTableModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    // This also covers a null file, whose row count is 0.
    if (index.row() < 0 || index.row() >= d->rows())
        return QVariant();

    const int id = getColumnId(index.column());
    LossFile::Row row;
    // The whole row is read for any single cell.
    d->lossFile->row(size_t(index.row()), row);
    switch (id) {
    case 0:
        return row.header.iteration;
    case 1:
        return row.header.date;
    case 2:
        return row.header.modelId;
    case 3:
        return row.header.eventId;
    default:
        break;
    }
    if (id >= FirstMetaColumn && id < FirstLossColumn)
        return row.meta[size_t(id - FirstMetaColumn)];
    // Meta values are returned as stored; loss amounts come back as formatted text.
    if (id >= FirstLossColumn && id < ColumnCount)
        return row.loss[size_t(id - FirstLossColumn)].toString(MoneyFlags);
    return QVariant();
}

Qt::ItemFlags LossFileTableModel::flags(const QModelIndex &index) const
{
    return HNTableViewModel::flags(index);
}

QVariant LossFileTableModel::getId(int row) const
{
    // A row's id is its own number. getRow maps it back with toInt, which gives 0 for a value that
    // is not a number.
    return row;
}

int LossFileTableModel::getRow(const QVariant &id) const
{
    return id.toInt();
}

int LossFileTableModel::findIteration(int iteration) const
{
    const int n = d->rows();
    const LossFile *file = d->lossFile;
    auto below = [file, iteration](int i) { return file->header(size_t(i)).iteration < iteration; };
    int found = n;
    // On a sorted file this finds the lower bound. For example, with iterations 1, 1, 3, 5 and
    // iteration 2, lo ends at 2, the row holding 3.
    if (file && file->isSorted()) {
        // Rows in key order: their iterations ascend.
        int lo = 0;
        int hi = n;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (below(mid))
                lo = mid + 1;
            else
                hi = mid;
        }
        found = lo;
    } else {
        // Unsorted rows give the first row in file order whose iteration is at least the given
        // one.
        for (int i = 0; i < n; ++i) {
            if (!below(i)) {
                found = i;
                break;
            }
        }
    }
    // When every row is below the given iteration, or there are no rows, the result is 0, the
    // first row.
    return found < n ? found : 0;
}
