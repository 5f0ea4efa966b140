// Memory per row and the cost of clean() on a large shuffled table, beside
// a plain std::sort of the same number of packed 128-bit keys.

#include "loss/lossfile.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

using ZR::LossFile;

namespace {

// Row count when no argument is given; argv[1], read as an unsigned number, replaces it, and text
// that does not parse as a number gives 0 rows.
constexpr size_t DefaultRows = 10'000'000;
// These column counts set how many meta and loss entries rowFor fills and feed BytesPerRow: 16 + 4
// × 4 + 7 × 8 = 88 bytes a row, so 10 M rows are expected to take about 839 MiB.
constexpr int MetaColumns = 4;
constexpr int LossColumns = 7;
// Bytes a row may cost: its header, the present columns; the index comes with the sort.
constexpr double BytesPerRow = 16 + 4 * MetaColumns + 8 * LossColumns;

// Gets the process's resident memory in MiB from the second field of /proc/self/statm, which
// counts pages, with each page taken as 4096 bytes, so 25 600 pages give 100 MiB. It returns -1
// when the file cannot be opened or has fewer than two fields.
double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return -1;
    return fields.at(1).toDouble() * 4096.0 / (1024.0 * 1024.0);
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Builds the row for index k from k alone, so the key list below can rebuild the same headers
// without reading the table. The last header field is k itself, so no two rows share a key; for k
// = 1234 the header is {2, 243, 2, 1234}, and every loss count lies in 1..100000.
LossFile::Row rowFor(size_t k)
{
    LossFile::Row row;
    row.header = {qint32(k / 1000 + 1), qint32(k * 7 % 365), qint32(1 + k % 3), qint32(k)};
    for (int c = 0; c < MetaColumns; ++c)
        row.meta[c] = qint32(1 + (k + c) % 5);
    for (int c = 0; c < LossColumns; ++c)
        row.loss[c] = HNDecimal::fromCount(qint64(1 + (k * 31 + c * 17) % 100000));
    return row;
}

// A 128-bit sort key made of two unsigned halves, compared on hi first and on lo only when the hi
// values are equal.
struct Key
{
    quint64 hi;
    quint64 lo;
    bool operator<(const Key &o) const { return hi != o.hi ? hi < o.hi : lo < o.lo; }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const size_t rows = argc > 1 ? size_t(QByteArray(argv[1]).toULongLong()) : DefaultRows;

    // Makes a permutation of 0..rows-1, shuffled with a fixed seed, so each run appends the rows
    // in the same scrambled order.
    std::vector<quint32> order(rows);
    std::iota(order.begin(), order.end(), 0u);
    std::mt19937_64 random(20240601);
    std::shuffle(order.begin(), order.end(), random);

    // Memory is read before and after the appends, so the difference covers only the table; the
    // key vector is filled after the second reading and does not count.
    const double baseline = residentMiB();
    auto start = std::chrono::steady_clock::now();
    LossFile file(10000);
    for (quint32 k : order)
        file.append(rowFor(k));
    const double appendTime = seconds(start);
    const double built = residentMiB();

    std::vector<Key> keys;
    keys.reserve(rows);
    for (quint32 k : order) {
        const LossFile::Header h = rowFor(k).header;
        // Flipping the sign bit puts signed values in unsigned order: -1 becomes 0x7FFFFFFF and 0
        // becomes 0x80000000, so -1 still sorts first. Packing iteration, date, modelId and
        // eventId in that order makes the keys sort the same way as the headers they come from.
        auto bias = [](qint32 v) { return quint64(quint32(v) ^ 0x80000000u); };
        keys.push_back({bias(h.iteration) << 32 | bias(h.date), bias(h.modelId) << 32 | bias(h.eventId)});
    }
    // Swapping with an empty vector frees order's buffer, which clear() would keep, before clean()
    // and the sort are timed.
    std::vector<quint32>().swap(order);

    const double expected = BytesPerRow * double(rows) / (1024.0 * 1024.0);
    std::printf("rows: %zu (%d meta, %d loss columns), appended in %.3f s\n", rows, MetaColumns, LossColumns, appendTime);
    std::printf("resident memory of the table: %.1f MiB, expected %.1f MiB (%.0f bytes a row): %.1f %%\n",
                built - baseline, expected, BytesPerRow, 100.0 * (built - baseline) / expected);

    start = std::chrono::steady_clock::now();
    file.clean();
    const double cleanTime = seconds(start);

    start = std::chrono::steady_clock::now();
    std::sort(keys.begin(), keys.end());
    const double sortTime = seconds(start);

    std::printf("clean of shuffled rows: %.3f s\n", cleanTime);
    std::printf("std::sort of %zu packed 128-bit keys: %.3f s\n", rows, sortTime);
    std::printf("clean / sort: %.2f (goal <= 2.00)\n", cleanTime / sortTime);

    // A second clean() on the table that is already clean measures the cost when nothing needs to
    // move.
    start = std::chrono::steady_clock::now();
    file.clean();
    std::printf("clean of the clean table: %.3f s\n", seconds(start));

    // Every tenth row doubled: clean merges them and rebuilds the table.
    LossFile duplicates(10000);
    // Each row whose index is a multiple of 10 is appended twice, so 25 rows become 25 + 3 = 28,
    // the count that (rows + 9) / 10 gives in the printout.
    for (size_t i = 0; i < file.rowCount(); ++i) {
        LossFile::Row row;
        file.row(i, row);
        duplicates.append(row);
        if (i % 10 == 0)
            duplicates.append(row);
    }
    LossFile shuffled(10000);
    {
        std::vector<quint32> permutation(duplicates.rowCount());
        std::iota(permutation.begin(), permutation.end(), 0u);
        // The same generator is used again and continues its sequence, so this permutation differs
        // from the first one but is the same on every run.
        std::shuffle(permutation.begin(), permutation.end(), random);
        LossFile::Row row;
        for (quint32 i : permutation) {
            duplicates.row(i, row);
            shuffled.append(row);
        }
    }
    duplicates = LossFile(0);
    file = LossFile(0);
    start = std::chrono::steady_clock::now();
    shuffled.clean();
    std::printf("clean of %zu shuffled rows with 10 %% doubled keys (rebuild): %.3f s, %zu rows left\n",
                size_t(rows + (rows + 9) / 10), seconds(start), shuffled.rowCount());
    return 0;
}
