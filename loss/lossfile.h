#pragma once

#include "framework/core/hndecimal.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

namespace ZR {

// The loss table: rows keyed by header and nine meta values, with twelve
// money columns, stored column by column. Rows keep their arrival order; a
// row-order index puts them into key order until clean() rebuilds the table.
// Not locked: one thread uses a table at a time.
class LossFile
{
public:
    struct Header
    {
        qint32 iteration = 0;
        qint32 date = 0;
        qint32 modelId = 0;
        qint32 eventId = 0;
    };

    enum MetaColumn : int {
        LayerId = 0,
        ProgramId = 1,
        RegionId = 2,
        BusinessId = 3,
        UserMeta1 = 4,
        UserMeta2 = 5,
        UserMeta3 = 6,
        UserMeta4 = 7,
        UserMeta5 = 8
    };
    static constexpr int MetaColumnCount = 9;

    enum LossColumn : int {
        Subject = 0,
        Layer = 1,
        RIP = 2,
        Brokerage = 3,
        Tax = 4,
        Premium = 5,
        Bonus = 6,
        UserLoss1 = 7,
        UserLoss2 = 8,
        UserLoss3 = 9,
        UserLoss4 = 10,
        UserLoss5 = 11
    };
    static constexpr int LossColumnCount = 12;

    enum class Format { Binary = 0, CSV = 1, Unknown = 2 };

    struct Row
    {
        Header header;
        std::array<qint32, MetaColumnCount> meta{};
        std::array<HNDecimal, LossColumnCount> loss{};
    };

    class Filter
    {
    public:
        virtual ~Filter() = default;
        virtual bool match(const Row &row) const = 0;
    };

    class Loader
    {
    public:
        virtual ~Loader() = default;
        virtual double value(const Row &row) const = 0;
    };

    explicit LossFile(int iterations);
    explicit LossFile(const QString &path);
    LossFile(const QString &path, const std::map<QString, QString> &columnMap);
    LossFile(const LossFile &other);
    LossFile(LossFile &&other) noexcept;
    LossFile(const LossFile &source, const Filter &filter);
    explicit LossFile(const std::vector<const LossFile *> &files);
    ~LossFile();

    LossFile &operator=(LossFile &&other) noexcept;
    LossFile &operator=(const LossFile &) = delete;

    size_t rowCount() const;
    qint32 iterations() const;
    bool isSorted() const;
    // i must be below rowCount().
    void row(size_t i, Row &out) const;
    const Header &header(size_t i) const;
    bool hasColumn(LossColumn column) const;
    bool hasColumn(MetaColumn column) const;

    static const std::map<QString, LossColumn> &lossColumnMap();
    static const std::map<QString, MetaColumn> &metaColumnMap();

    void save(Format format, const QString &path) const;

    void append(const Row &row);
    void clean();
    void filter(const Filter &filter);
    void applyLoad(LossColumn column, double factor);
    void applyLoads(LossColumn column, const Loader &loader);
    void setColumn(LossColumn column, HNDecimal value);
    void setColumn(MetaColumn column, int value);
    void setColumn(LossColumn column, const QString &expression);
    // i must be below rowCount().
    void setLoss(LossColumn column, size_t i, HNDecimal value);
    void setMeta(MetaColumn column, size_t i, int value);
    void clearColumn(LossColumn column);
    void clearColumn(MetaColumn column);
    void swapColumns(LossColumn a, LossColumn b);
    void swapColumns(MetaColumn a, MetaColumn b);

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR

// Keeps rows with at least one loss value other than 0.
class NotZeroFilter : public ZR::LossFile::Filter
{
public:
    bool match(const ZR::LossFile::Row &row) const override;
};
