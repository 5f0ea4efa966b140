/*
 * Runs a script of loss-file transforms, held as the string values of a property map, against one
 * LossFile in the map's key order. process() tries each value against an ordered list of regular
 * expressions and passes the trimmed capture groups to a Run, which remembers the names defined so
 * far: id sources, loaders and id lists. Column commands change the loss file at once through its
 * clear, swap, load and set calls. list, lookup and loader only record a definition for later
 * commands, and filter commands build an IdListFilter or ExpressionFilter for LossFile::filter.
 * The same map also supplies file paths, looked up by key wherever a command has a file operand.
 */
#include "loss/lossfileprocessor.h"

#include "framework/core/hnexception.h"
#include "loss/expressionfilter.h"
#include "loss/idlistfilter.h"
#include "loss/idlookuploader.h"
#include "loss/idlookupsource.h"
#include "loss/idsource.h"
#include "loss/lossfile.h"

#include <QRegularExpression>

#include <optional>

namespace ZR {

namespace {

// Built once on first use; callers keep the returned reference, which stays valid for the rest of
// the program.
const QString &processContext()
{
    static const QString context = QStringLiteral("ZR::LossFileProcessor::process()");
    return context;
}

// Exact-name lookup in LossFile's meta column map; an unknown name gives nullopt rather than an
// exception, so callers can try the loss map next.
std::optional<LossFile::MetaColumn> metaColumn(const QString &name)
{
    const auto &map = LossFile::metaColumnMap();
    const auto found = map.find(name);
    if (found == map.end())
        return std::nullopt;
    return found->second;
}

std::optional<LossFile::LossColumn> lossColumn(const QString &name)
{
    const auto &map = LossFile::lossColumnMap();
    const auto found = map.find(name);
    if (found == map.end())
        return std::nullopt;
    return found->second;
}

// The state of one run; names defined by list, lookup and loader are known
// to the commands after them.
struct Run
{
    // Both references must outlive the Run; process() keeps it on its own stack, so they do.
    LossFile &lossFile;
    const std::map<QString, QVariant> &properties;
    // Holds lookups under their own names and ModelId or meta sources once source() has been asked
    // for them, so a lookup can feed another lookup.
    LossFileProcessor::Sources sources;
    std::map<QString, std::shared_ptr<const LossFile::Loader>> loaders;
    // List name to file path; only the path is kept here, and IdListFilter is given it.
    std::map<QString, QString> lists;

    // Null when the name is no source; the model id and the meta columns
    // become sources the first time they are named.
    std::shared_ptr<const IdSource> source(const QString &name)
    {
        // A lookup defined under one of these names is found here first and is not replaced by the
        // built-in source.
        if (name == QLatin1String("ModelId")) {
            if (sources.find(name) == sources.end())
                sources[name] = std::make_shared<ModelIdSource>();
        } else if (const auto meta = metaColumn(name); meta && sources.find(name) == sources.end()) {
            sources[name] = std::make_shared<MetaIdSource>(*meta);
        }
        const auto found = sources.find(name);
        return found != sources.end() ? found->second : nullptr;
    }

    // "''" stands for no file; any other operand names an entry of the script.
    std::optional<QString> file(const QString &operand) const
    {
        if (operand == QLatin1String("''"))
            return operand;
        const auto found = properties.find(operand);
        if (found == properties.end())
            return std::nullopt;
        return found->second.toString();
    }

    void columnClear(const QString &column);
    void columnSwap(const QString &a, const QString &b);
    void columnLoad(const QString &column, const QString &value);
    void columnSet(const QString &column, const QString &value);
    void list(const QString &name, const QString &fileOperand);
    void lookup(const QString &name, const QString &sourceName, const QString &fileOperand, const QString &defaultId);
    void loader(const QString &name, const QString &sourceName, const QString &fileOperand,
                const QString &defaultFactor);
    void filterList(bool keep, const QString &sourceName, const QString &listName);
    void filterCompare(bool keep, const QString &column, const QString &comparator, const QString &value);
};

void Run::columnClear(const QString &column)
{
    // Meta is tried before loss, so a name present in both maps clears the meta column.
    if (const auto meta = metaColumn(column))
        lossFile.clearColumn(*meta);
    else if (const auto loss = lossColumn(column))
        lossFile.clearColumn(*loss);
    else
        throw HN::Exception(QStringLiteral("LossFileProcessor::columnClear()"),
                            QStringLiteral("Unknown column in clear column command: ") + column);
}

void Run::columnSwap(const QString &a, const QString &b)
{
    const auto metaA = metaColumn(a);
    const auto metaB = metaColumn(b);
    const auto lossA = lossColumn(a);
    const auto lossB = lossColumn(b);
    // Both names must be of the same kind; a meta name with a loss name, or any unknown name,
    // throws.
    if (metaA && metaB)
        lossFile.swapColumns(*metaA, *metaB);
    else if (lossA && lossB)
        lossFile.swapColumns(*lossA, *lossB);
    else
        throw HN::Exception(QStringLiteral("LossFileProcessor::columnSwap()"),
                            QStringLiteral("Unknown column in swap column command. Columns: %0 and %1").arg(a, b));
}

void Run::columnLoad(const QString &column, const QString &value)
{
    static const QRegularExpression factorPattern(QStringLiteral("^[.0-9]+$"));

    // The value is decided before the column.
    std::shared_ptr<const LossFile::Loader> byRow;
    double factor = 0;
    // A loader name wins over the number pattern, so a loader named "2" is applied by row instead
    // of as factor 2.
    if (const auto found = loaders.find(value); found != loaders.end())
        byRow = found->second;
    else if (factorPattern.match(value).hasMatch())
        factor = value.toDouble(); // digits and points that are no number read as 0
    else
        throw HN::Exception(processContext(), QStringLiteral("Error: Invalid load value '%0'").arg(value));

    // Chooses the per-row or the single-factor overload of LossFile for one loss column.
    auto apply = [&](LossFile::LossColumn c) {
        if (byRow)
            lossFile.applyLoads(c, *byRow);
        else
            lossFile.applyLoad(c, factor);
    };

    // "All" is checked before the loss map and applies the value to every loss column from 0 to
    // LossColumnCount - 1.
    if (column == QLatin1String("All")) {
        for (int c = 0; c < LossFile::LossColumnCount; ++c)
            apply(static_cast<LossFile::LossColumn>(c));
    } else if (const auto loss = lossColumn(column)) {
        apply(*loss);
    } else {
        throw HN::Exception(QStringLiteral("LossFileProcessor::columnLoad()"),
                            QStringLiteral("Unknown column in load column command: ") + column);
    }
}

void Run::columnSet(const QString &column, const QString &value)
{
    static const QRegularExpression numberPattern(QStringLiteral("^[-+]?([0-9]*[.])?[0-9]+([eE][-+]?\\d+)?$"));
    static const QRegularExpression metaPattern(QStringLiteral("^\\d+$"));

    // Loss is tried before meta here, the opposite of columnClear.
    if (const auto loss = lossColumn(column)) {
        // A number such as "-1.5e3" becomes HNDecimal(-1500.0); any other text goes to LossFile's
        // string overload of setColumn.
        if (numberPattern.match(value).hasMatch())
            lossFile.setColumn(*loss, HNDecimal(value.toDouble()));
        else
            lossFile.setColumn(*loss, value);
    } else if (const auto meta = metaColumn(column)) {
        // Only unsigned digits pass, so "-3" or "+3" throws.
        if (!metaPattern.match(value).hasMatch())
            throw HN::Exception(QStringLiteral("LossFileProcessor::setColumn()"),
                                QStringLiteral("Setting non-number meta column in set column command: ") + column);
        bool ok = false;
        const int number = value.toInt(&ok, 10);
        // Digits that overflow int, such as "3000000000", fail toInt and set the column to 0.
        lossFile.setColumn(*meta, ok ? number : 0);
    } else {
        throw HN::Exception(QStringLiteral("LossFileProcessor::columnSet()"),
                            QStringLiteral("Unknown column in set column command: ") + column);
    }
}

void Run::list(const QString &name, const QString &fileOperand)
{
    const std::optional<QString> path = file(fileOperand);
    if (!path)
        throw HN::Exception(processContext(),
                            QStringLiteral("File '%0' not defined for id list '%1'").arg(fileOperand, name));
    lists[name] = *path;
}

void Run::lookup(const QString &name, const QString &sourceName, const QString &fileOperand,
                 const QString &defaultId)
{
    std::shared_ptr<const IdSource> from = source(sourceName);
    if (!from)
        throw HN::Exception(processContext(),
                            QStringLiteral("Bad source '%0' defining lookup '%1'").arg(sourceName, name));
    const std::optional<QString> path = file(fileOperand);
    if (!path)
        throw HN::Exception(processContext(),
                            QStringLiteral("File '%0' not defined for id lookup '%1'").arg(fileOperand, name));
    bool ok = false;
    const qint32 id = defaultId.toInt(&ok, 10);
    // A default id that is not an integer, such as "abc", becomes 0.
    sources[name] = std::make_shared<IdLookupSource>(std::move(from), ok ? id : 0, *path);
}

void Run::loader(const QString &name, const QString &sourceName, const QString &fileOperand,
                 const QString &defaultFactor)
{
    std::shared_ptr<const IdSource> from = source(sourceName);
    if (!from)
        throw HN::Exception(processContext(),
                            QStringLiteral("Bad source '%0' defining loader '%1'").arg(sourceName, name));
    const std::optional<QString> path = file(fileOperand);
    if (!path)
        throw HN::Exception(processContext(),
                            QStringLiteral("File '%0' not defined for loader '%1'").arg(fileOperand, name));
    bool ok = false;
    const double factor = defaultFactor.toDouble(&ok);
    // A default factor that is not a number becomes 0.0.
    loaders[name] = std::make_shared<IdLookupLoader>(std::move(from), ok ? factor : 0.0, *path);
}

void Run::filterList(bool keep, const QString &sourceName, const QString &listName)
{
    std::shared_ptr<const IdSource> from = source(sourceName);
    if (!from)
        throw HN::Exception(processContext(), QStringLiteral("Bad source '%0' defining filter list").arg(sourceName));
    const auto found = lists.find(listName);
    if (found == lists.end())
        throw HN::Exception(processContext(), QStringLiteral("Bad list '%0' defining filter list").arg(listName));
    // The list's path comes from an earlier list command; the source may be a built-in or a
    // lookup.
    lossFile.filter(IdListFilter(std::move(from), keep, found->second));
}

void Run::filterCompare(bool keep, const QString &column, const QString &comparator, const QString &value)
{
    // No source() call is made for the column, so the filter sees only the lookups and the
    // built-in sources that earlier commands have named.
    lossFile.filter(LossFileProcessor::ExpressionFilter(column, comparator, value, keep, sources));
}

enum class Command { ColumnClear, ColumnSwap, ColumnLoad, ColumnSet, List, Lookup, Loader, FilterList, FilterCompare };

struct Pattern
{
    Command command;
    QRegularExpression expression;
};

// Tried in this order; the first whose pattern matches decides.
std::vector<Pattern> patterns()
{
    // The expressions are compiled again on every process() call.
    auto p = [](Command c, const char *text) { return Pattern{c, QRegularExpression(QString::fromLatin1(text))}; };
    return {
        p(Command::ColumnClear, R"(^columnClear\s+(.+)$)"),
        p(Command::ColumnSwap, R"(^columnSwap\s+([^,]+),(.+)$)"),
        p(Command::ColumnLoad, R"(^columnLoad\s+([^,]+),(.+)$)"),
        p(Command::ColumnSet, R"(^columnSet\s+([^,]+),(.+)$)"),
        p(Command::List, R"(^list\s+([^,]+),\s+(.+)$)"),
        p(Command::Lookup, R"(^lookup\s+([^,]+),\s+([^,]+),\s+([^,]+),\s+(.+)$)"),
        p(Command::Loader, R"(^loader\s+([^,]+),\s+([^,]+),\s+([^,]+),\s+(.+)$)"),
        p(Command::FilterList, R"(^filter\s+((keep)|(dump)),\s+([^,]+),\s+(.+)$)"),
        p(Command::FilterCompare,
          R"(^filter\s+((keep)|(dump)),\s+([^=!<>]+)\s+((==)|(!=)|(>=)|(<=)|(>)|(<))\s+([^=!<>]+)$)"),
    };
}

} // namespace

void LossFileProcessor::process(LossFile &lossFile, const std::map<QString, QVariant> &properties, bool strict)
{
    const std::vector<Pattern> commands = patterns();
    Run run{lossFile, properties, {}, {}, {}};

    // std::map runs in key order, so a definition is visible only to commands whose keys sort
    // after its own. Entries that hold file paths are tried as commands too: with strict set, any
    // whose text matches no pattern throws.
    for (const auto &entry : properties) {
        const QString text = entry.second.toString();
        const Pattern *command = nullptr;
        // Reassigned for each pattern; after the break it holds the match of the chosen one.
        QRegularExpressionMatch match;
        for (const Pattern &pattern : commands) {
            match = pattern.expression.match(text);
            if (match.hasMatch()) {
                command = &pattern;
                break;
            }
        }
        if (!command) {
            if (strict)
                throw HN::Exception(processContext(),
                                    QStringLiteral("Error: Unknown or malformed loss transform '%0'").arg(text));
            continue;
        }

        // A group that took part in no match gives an empty string.
        auto operand = [&match](int group) { return match.captured(group).trimmed(); };
        // Only the filter commands use this; for the others group 1 is a column or name, and keep
        // is ignored.
        const bool keep = operand(1) != QLatin1String("dump");
        switch (command->command) {
        case Command::ColumnClear:
            run.columnClear(operand(1));
            break;
        case Command::ColumnSwap:
            run.columnSwap(operand(1), operand(2));
            break;
        case Command::ColumnLoad:
            run.columnLoad(operand(1), operand(2));
            break;
        case Command::ColumnSet:
            run.columnSet(operand(1), operand(2));
            break;
        case Command::List:
            run.list(operand(1), operand(2));
            break;
        case Command::Lookup:
            run.lookup(operand(1), operand(2), operand(3), operand(4));
            break;
        case Command::Loader:
            run.loader(operand(1), operand(2), operand(3), operand(4));
            break;
        case Command::FilterList:
            // Groups 2 and 3 are the keep and dump alternatives inside group 1, so the source is
            // group 4 and the list group 5.
            run.filterList(keep, operand(4), operand(5));
            break;
        case Command::FilterCompare:
            // Group 5 holds the whole comparator and groups 6 to 11 its alternatives, so the value
            // is group 12.
            run.filterCompare(keep, operand(4), operand(5), operand(12));
            break;
        }
    }
}

} // namespace ZR
