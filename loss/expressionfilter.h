#pragma once

#include "loss/lossfile.h"
#include "loss/lossfileprocessor.h"

#include <QString>
#include <QtGlobal>

#include <memory>

namespace ZR {

// Keeps (keep true) or drops the rows whose value in a column compares true
// with a whole number: a header field, a meta column, a loss column (the
// number counting whole currency units) or a named id source of the run.
class LossFileProcessor::ExpressionFilter : public LossFile::Filter
{
public:
    enum Kind : qint32 { Iteration = 0, Date = 1, ModelId = 2, EventId = 3, Meta = 4, Loss = 5, Source = 6 };
    enum Comparator : qint32 { Equal = 0, NotEqual = 1, Greater = 2, GreaterEqual = 3, Less = 4, LessEqual = 5 };

    // Throws HN::Exception for an unknown column or comparator, and for a
    // loss-column value too large to count in hundredths.
    ExpressionFilter(const QString &column, const QString &comparator, const QString &value, bool keep,
                     const Sources &sources);
    ~ExpressionFilter() override;
    ExpressionFilter(const ExpressionFilter &) = delete;
    ExpressionFilter &operator=(const ExpressionFilter &) = delete;

    bool match(const LossFile::Row &row) const override;

    Kind kind() const;
    Comparator comparator() const;
    qint64 value() const;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
