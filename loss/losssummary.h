#pragma once

#include "framework/core/hndecimal.h"
#include "loss/lossfile.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <map>
#include <memory>
#include <set>

namespace ZR {

// One row per iteration of a sorted loss file: the iteration's net loss and
// chosen loss columns, either summed over the iteration (aggregate basis) or
// taken from its event with the largest net (occurrence basis). Rows whose
// model id or event id is 0 count on both bases. Rows are ranked by net,
// largest first, as an exceedance curve reads them. Built once by the
// constructor; read-only afterwards. Not locked.
class LossSummary
{
public:
    struct Select
    {
        // 1 the occurrence basis; any other value the aggregate basis.
        qint32 occurrence = 0;
        std::set<LossFile::LossColumn> add;
        std::set<LossFile::LossColumn> subtract;
        std::set<LossFile::LossColumn> columns;
        // In iterations: 5 is "1 in 5".
        std::set<int> returnPeriods;
    };

    struct Row
    {
        qint64 iteration = 0;
        HNDecimal net;
        // By LossFile::LossColumn; columns not selected hold 0.
        std::array<HNDecimal, LossFile::LossColumnCount> values{};
    };

    // Throws HN::Exception for an unsorted loss file or one without an
    // iteration count.
    LossSummary(const Select &select, const LossFile &lossFile);
    ~LossSummary();
    LossSummary(const LossSummary &) = delete;
    LossSummary &operator=(const LossSummary &) = delete;
    // The moved-from summary may only be destroyed or assigned to.
    LossSummary &operator=(LossSummary &&other) noexcept;

    quint64 rowCount() const;
    // An index past the end gives an all-zero row.
    Row row(quint64 index) const;
    // Every iteration by rank, as the exceedance curve and the return periods
    // read them: the rows of net 0 or more, then the iterations without rows
    // as all-zero rows, then the rows of negative net, each in the order of
    // row(). An index past the end gives an all-zero row.
    Row rankedRow(quint64 index) const;
    // The iterations without rows stand at the ranked indices
    // [emptyBegin(), emptyEnd()).
    quint64 emptyBegin() const;
    quint64 emptyEnd() const;
    // The mean net loss per iteration over all iterations: the average annual loss.
    HNDecimal mean() const;
    HNDecimal stdDev() const;
    // By return period: the net of the ranked row at that period.
    const std::map<int, HNDecimal> &returnPeriodNet() const;
    const std::map<LossFile::LossColumn, HNDecimal> &columnMean() const;
    const std::map<LossFile::LossColumn, HNDecimal> &columnStdDev() const;
    const std::map<LossFile::LossColumn, std::map<int, HNDecimal>> &columnReturnPeriod() const;

    // "Iteration,Net" and the selected columns, one line per row in ranking
    // order. False when the file cannot be written; an existing file is then
    // left as it was.
    bool saveCSV(const QString &path) const;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
