#include "loss/losssummary.h"

#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"
#include "framework/core/hnsystemtools.h"
#include "loss/lossfileworkers_p.h"

#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace ZR {

namespace {

constexpr quint64 NoRow = std::numeric_limits<quint64>::max();

constexpr int Sys = HN::Logger::SysDomain;
constexpr HN::Logger::Level Info = HN::Logger::Level::Info;

class AcceptAll : public LossFile::Filter
{
public:
    bool match(const LossFile::Row &) const override { return true; }
};

void clear(LossSummary::Row &row, qint64 iteration)
{
    row.iteration = iteration;
    row.net = HNDecimal();
    row.values.fill(HNDecimal());
}

double units(HNDecimal value)
{
    return static_cast<double>(value.count()) / 100.0;
}

// The row index of return period p over n iterations: the index of
// n - ((1 - 1/p) * n + 1), truncated, or NoRow.
quint64 returnPeriodIndex(int p, qint32 n)
{
    // Periods of 0 and below have no row (the formula gives an infinite
    // index or one below -1), and a period longer than the run reads the
    // largest row (the formula lies between -1 and 0). Both are answered
    // here rather than through a float-to-integer conversion that has no
    // defined result for them.
    if (p <= 0)
        return NoRow;
    if (p > n)
        return 0;
    // One operation per statement, in this order: the index for periods
    // that divide n depends on the rounding of each step.
    const double iterations = n;
    const double share = 1.0 - 1.0 / static_cast<double>(p);
    const double rank = share * iterations + 1.0;
    const double x = iterations - rank;
    if (!(x > -1.0))
        return NoRow;
    if (x < 0.0)
        return 0;
    return static_cast<quint64>(x);
}

} // namespace

class LossSummary::I
{
public:
    explicit I(const Select &select)
        : select(select)
    {
    }

    void init(const LossFile &lossFile, const LossFile::Filter &filter);
    // Null for an iteration without rows and past the end.
    const Row *ranked(quint64 index) const;
    void scan(const LossFile &lossFile, const LossFile::Filter &filter, size_t begin, size_t end,
              std::vector<Row> &out) const;

    Select select;
    HNDecimal mean;
    HNDecimal stdDev;
    std::vector<Row> rows;
    // The rows of net 0 or more, which rank before the iterations without rows.
    quint64 emptyBegin = 0;
    quint64 emptyCount = 0;
    std::map<int, HNDecimal> returnPeriodNet;
    std::map<LossFile::LossColumn, HNDecimal> columnMean;
    std::map<LossFile::LossColumn, HNDecimal> columnStdDev;
    std::map<LossFile::LossColumn, std::map<int, HNDecimal>> columnReturnPeriod;
};

// The chosen rows of the iterations in logical rows [begin, end), which must
// start and end at iteration boundaries, in order.
void LossSummary::I::scan(const LossFile &lossFile, const LossFile::Filter &filter, size_t begin, size_t end,
                          std::vector<Row> &out) const
{
    const bool occurrence = select.occurrence == 1;
    const std::vector<int> add(select.add.begin(), select.add.end());
    const std::vector<int> subtract(select.subtract.begin(), select.subtract.end());
    const std::vector<int> columns(select.columns.begin(), select.columns.end());

    Row current;
    Row best;
    Row total;
    Row zeroIds;
    LossFile::Header previous;
    bool taken = false;

    auto flush = [&] {
        Row chosen = !occurrence ? total : (current.net > best.net ? current : best);
        chosen.net += zeroIds.net;
        for (int c : columns)
            chosen.values[c] += zeroIds.values[c];
        out.push_back(chosen);
    };

    LossFile::Row row;
    for (size_t i = begin; i < end; ++i) {
        lossFile.row(i, row);
        if (!filter.match(row))
            continue;
        const LossFile::Header &h = row.header;

        if (!taken || h.iteration != previous.iteration) {
            if (taken)
                flush();
            clear(current, h.iteration);
            clear(best, h.iteration);
            clear(total, h.iteration);
            clear(zeroIds, h.iteration);
        } else if (previous.modelId != 0 && previous.eventId != 0
                   && (previous.date != h.date || previous.modelId != h.modelId || previous.eventId != h.eventId)) {
            if (current.net > best.net)
                best = current;
            current.net = HNDecimal();
            current.values.fill(HNDecimal());
        }

        HNDecimal net;
        for (int c : add)
            net += row.loss[c];
        for (int c : subtract)
            net = net - row.loss[c];

        if (h.modelId != 0 && h.eventId != 0) {
            total.net += net;
            current.net += net;
            for (int c : columns) {
                total.values[c] += row.loss[c];
                current.values[c] += row.loss[c];
            }
        } else {
            zeroIds.net += net;
            for (int c : columns)
                zeroIds.values[c] += row.loss[c];
        }

        previous = h;
        taken = true;
    }
    if (taken)
        flush();
}

// Relies on the loss file's logical row order being its key order. Ranges
// of whole iterations are scanned on the loss file's workers and their rows
// joined in order, so the rows and the sums over them, taken in that order,
// are those of one pass. The filter is asked from several threads at once.
void LossSummary::I::init(const LossFile &lossFile, const LossFile::Filter &filter)
{
    const QString context = QStringLiteral("LossSummary::I::init()");
    if (!lossFile.isSorted())
        throw HN::Exception(context, QStringLiteral("Error: Unsorted LossFile"));
    const qint32 n = lossFile.iterations();
    if (n == 0)
        throw HN::Exception(context, QStringLiteral("Error: Interations not specified"));

    // Ranges of whole iterations, cut where the iteration changes: a piece of
    // headers each, or on large tables eight a thread (down to an eighth of a
    // piece), so that the threads finish together.
    const size_t count = lossFile.rowCount();
    const unsigned threads = LossFileThreads::threadCount();
    const size_t pieceRows = LossFileThreads::pieceBytes() / sizeof(LossFile::Header);
    const size_t step = std::max<size_t>({1, pieceRows / 8, std::min(pieceRows, count / (size_t(threads) * 8))});
    std::vector<size_t> cuts{0};
    for (size_t at = step; at < count; at += step) {
        size_t cut = std::max(at, cuts.back() + 1);
        const qint32 iteration = lossFile.header(cut - 1).iteration;
        while (cut < count && lossFile.header(cut).iteration == iteration)
            ++cut;
        if (cut >= count)
            break;
        cuts.push_back(cut);
        at = cut;
    }
    cuts.push_back(count);
    const size_t ranges = cuts.size() - 1;

    std::vector<std::vector<Row>> parts(ranges);
    LossFileWorkers workers(unsigned(std::min<size_t>(threads, ranges)));
    workers.run(ranges, [&](size_t k) { scan(lossFile, filter, cuts[k], cuts[k + 1], parts[k]); });
    size_t total = 0;
    for (const std::vector<Row> &part : parts)
        total += part.size();
    rows.reserve(total);
    for (std::vector<Row> &part : parts) {
        rows.insert(rows.end(), part.begin(), part.end());
        std::vector<Row>().swap(part);
    }

    const std::vector<int> columns(select.columns.begin(), select.columns.end());
    double s1 = 0;
    double s2 = 0;
    std::array<double, LossFile::LossColumnCount> c1{};
    std::array<double, LossFile::LossColumnCount> c2{};
    for (const Row &chosen : rows) {
        const double net = units(chosen.net);
        s1 += net;
        s2 += net * net;
        for (int c : columns) {
            const double v = units(chosen.values[c]);
            c1[c] += v;
            c2[c] += v * v;
        }
    }

    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return a.net != b.net ? a.net > b.net : a.iteration < b.iteration;
    });

    // An iteration without rows has a net of 0: it ranks below the rows of
    // net 0, which keeps the order of a file without negative nets, and above
    // the negative ones. Rows of iterations beyond the count may leave none
    // empty.
    emptyBegin = quint64(std::partition_point(rows.begin(), rows.end(),
                                              [](const Row &r) { return r.net >= HNDecimal(); })
                         - rows.begin());
    const quint64 all = n > 0 ? quint64(n) : 0;
    emptyCount = all > rows.size() ? all - rows.size() : 0;

    const double iterations = n;
    const double m = s1 / iterations;
    mean = HNDecimal(m);
    stdDev = HNDecimal(std::sqrt(std::fabs(s2 / iterations - m * m)));
    for (int c : columns) {
        const auto column = static_cast<LossFile::LossColumn>(c);
        const double mc = c1[c] / iterations;
        columnMean[column] = HNDecimal(mc);
        columnStdDev[column] = HNDecimal(std::sqrt(std::fabs(c2[c] / iterations - mc * mc)));
    }

    for (int p : select.returnPeriods) {
        const Row *r = ranked(returnPeriodIndex(p, n));
        returnPeriodNet[p] = r ? r->net : HNDecimal();
        for (int c : columns)
            columnReturnPeriod[static_cast<LossFile::LossColumn>(c)][p] = r ? r->values[c] : HNDecimal();
    }
}

const LossSummary::Row *LossSummary::I::ranked(quint64 index) const
{
    if (index < emptyBegin)
        return &rows[index];
    if (index - emptyBegin < emptyCount)
        return nullptr;
    index -= emptyCount;
    return index < rows.size() ? &rows[index] : nullptr;
}

LossSummary::LossSummary(const Select &select, const LossFile &lossFile)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("LossSummary::LossSummary()"); });
    auto fresh = std::make_unique<I>(select);
    fresh->init(lossFile, AcceptAll());
    d = std::move(fresh);
}

LossSummary::~LossSummary()
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("LossSummary::~LossSummary()"); });
}

LossSummary &LossSummary::operator=(LossSummary &&other) noexcept
{
    if (this != &other)
        d = std::move(other.d);
    return *this;
}

quint64 LossSummary::rowCount() const
{
    return d->rows.size();
}

LossSummary::Row LossSummary::row(quint64 index) const
{
    return index < d->rows.size() ? d->rows[index] : Row();
}

LossSummary::Row LossSummary::rankedRow(quint64 index) const
{
    const Row *r = d->ranked(index);
    return r ? *r : Row();
}

quint64 LossSummary::emptyBegin() const
{
    return d->emptyBegin;
}

quint64 LossSummary::emptyEnd() const
{
    return d->emptyBegin + d->emptyCount;
}

HNDecimal LossSummary::mean() const
{
    return d->mean;
}

HNDecimal LossSummary::stdDev() const
{
    return d->stdDev;
}

const std::map<int, HNDecimal> &LossSummary::returnPeriodNet() const
{
    return d->returnPeriodNet;
}

const std::map<LossFile::LossColumn, HNDecimal> &LossSummary::columnMean() const
{
    return d->columnMean;
}

const std::map<LossFile::LossColumn, HNDecimal> &LossSummary::columnStdDev() const
{
    return d->columnStdDev;
}

const std::map<LossFile::LossColumn, std::map<int, HNDecimal>> &LossSummary::columnReturnPeriod() const
{
    return d->columnReturnPeriod;
}

bool LossSummary::saveCSV(const QString &path) const
{
    static const char *const names[LossFile::LossColumnCount] = {
        "Subject", "Layer", "RIP", "Brokerage", "Tax", "Premium", "Bonus",
        "UserLoss1", "UserLoss2", "UserLoss3", "UserLoss4", "UserLoss5",
    };

    // Written beside the target and renamed over it only once complete, so a
    // failed write leaves any earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;

    QByteArray text("Iteration,Net");
    for (LossFile::LossColumn c : d->select.columns) {
        text += ',';
        text += names[c];
    }
    text += '\n';

    constexpr qsizetype Chunk = 1 << 16;
    for (const Row &row : d->rows) {
        text += QByteArray::number(row.iteration);
        text += ',';
        text += row.net.toString().toLatin1();
        for (LossFile::LossColumn c : d->select.columns) {
            text += ',';
            text += row.values[c].toString().toLatin1();
        }
        text += '\n';
        if (text.size() >= Chunk) {
            if (file.write(text) != text.size())
                return false;
            text.clear();
        }
    }
    if (file.write(text) != text.size())
        return false;
    return HN::SystemTools::commitSaveFile(file);
}

} // namespace ZR
