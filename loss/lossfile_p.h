#pragma once

// Private state of ZR::LossFile, shared by the table's own code and by the
// storage formats, which live in their own source files.

#include "loss/lossfile.h"

#include <array>
#include <map>
#include <memory>
#include <vector>

class QDataStream;
class QFile;

namespace ZR {

// -1, 0 or 1 as the key of a lies below, equal to or above the key of b.
inline int compareHeaders(const LossFile::Header &a, const LossFile::Header &b)
{
    if (a.iteration != b.iteration)
        return a.iteration < b.iteration ? -1 : 1;
    if (a.date != b.date)
        return a.date < b.date ? -1 : 1;
    if (a.modelId != b.modelId)
        return a.modelId < b.modelId ? -1 : 1;
    if (a.eventId != b.eventId)
        return a.eventId < b.eventId ? -1 : 1;
    return 0;
}

class LossFile::I
{
public:
    explicit I(qint32 iterations);
    I(const I &other);
    I &operator=(const I &) = delete;

    bool sorted = true;
    qint32 iterations = 0;
    // Logical row i is physical row index[i]; empty means the identity.
    std::vector<quint64> index;
    // One per physical row: its length is the row count.
    std::vector<Header> headers;
    // Columns may be shorter than headers: cells past the end read 0.
    std::array<std::vector<qint32>, MetaColumnCount> metaColumns;
    std::array<std::vector<HNDecimal>, LossColumnCount> lossColumns;

    size_t rowCount() const { return headers.size(); }
    size_t physical(size_t i) const { return index.empty() ? i : static_cast<size_t>(index[i]); }
    qint32 meta(int column, size_t p) const
    {
        const std::vector<qint32> &c = metaColumns[column];
        return p < c.size() ? c[p] : 0;
    }
    HNDecimal loss(int column, size_t p) const
    {
        const std::vector<HNDecimal> &c = lossColumns[column];
        return p < c.size() ? c[p] : HNDecimal();
    }
    // Physical row p.
    void readRow(size_t p, Row &out) const;

    // The growth rule: a column grows only to hold a value other than 0.
    template <typename T>
    static void store(std::vector<T> &column, size_t p, T value)
    {
        if (p < column.size())
            column[p] = value;
        else if (value != T()) {
            column.resize(p, T());
            column.push_back(value);
        }
    }

    // Sizes an empty column for n values of 0. Large columns are asked to
    // live on large pages, since taking fresh memory page by page costs
    // more than filling it.
    template <typename T>
    static void allocate(std::vector<T> &column, size_t n)
    {
        column.reserve(n);
        adviseLargePages(column.data(), n * sizeof(T));
        column.resize(n);
    }
    static void adviseLargePages(void *data, size_t bytes);

    void append(const Row &row);
    void append(const I &other);
    // Puts the logical order into key order through the index; a table that
    // is already in order keeps its rows and index as they are.
    void sort();
    // The cleaned state, or null when the table is already clean.
    std::unique_ptr<I> clean();
    std::unique_ptr<I> filtered(const Filter &filter) const;
    void applyLoad(LossColumn column, double factor);
    void applyLoads(LossColumn column, const Loader &loader);
    void setColumn(LossColumn column, HNDecimal value);
    void setColumn(MetaColumn column, int value);
    void setColumn(LossColumn column, const QString &expression);
    void setMeta(MetaColumn column, size_t i, int value);
    void clearColumn(MetaColumn column);
    void swapColumns(MetaColumn a, MetaColumn b);

    // Storage formats (binary and CSV, each in its own source file).
    static Format detectFormat(const QString &path);
    void loadBinary(const QString &path);
    void loadBinary(QDataStream &stream);
    void saveBinary(const QString &path) const;
    void saveBinary(QDataStream &stream) const;
    void loadCSV(const QString &path, const std::map<QString, QString> &columnMap);
    // The CSV reader's columns: the header fields, then meta, then loss.
    static constexpr int CsvColumnIds = 4 + MetaColumnCount + LossColumnCount;
    void readRows(QFile &file, const QString &path, size_t begin, size_t end,
                  const std::array<int, CsvColumnIds> &position);
    void saveCSV(const QString &path) const;

private:
    // A row's header packed so that unsigned comparison of (hi, lo) is the
    // signed order of its four fields; the meta values break ties.
    struct SortKey
    {
        quint64 hi;
        quint64 lo;
        quint64 row; // physical row, ZeroLoss bit aside
    };
    static constexpr quint64 ZeroLoss = quint64(1) << 63;

    std::vector<SortKey> logicalKeys(bool zeroFlags) const;
    void sortKeys(std::vector<SortKey> &keys, bool zeroFlags);
    int compareMeta(size_t pa, size_t pb) const;
    bool hasMeta() const;
};

} // namespace ZR
