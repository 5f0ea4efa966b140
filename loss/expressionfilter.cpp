/*
 * Turns three strings and a keep flag into a row filter. The constructor resolves the column once
 * into a kind, plus a column index or a shared id source, parses the value and checks the
 * comparator. It throws on any unknown name, so match has no error path. match reads one whole
 * number from the resolved place in each row, compares it with the stored value and applies keep.
 * The getters return what was resolved; for loss columns the stored value is already in
 * hundredths.
 */
#include "loss/expressionfilter.h"

#include "framework/core/hnexception.h"
#include "loss/idsource.h"

#include <limits>

namespace ZR {

// metaColumn and lossColumn are set only for the kinds Meta and Loss. For other kinds they keep
// their defaults, which match never reads.
class LossFileProcessor::ExpressionFilter::I
{
public:
    Kind kind = Iteration;
    LossFile::MetaColumn metaColumn = LossFile::LayerId;
    LossFile::LossColumn lossColumn = LossFile::Subject;
    QString sourceName;
    Comparator comparator = Equal;
    qint64 value = 0;
    bool keep = true;
    // The source of kind Source, taken from the run's sources when the
    // filter is built; the run does not change them while it filters.
    std::shared_ptr<const IdSource> source;
};

LossFileProcessor::ExpressionFilter::ExpressionFilter(const QString &column, const QString &comparator,
                                                      const QString &value, bool keep, const Sources &sources)
    : d(std::make_unique<I>())
{
    const QString context = QStringLiteral("LossFileProcessor::ExpressionFilter()");
    const auto &metaColumns = LossFile::metaColumnMap();
    const auto &lossColumns = LossFile::lossColumnMap();

    // Names are tried in a fixed order: the four header fields, then meta columns, then loss
    // columns, then the run's sources. A source named like a column is therefore never reached.
    if (column == QLatin1String("Iteration")) {
        d->kind = Iteration;
    } else if (column == QLatin1String("Date")) {
        d->kind = Date;
    } else if (column == QLatin1String("EventId")) {
        d->kind = EventId;
    } else if (column == QLatin1String("ModelId")) {
        d->kind = ModelId;
    } else if (const auto meta = metaColumns.find(column); meta != metaColumns.end()) {
        d->kind = Meta;
        d->metaColumn = meta->second;
    } else if (const auto loss = lossColumns.find(column); loss != lossColumns.end()) {
        d->kind = Loss;
        d->lossColumn = loss->second;
    } else if (const auto source = sources.find(column); source != sources.end() && source->second) {
        d->kind = Source;
        d->sourceName = column;
        d->source = source->second;
    } else {
        throw HN::Exception(context, QStringLiteral("Unknown column in filter: ") + column);
    }

    // Text that is not a base-10 integer, such as "" or "1.5", quietly becomes 0 instead of
    // throwing.
    bool ok = false;
    d->value = value.toLongLong(&ok, 10);
    if (!ok)
        d->value = 0;
    // Loss rows are compared by count(), so the value is scaled to match. For example, "250" is
    // stored as 25000 and matches a loss of 250.00. The check is symmetric around zero, so a value
    // of exactly -limit is still accepted.
    if (d->kind == Loss) {
        // A value beyond the range of hundredths would wrap and compare
        // against some unrelated amount.
        constexpr qint64 limit = std::numeric_limits<qint64>::max() / 100;
        if (d->value > limit || d->value < -limit)
            throw HN::Exception(context, QStringLiteral("Value out of range in filter: ") + value);
        d->value *= 100;
    }

    // Comparator text must match exactly; surrounding spaces are not trimmed and lead to the
    // exception.
    if (comparator == QLatin1String("=="))
        d->comparator = Equal;
    else if (comparator == QLatin1String("!="))
        d->comparator = NotEqual;
    else if (comparator == QLatin1String(">"))
        d->comparator = Greater;
    else if (comparator == QLatin1String(">="))
        d->comparator = GreaterEqual;
    else if (comparator == QLatin1String("<"))
        d->comparator = Less;
    else if (comparator == QLatin1String("<="))
        d->comparator = LessEqual;
    else
        throw HN::Exception(context, QStringLiteral("Unknown comparator in filter: ") + comparator);

    d->keep = keep;
}

LossFileProcessor::ExpressionFilter::~ExpressionFilter() = default;

// The header kinds and Meta widen a 32-bit field to qint64. Source asks the shared source again
// for every row.
bool LossFileProcessor::ExpressionFilter::match(const LossFile::Row &row) const
{
    qint64 v = 0;
    switch (d->kind) {
    case Iteration:
        v = row.header.iteration;
        break;
    case Date:
        v = row.header.date;
        break;
    case ModelId:
        v = row.header.modelId;
        break;
    case EventId:
        v = row.header.eventId;
        break;
    case Meta:
        v = row.meta[d->metaColumn];
        break;
    case Loss:
        // count() gives the loss in hundredths, the same unit the constructor scaled the value
        // into.
        v = row.loss[d->lossColumn].count();
        break;
    case Source:
        v = d->source->id(row);
        break;
    }

    bool holds = false;
    switch (d->comparator) {
    case Equal:
        holds = v == d->value;
        break;
    case NotEqual:
        holds = v != d->value;
        break;
    case Greater:
        holds = v > d->value;
        break;
    case GreaterEqual:
        holds = v >= d->value;
        break;
    case Less:
        holds = v < d->value;
        break;
    case LessEqual:
        holds = v <= d->value;
        break;
    }
    // keep false inverts the result. For example, with ">" and 5, a row holding 7 is dropped and a
    // row holding 3 is kept.
    return holds ? d->keep : !d->keep;
}

LossFileProcessor::ExpressionFilter::Kind LossFileProcessor::ExpressionFilter::kind() const
{
    return d->kind;
}

LossFileProcessor::ExpressionFilter::Comparator LossFileProcessor::ExpressionFilter::comparator() const
{
    return d->comparator;
}

// For Loss this is the scaled amount: a filter built with "12" returns 1200.
qint64 LossFileProcessor::ExpressionFilter::value() const
{
    return d->value;
}

} // namespace ZR
