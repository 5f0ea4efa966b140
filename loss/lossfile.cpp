/*
 * Implements the loss table. Rows live column by column in LossFile::I, with an optional index
 * giving the logical order, and LossFile forwards each public call to that state. Appending tracks
 * whether rows still arrive in key order. Sorting packs each header into two unsigned keys, sorts
 * on them, and only then orders runs of equal headers by meta values, writing the result into the
 * index. Cleaning sorts with zero-loss flags, sums rows with equal keys, drops groups whose losses
 * are all 0 and returns a fresh table already in key order. Filters and loaders see whole rows,
 * and cells past a short column's end read as 0.
 */
#include "loss/lossfile.h"
#include "loss/lossfile_p.h"

#include "loss/expression.h"

#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace ZR {

namespace {

constexpr int Sys = HN::Logger::SysDomain;
constexpr HN::Logger::Level Info = HN::Logger::Level::Info;

// Flipping the sign bit maps signed order onto unsigned order: -1 becomes 0x7FFFFFFF and 0 becomes
// 0x80000000, so -1 still compares below 0.
inline quint64 biased(qint32 v)
{
    return static_cast<quint32>(v) ^ 0x80000000u;
}

// Iteration fills the high half and date the low half, so comparing hi and then lo follows the
// same field order as compareHeaders.
inline quint64 packHi(const LossFile::Header &h)
{
    return biased(h.iteration) << 32 | biased(h.date);
}

inline quint64 packLo(const LossFile::Header &h)
{
    return biased(h.modelId) << 32 | biased(h.eventId);
}

// Rows ahead at which the gathers through the index prefetch.
constexpr size_t PrefetchDistance = 16;

// On compilers without the builtin this does nothing, and only the speed of the gathers changes.
inline void prefetch(const void *address)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    Q_UNUSED(address);
#endif
}

// Swapping with an empty vector frees the capacity as well. clear() would keep the memory.
template <typename T>
void release(std::vector<T> &column)
{
    std::vector<T>().swap(column);
}

// Calls both map functions while this file's statics are set up, so their function-local maps are
// built before any later call.
const bool columnMapsReady [[maybe_unused]] = (LossFile::lossColumnMap(), LossFile::metaColumnMap(), true);

} // namespace

// ---- LossFile::I ----

LossFile::I::I(qint32 iterations)
    : iterations(iterations)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("LossFile::I::I(): Empty"); });
}

// Copies the index and the sorted flag along with the columns, so the copy keeps the same logical
// order.
LossFile::I::I(const I &other)
    : sorted(other.sorted),
      iterations(other.iterations),
      index(other.index),
      headers(other.headers),
      metaColumns(other.metaColumns),
      lossColumns(other.lossColumns)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("LossFile::I::I(): Copy"); });
}

// The range is shrunk inward to whole 2 MiB pages. For data at 0x100100 with 8 MiB, begin rounds
// up to 0x200000 and end rounds down to 0x800000, giving 6 MiB. The 8 MiB minimum keeps end above
// begin.
void LossFile::I::adviseLargePages(void *data, size_t bytes)
{
#ifdef Q_OS_LINUX
    constexpr uintptr_t Large = 2 * 1024 * 1024;
    if (bytes < 4 * Large)
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + Large - 1) & ~(Large - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(Large - 1);
    // Only a hint: where large pages are off, the column takes small ones.
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

// Takes a physical row. Meta and loss cells past a column's end come back as 0.
void LossFile::I::readRow(size_t p, Row &out) const
{
    out.header = headers[p];
    for (int c = 0; c < MetaColumnCount; ++c)
        out.meta[c] = meta(c, p);
    for (int c = 0; c < LossColumnCount; ++c)
        out.loss[c] = loss(c, p);
}

// When this is false every meta value reads 0, so the meta tie-break can be skipped.
bool LossFile::I::hasMeta() const
{
    return std::any_of(metaColumns.begin(), metaColumns.end(), [](const auto &c) { return !c.empty(); });
}

// Empty columns are skipped because both sides would read 0 there.
int LossFile::I::compareMeta(size_t pa, size_t pb) const
{
    for (int c = 0; c < MetaColumnCount; ++c) {
        if (metaColumns[c].empty())
            continue;
        const qint32 a = meta(c, pa);
        const qint32 b = meta(c, pb);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

// The table stays sorted only if the new row's full key is not below the last logical row. For
// example, an equal header with LayerId 2 after LayerId 3 gives cmp -1 and clears the flag.
void LossFile::I::append(const Row &row)
{
    const size_t n = headers.size();
    bool inOrder = true;
    if (n > 0) {
        inOrder = sorted;
        if (inOrder) {
            // With an index, the last logical row is the largest key, not the last physical one.
            const size_t last = physical(n - 1);
            int cmp = compareHeaders(row.header, headers[last]);
            for (int c = 0; cmp == 0 && c < MetaColumnCount; ++c) {
                const qint32 prev = meta(c, last);
                if (row.meta[c] != prev)
                    cmp = row.meta[c] < prev ? -1 : 1;
            }
            inOrder = cmp >= 0;
        }
    }

    headers.push_back(row.header);
    // store follows the growth rule, so zero cells do not lengthen short columns.
    for (int c = 0; c < MetaColumnCount; ++c)
        store(metaColumns[c], n, row.meta[c]);
    for (int c = 0; c < LossColumnCount; ++c)
        store(lossColumns[c], n, row.loss[c]);
    // An existing index gains the new physical row at its logical end.
    if (!index.empty())
        index.push_back(n);
    sorted = inOrder;
}

// Copies the other table in its logical order through append(Row), so the sorted flag is judged
// row by row, and keeps the larger iteration count.
void LossFile::I::append(const I &other)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("LossFile::I::append(): LossFile"); });
    iterations = std::max(iterations, other.iterations);
    Row row;
    const size_t n = other.rowCount();
    for (size_t i = 0; i < n; ++i) {
        other.readRow(other.physical(i), row);
        append(row);
    }
}

// Builds one key per logical row. The row field holds the physical row number, with ZeroLoss set
// when every loss cell of that row reads 0.
std::vector<LossFile::I::SortKey> LossFile::I::logicalKeys(bool zeroFlags) const
{
    const size_t n = rowCount();
    std::vector<SortKey> keys;
    // Rows without loss, found column by column in physical order so that the
    // columns are read front to back, not through the index.
    std::vector<quint8> zero;
    // Allocation failure is turned into an HN::Exception so callers see the table's own error
    // type.
    try {
        keys.reserve(n);
        if (zeroFlags)
            zero.assign(n, 1);
    } catch (const std::bad_alloc &) {
        throw HN::Exception(QStringLiteral("LossFile::I::sort()"), QStringLiteral("Error: Unable to reserve index"));
    }
    // Every row starts flagged, and any nonzero cell in any loss column clears its flag. Rows past
    // a column's end keep their flag as far as that column goes.
    if (zeroFlags) {
        for (const std::vector<HNDecimal> &column : lossColumns) {
            const size_t m = column.size();
            for (size_t p = 0; p < m; ++p)
                if (column[p] != HNDecimal())
                    zero[p] = 0;
        }
    }

    for (size_t i = 0; i < n; ++i) {
        const size_t p = physical(i);
        // With an index, the header read lands out of order, so the header 16 rows ahead is
        // fetched early.
        if (!index.empty() && i + PrefetchDistance < n)
            prefetch(&headers[index[i + PrefetchDistance]]);
        const Header &h = headers[p];
        keys.push_back({packHi(h), packLo(h), zeroFlags && zero[p] ? p | ZeroLoss : p});
    }
    return keys;
}

// A sorted table asked for no flags returns with keys left empty. A sorted table asked for flags
// gets its keys in logical order, which is already key order.
void LossFile::I::sortKeys(std::vector<SortKey> &keys, bool zeroFlags)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("LossFile::I::sort()"); });
    if (sorted && !zeroFlags)
        return;
    keys = logicalKeys(zeroFlags);
    if (sorted)
        return;

    const bool anyMeta = hasMeta();
    auto rowOf = [](const SortKey &k) { return static_cast<size_t>(k.row & ~ZeroLoss); };
    // Full key order: the packed header first, then the meta values when any meta column is
    // stored.
    auto less = [&](const SortKey &a, const SortKey &b) {
        if (a.hi != b.hi)
            return a.hi < b.hi;
        if (a.lo != b.lo)
            return a.lo < b.lo;
        return anyMeta && compareMeta(rowOf(a), rowOf(b)) < 0;
    };

    // Rows that arrived in key order need no index at all.
    if (index.empty() && std::is_sorted(keys.begin(), keys.end(), less)) {
        sorted = true;
        return;
    }

    // An existing index already holds n entries, because append(Row) pushes one entry per row.
    const size_t n = keys.size();
    if (index.empty()) {
        // Each index entry is 8 bytes, so 1,000,000 rows log 8,000,000 bytes.
        HN::Logger::send(Sys, Info, [&] { return QStringLiteral("LossFile::I::sort(): Creating index (%0 bytes)").arg(quint64(n) * 8); });
        try {
            index.reserve(n);
        } catch (const std::bad_alloc &) {
            throw HN::Exception(QStringLiteral("LossFile::I::sort()"), QStringLiteral("Error: Unable to reserve index"));
        }
        HN::Logger::send(Sys, Info, [] { return QStringLiteral("LossFile::I::sort(): populating index"); });
        index.resize(n);
    }

    HN::Logger::send(Sys, Info, [&] { return QStringLiteral("LossFile::I::sort(): Standard sort of %0 rows").arg(quint64(index.size())); });
    // Headers first on the packed keys; meta values only within runs of equal
    // headers, which keeps the common case free of column lookups.
    std::sort(keys.begin(), keys.end(), [](const SortKey &a, const SortKey &b) {
        return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
    });
    // Scans runs of equal packed headers. Only runs of two or more need a meta sort.
    if (anyMeta) {
        for (size_t i = 0; i < n;) {
            size_t j = i + 1;
            while (j < n && keys[j].hi == keys[i].hi && keys[j].lo == keys[i].lo)
                ++j;
            if (j - i > 1)
                std::sort(keys.begin() + i, keys.begin() + j, less);
            i = j;
        }
    }
    // std::sort is not stable, so rows with an identical full key keep no set order among
    // themselves.
    for (size_t i = 0; i < n; ++i)
        index[i] = rowOf(keys[i]);
    sorted = true;
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("LossFile::I::sort(): Standard sort complete"); });
}

void LossFile::I::sort()
{
    std::vector<SortKey> keys;
    sortKeys(keys, false);
}

// Keys come back in full key order with zero-loss flags, which is what the grouping below depends
// on.
std::unique_ptr<LossFile::I> LossFile::I::clean()
{
    std::vector<SortKey> keys;
    sortKeys(keys, true);
    const size_t n = keys.size();
    if (n == 0)
        return nullptr;

    const bool anyMeta = hasMeta();
    auto rowOf = [](const SortKey &k) { return static_cast<size_t>(k.row & ~ZeroLoss); };
    auto sameKey = [&](const SortKey &a, const SortKey &b) {
        return a.hi == b.hi && a.lo == b.lo && (!anyMeta || compareMeta(rowOf(a), rowOf(b)) == 0);
    };

    // The first pass decides whether any change is needed: a flagged row or two adjacent equal
    // keys means not clean. It also counts key groups to size the new columns.
    bool clean = !(keys[0].row & ZeroLoss);
    size_t groups = 1;
    for (size_t i = 1; i < n; ++i) {
        if (keys[i].row & ZeroLoss)
            clean = false;
        if (sameKey(keys[i - 1], keys[i]))
            clean = false;
        else
            ++groups;
    }
    if (clean)
        return nullptr;

    // Only columns holding data get carried over, so absent columns stay absent in the cleaned
    // table.
    std::vector<int> metaPresent, lossPresent;
    for (int c = 0; c < MetaColumnCount; ++c)
        if (!metaColumns[c].empty())
            metaPresent.push_back(c);
    for (int c = 0; c < LossColumnCount; ++c)
        if (!lossColumns[c].empty())
            lossPresent.push_back(c);

    auto fresh = std::make_unique<I>(iterations);
    fresh->headers.reserve(groups);
    for (int c : metaPresent)
        fresh->metaColumns[c].reserve(std::min(groups, metaColumns[c].size()));
    for (int c : lossPresent)
        fresh->lossColumns[c].reserve(std::min(groups, lossColumns[c].size()));

    std::array<HNDecimal, LossColumnCount> sum{};
    // The new table is filled in key order with no index, so its default sorted flag of true
    // holds.
    for (size_t i = 0; i < n;) {
        // Fetches the header and present cells of the row 16 keys ahead. The size checks allow for
        // short columns.
        if (i + PrefetchDistance < n) {
            const size_t ahead = rowOf(keys[i + PrefetchDistance]);
            prefetch(&headers[ahead]);
            for (int c : metaPresent)
                if (ahead < metaColumns[c].size())
                    prefetch(&metaColumns[c][ahead]);
            for (int c : lossPresent)
                if (ahead < lossColumns[c].size())
                    prefetch(&lossColumns[c][ahead]);
        }
        const size_t p = rowOf(keys[i]);
        size_t j = i + 1;
        // A lone flagged row is dropped. A group of two or more is always summed, whatever its
        // flags.
        bool zero = keys[i].row & ZeroLoss;
        while (j < n && sameKey(keys[i], keys[j])) {
            zero = false;
            ++j;
        }
        if (!zero) {
            for (int c : lossPresent)
                sum[c] = loss(c, p);
            for (size_t k = i + 1; k < j; ++k) {
                const size_t q = rowOf(keys[k]);
                for (int c : lossPresent)
                    sum[c] += loss(c, q);
            }
            // A group is kept only if some summed column is nonzero. For example, Subject 5 and
            // Subject -5 under one key sum to 0 and disappear.
            if (std::any_of(lossPresent.begin(), lossPresent.end(), [&](int c) { return sum[c] != HNDecimal(); })) {
                const size_t r = fresh->headers.size();
                fresh->headers.push_back(headers[p]);
                for (int c : metaPresent)
                    store(fresh->metaColumns[c], r, meta(c, p));
                for (int c : lossPresent)
                    store(fresh->lossColumns[c], r, sum[c]);
            }
        }
        i = j;
    }
    return fresh;
}

// Rows are read in logical order, and append judges the sorted flag of the result.
std::unique_ptr<LossFile::I> LossFile::I::filtered(const Filter &filter) const
{
    auto fresh = std::make_unique<I>(iterations);
    Row row;
    const size_t n = rowCount();
    for (size_t i = 0; i < n; ++i) {
        readRow(physical(i), row);
        if (filter.match(row))
            fresh->append(row);
    }
    return fresh;
}

// Cells past the column's end read 0 and are left alone. Loss values are not part of the key, so
// the order is unchanged.
void LossFile::I::applyLoad(LossColumn column, double factor)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("LossFile::I::applyLoad(): All"); });
    for (HNDecimal &value : lossColumns[column])
        value = value * factor;
}

// Walks physical rows and scales only stored cells. The loader sees the whole row, including its
// meta values.
void LossFile::I::applyLoads(LossColumn column, const Loader &loader)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("LossFile::I::applyLoad(): By mapped metaColumn"); });
    std::vector<HNDecimal> &values = lossColumns[column];
    const size_t m = std::min(values.size(), rowCount());
    Row row;
    for (size_t p = 0; p < m; ++p) {
        readRow(p, row);
        values[p] = values[p] * loader.value(row);
    }
}

// Releasing first means that a value of 0 leaves the column empty, and every cell then reads 0.
void LossFile::I::setColumn(LossColumn column, HNDecimal value)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("LossFile::I::setColumn(): LossColumn"); });
    release(lossColumns[column]);
    if (value != HNDecimal())
        lossColumns[column].assign(rowCount(), value);
}

void LossFile::I::setColumn(MetaColumn column, int value)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("LossFile::I::setColumn(): MetaColumn"); });
    // The sorted flag stays as it is, by design: callers rely on it.
    release(metaColumns[column]);
    if (value != 0)
        metaColumns[column].assign(rowCount(), value);
}

void LossFile::I::setColumn(LossColumn column, const QString &expression)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("LossFile::I::setColumn(): LossColumn with expression"); });

    // The symbol table is given these locals. The loop below refills them for each physical row
    // before each value() call.
    double header[4] = {};
    std::array<double, MetaColumnCount> metaValues{};
    std::array<double, LossColumnCount> lossValues{};
    Expression::SymbolTable table;
    table.addVariable(QStringLiteral("Iteration"), header[0]);
    table.addVariable(QStringLiteral("Date"), header[1]);
    table.addVariable(QStringLiteral("ModelId"), header[2]);
    table.addVariable(QStringLiteral("EventId"), header[3]);
    for (const auto &[name, c] : metaColumnMap())
        table.addVariable(name, metaValues[c]);
    for (const auto &[name, c] : lossColumnMap())
        table.addVariable(name, lossValues[c]);

    Expression::Parser parser;
    Expression compiled;
    // A compile failure throws with the expression text, before any cell is changed.
    if (!parser.compile(expression, table, compiled))
        throw HN::Exception(QStringLiteral("LossFile::I::setColumn()"),
                            QStringLiteral("Error compiling expression: ") + expression);

    std::vector<HNDecimal> &target = lossColumns[column];
    const size_t n = rowCount();
    for (size_t p = 0; p < n; ++p) {
        const Header &h = headers[p];
        header[0] = h.iteration;
        header[1] = h.date;
        header[2] = h.modelId;
        header[3] = h.eventId;
        for (int c = 0; c < MetaColumnCount; ++c)
            metaValues[c] = meta(c, p);
        // All loss values are loaded before the target cell of the same row is written, so the
        // expression may read the target column's old value.
        for (int c = 0; c < LossColumnCount; ++c)
            lossValues[c] = loss(c, p).toDouble();
        store(target, p, HNDecimal(compiled.value()));
    }
}

// i is a logical row and is mapped through the index to its physical cell.
void LossFile::I::setMeta(MetaColumn column, size_t i, int value)
{
    std::vector<qint32> &values = metaColumns[column];
    const size_t p = physical(i);
    // A 0 past the column's end is already what the cell reads, so nothing is stored and the order
    // is kept.
    if (p >= values.size() && value == 0)
        return;
    store(values, p, static_cast<qint32>(value));
    // Any other write may move the row within the key order, so the table is marked unsorted even
    // when the value is unchanged.
    sorted = false;
}

void LossFile::I::clearColumn(MetaColumn column)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("LossFile::I::clearColumn(): MetaColumn"); });
    // Only a column that held values changes any key when it is dropped.
    if (!metaColumns[column].empty())
        sorted = false;
    release(metaColumns[column]);
}

void LossFile::I::swapColumns(MetaColumn a, MetaColumn b)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("LossFile::I::swapColumns(): MetaColumns"); });
    // Meta columns are compared in column order, so exchanging two of them can reorder rows.
    metaColumns[a].swap(metaColumns[b]);
    sorted = false;
}

// ---- LossFile ----

LossFile::LossFile(int iterations)
    : d(std::make_unique<I>(iterations))
{
}

LossFile::LossFile(const QString &path)
    : LossFile(path, std::map<QString, QString>())
{
}

// The storage format comes from detectFormat, and an unknown format throws before any rows are
// read.
LossFile::LossFile(const QString &path, const std::map<QString, QString> &columnMap)
    : d(std::make_unique<I>(0))
{
    switch (I::detectFormat(path)) {
    case Format::Binary:
        d->loadBinary(path);
        break;
    case Format::CSV:
        d->loadCSV(path, columnMap);
        break;
    case Format::Unknown:
        throw HN::Exception(QStringLiteral("LossFile::LossFile()"), QStringLiteral("Error: unknown file type"));
    }
}

LossFile::LossFile(const LossFile &other)
    : d(std::make_unique<I>(*other.d))
{
}

// The moved-from file gets a fresh, empty state with the same iteration count, so it stays usable.
LossFile::LossFile(LossFile &&other) noexcept
    : d(std::move(other.d))
{
    other.d = std::make_unique<I>(d->iterations);
}

LossFile::LossFile(const LossFile &source, const Filter &filter)
    : d(source.d->filtered(filter))
{
}

// The files are merged in the order given, and clean() then leaves the result in key order with
// equal keys summed.
LossFile::LossFile(const std::vector<const LossFile *> &files)
    : d(std::make_unique<I>(0))
{
    for (const LossFile *file : files)
        d->append(*file->d);
    clean();
}

LossFile::~LossFile()
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("LossFile::~LossFile()"); });
}

// The moved-from side is again left with an empty state of the same iteration count.
LossFile &LossFile::operator=(LossFile &&other) noexcept
{
    if (this != &other) {
        d.reset();
        d = std::move(other.d);
        other.d = std::make_unique<I>(d->iterations);
    }
    return *this;
}

size_t LossFile::rowCount() const
{
    return d->rowCount();
}

qint32 LossFile::iterations() const
{
    return d->iterations;
}

bool LossFile::isSorted() const
{
    return d->sorted;
}

void LossFile::row(size_t i, Row &out) const
{
    Q_ASSERT(i < d->rowCount());
    d->readRow(d->physical(i), out);
}

// The reference points into the header vector, so it is valid only until the table next changes
// its rows.
const LossFile::Header &LossFile::header(size_t i) const
{
    Q_ASSERT(i < d->rowCount());
    return d->headers[d->physical(i)];
}

// False means every cell of the column reads 0. True means at least one cell is stored.
bool LossFile::hasColumn(LossColumn column) const
{
    return !d->lossColumns[column].empty();
}

bool LossFile::hasColumn(MetaColumn column) const
{
    return !d->metaColumns[column].empty();
}

const std::map<QString, LossFile::LossColumn> &LossFile::lossColumnMap()
{
    static const std::map<QString, LossColumn> map{
        {QStringLiteral("Subject"), Subject},     {QStringLiteral("Layer"), Layer},
        {QStringLiteral("RIP"), RIP},             {QStringLiteral("Brokerage"), Brokerage},
        {QStringLiteral("Tax"), Tax},             {QStringLiteral("Premium"), Premium},
        {QStringLiteral("Bonus"), Bonus},         {QStringLiteral("UserLoss1"), UserLoss1},
        {QStringLiteral("UserLoss2"), UserLoss2}, {QStringLiteral("UserLoss3"), UserLoss3},
        {QStringLiteral("UserLoss4"), UserLoss4}, {QStringLiteral("UserLoss5"), UserLoss5},
    };
    return map;
}

const std::map<QString, LossFile::MetaColumn> &LossFile::metaColumnMap()
{
    static const std::map<QString, MetaColumn> map{
        {QStringLiteral("LayerId"), LayerId},     {QStringLiteral("ProgramId"), ProgramId},
        {QStringLiteral("RegionId"), RegionId},   {QStringLiteral("BusinessId"), BusinessId},
        {QStringLiteral("UserMeta1"), UserMeta1}, {QStringLiteral("UserMeta2"), UserMeta2},
        {QStringLiteral("UserMeta3"), UserMeta3}, {QStringLiteral("UserMeta4"), UserMeta4},
        {QStringLiteral("UserMeta5"), UserMeta5},
    };
    return map;
}

// Format::Unknown writes nothing and does not throw.
void LossFile::save(Format format, const QString &path) const
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("LossFile::save()"); });
    switch (format) {
    case Format::Binary:
        d->saveBinary(path);
        break;
    case Format::CSV:
        d->saveCSV(path);
        break;
    case Format::Unknown:
        break;
    }
}

void LossFile::append(const Row &row)
{
    d->append(row);
}

// The state is replaced only when I::clean returns a new one. Otherwise the table is unchanged.
void LossFile::clean()
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("LossFile::clean()"); });
    if (std::unique_ptr<I> fresh = d->clean())
        d = std::move(fresh);
}

void LossFile::filter(const Filter &filter)
{
    d = d->filtered(filter);
}

void LossFile::applyLoad(LossColumn column, double factor)
{
    d->applyLoad(column, factor);
}

void LossFile::applyLoads(LossColumn column, const Loader &loader)
{
    d->applyLoads(column, loader);
}

void LossFile::setColumn(LossColumn column, HNDecimal value)
{
    d->setColumn(column, value);
}

void LossFile::setColumn(MetaColumn column, int value)
{
    d->setColumn(column, value);
}

void LossFile::setColumn(LossColumn column, const QString &expression)
{
    d->setColumn(column, expression);
}

// Loss values are not part of the key, so the sorted flag and the index stay valid.
void LossFile::setLoss(LossColumn column, size_t i, HNDecimal value)
{
    Q_ASSERT(i < d->rowCount());
    I::store(d->lossColumns[column], d->physical(i), value);
}

void LossFile::setMeta(MetaColumn column, size_t i, int value)
{
    Q_ASSERT(i < d->rowCount());
    d->setMeta(column, i, value);
}

// Loss values play no part in the order, so no sort flag changes here.
void LossFile::clearColumn(LossColumn column)
{
    release(d->lossColumns[column]);
}

void LossFile::clearColumn(MetaColumn column)
{
    d->clearColumn(column);
}

void LossFile::swapColumns(LossColumn a, LossColumn b)
{
    d->lossColumns[a].swap(d->lossColumns[b]);
}

void LossFile::swapColumns(MetaColumn a, MetaColumn b)
{
    d->swapColumns(a, b);
}

} // namespace ZR

// Loss cells past a short column's end read as 0, so such a row counts as all zero unless a stored
// cell is nonzero.
bool NotZeroFilter::match(const ZR::LossFile::Row &row) const
{
    return std::any_of(row.loss.begin(), row.loss.end(), [](HNDecimal v) { return v != HNDecimal(); });
}
