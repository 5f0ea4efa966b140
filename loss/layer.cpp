/*
 * Compiles a layer module through ModuleCompiler and applies it to a LossFile. process runs the
 * Global statements once, and an insert statement appends rows at its place among them. It then
 * batches the rows of each iteration into occurrences, meaning rows that share a header, and sums
 * their losses. For each iteration it resets the non-kept variables and evaluates Iteration once.
 * It evaluates Occurrence once per occurrence, with the "Occ" variables holding the summed losses.
 * It evaluates Allocation once per row and writes changed meta and loss values back to the file.
 * compile must succeed before process does anything.
 */
#include "loss/layer.h"

#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"
#include "loss/lossfile.h"
#include "loss/modulecompiler.h"
#include "loss/modulereader.h"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZR {

namespace {

// The values follow the order of headLines(), which is how line.section is compared with them.
enum Section { PropertiesSection = 0, GlobalSection, IterationSection, OccurrenceSection, AllocationSection };
constexpr int SectionCount = 5;

const QString &compileContext()
{
    static const QString context = QStringLiteral("Layer::I::compile()");
    return context;
}

const QStringList &headLines()
{
    static const QStringList heads = {QStringLiteral("Properties:"), QStringLiteral("Global:"),
                                      QStringLiteral("Iteration:"), QStringLiteral("Occurrence:"),
                                      QStringLiteral("Allocation:")};
    return heads;
}

const QString &insertName()
{
    static const QString name = QStringLiteral("insert");
    return name;
}

const QString &occPrefix()
{
    static const QString prefix = QStringLiteral("Occ");
    return prefix;
}

// The reserved names beyond the row fields' own: the "Occ" names, columns
// indexed by column number.
struct ReservedNames
{
    std::array<QString, LossFile::MetaColumnCount> occMeta;
    std::array<QString, LossFile::LossColumnCount> occLoss;
    std::unordered_set<QString> plainColumns; // the 21 column names
    std::unordered_set<QString> occColumns;   // the 21 "Occ" names
    std::unordered_set<QString> all;          // all 46

    // all starts from the compiler's own reserved row names and adds every "Occ" name made by
    // prefixing a column name.
    ReservedNames()
    {
        const ModuleCompiler::RowNames &row = ModuleCompiler::rowNames();
        for (int c = 0; c < LossFile::MetaColumnCount; ++c) {
            occMeta[c] = occPrefix() + row.meta[c];
            plainColumns.insert(row.meta[c]);
            occColumns.insert(occMeta[c]);
        }
        for (int c = 0; c < LossFile::LossColumnCount; ++c) {
            occLoss[c] = occPrefix() + row.loss[c];
            plainColumns.insert(row.loss[c]);
            occColumns.insert(occLoss[c]);
        }
        all = row.all;
        all.insert(occColumns.begin(), occColumns.end());
    }
};

const ReservedNames &reserved()
{
    // Built on first use and then shared by every layer.
    static const ReservedNames names;
    return names;
}

// Rounded half away from zero. A value that is not a number, or lies outside
// the 32-bit range after rounding, becomes 0 as a money value does outside
// its range; converting it directly would be undefined.
qint32 toInt32(double value)
{
    const double rounded = std::round(value);
    // The negated range test also sends NaN to 0, because both comparisons are false for it. For
    // example, 2.5 gives 3, -2.5 gives -3 and 3e9 gives 0.
    if (!(rounded >= static_cast<double>(std::numeric_limits<qint32>::min())
          && rounded <= static_cast<double>(std::numeric_limits<qint32>::max())))
        return 0;
    return static_cast<qint32>(rounded);
}

bool sameHeader(const LossFile::Header &a, const LossFile::Header &b)
{
    return a.iteration == b.iteration && a.date == b.date && a.modelId == b.modelId && a.eventId == b.eventId;
}

struct HeaderKey
{
    LossFile::Header header;
    // Equality uses the same four fields that HeaderHash mixes, so equal keys always hash equally.
    bool operator==(const HeaderKey &other) const { return sameHeader(header, other.header); }
};

struct HeaderHash
{
    size_t operator()(const HeaderKey &key) const
    {
        // Each header field is folded in as 32 bits. The final shift brings high bits down, so a
        // 32-bit size_t still depends on the whole hash.
        const auto mix = [](quint64 h, quint32 v) { return (h ^ v) * 0x100000001b3ull; };
        quint64 h = 0xcbf29ce484222325ull;
        h = mix(h, static_cast<quint32>(key.header.iteration));
        h = mix(h, static_cast<quint32>(key.header.date));
        h = mix(h, static_cast<quint32>(key.header.modelId));
        h = mix(h, static_cast<quint32>(key.header.eventId));
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

} // namespace

class Layer::I
{
public:
    // Filled by setProperty and handed to module.begin, so a change takes effect only at the next
    // compile.
    std::map<QString, QVariant> properties;
    ModuleCompiler module{compileContext(), SectionCount};

    // The "Occ" variables, by column number, bound once per compile.
    std::array<double *, LossFile::MetaColumnCount> occMeta{};
    std::array<double *, LossFile::LossColumnCount> occLoss{};
    // Cleared at the start of compile, so a compile that throws leaves process doing nothing.
    bool compiled = false;

    // One occurrence of the iteration being processed: its key, meta values
    // and loss sums.
    struct Occurrence
    {
        LossFile::Row row;
    };
    // index is the row's position in the file, used for setMeta and setLoss. occurrence indexes
    // the occurrences vector. row is the copy read before any write of this iteration.
    struct RowRecord
    {
        size_t index;
        size_t occurrence;
        LossFile::Row row;
    };

    void compile(const QString &moduleText);
    void process(LossFile &lossFile);
    void insertRows(LossFile &lossFile);
    void evaluate(int section);
    void processIteration(LossFile &lossFile, const std::vector<double *> &resets,
                          std::vector<Occurrence> &occurrences, std::vector<RowRecord> &rows);
};

void Layer::I::compile(const QString &moduleText)
{
    HN::Logger::send(HN::Logger::SysDomain, HN::Logger::Level::Debug, [] { return QStringLiteral("Layer::I::compile()"); });

    // Cleared before any work, so an exception part way through never leaves a half-built module
    // marked as usable.
    compiled = false;
    const ReservedNames &names = reserved();
    module.begin(properties, names.all);

    // Reserved names that sections other than Global may not yet assign.
    std::unordered_set<QString> held = names.all;

    ModuleReader reader(moduleText, headLines(), compileContext());
    ModuleReader::Line line;
    while (reader.next(line)) {
        switch (line.kind) {
        case ModuleReader::Kind::Head:
            if (line.section == OccurrenceSection) {
                for (const QString &name : names.occColumns)
                    held.erase(name);
            } else if (line.section == AllocationSection) {
                for (const QString &name : names.plainColumns)
                    held.erase(name);
            }
            break;
        case ModuleReader::Kind::Property:
            module.declare(line.name);
            break;
        case ModuleReader::Kind::Insert:
            if (line.section != GlobalSection)
                throw HN::Exception(compileContext(),
                                    QStringLiteral("Error: You can only insert rows in global section"));
            // The null target marks this statement for process, which calls insertRows in its
            // place; the expression "0" is never evaluated.
            module.add(GlobalSection, QStringLiteral("0"), insertName(), nullptr);
            break;
        case ModuleReader::Kind::Assignment: {
            if (line.section != GlobalSection && held.count(line.name))
                throw HN::Exception(compileContext(),
                                    QStringLiteral("Error: Attempt to assign value to reserved variable '%0'").arg(line.name));
            // Constant properties cannot be assigned in any section, Global included.
            if (module.isConstant(line.name))
                throw HN::Exception(compileContext(),
                                    QStringLiteral("Error: Attempt to assign value to constant property'%0'").arg(line.name));
            double &target = module.variable(line.name);
            // In Global a statement named "insert" is the insert statement.
            const bool insert = line.section == GlobalSection && line.name == insertName();
            // A Global statement named "insert" also gets a null target, so it behaves exactly
            // like an insert line.
            module.add(line.section, line.expression, line.name, insert ? nullptr : &target);
            break;
        }
        }
    }

    module.finish([](const QString &error, const QString &text) {
        return QStringLiteral("Error: %0 '%1'").arg(error, text);
    });

    // at() throws if some "Occ" name has no variable, and compiled then stays false.
    std::unordered_map<QString, double> &variables = module.variables();
    for (int c = 0; c < LossFile::MetaColumnCount; ++c)
        occMeta[c] = &variables.at(names.occMeta[c]);
    for (int c = 0; c < LossFile::LossColumnCount; ++c)
        occLoss[c] = &variables.at(names.occLoss[c]);
    compiled = true;
}

void Layer::I::evaluate(int section)
{
    // Statements run in module order, each writing its target before the next one reads it.
    // Targets are never null here, because only Global holds targetless statements and evaluate is
    // never called for Global.
    for (const ModuleCompiler::Statement &statement : module.section(section))
        *statement.target = statement.expression.value();
}

void Layer::I::process(LossFile &lossFile)
{
    HN::Logger::send(HN::Logger::SysDomain, HN::Logger::Level::Info, [] { return QStringLiteral("Layer::I::process()"); });
    // An uncompiled layer leaves the file untouched and does not call clean either.
    if (!compiled)
        return;

    const ReservedNames &names = reserved();
    std::unordered_set<QString> kept;
    // Global runs once per process, not per iteration. An insert statement appends rows between
    // the assignments before and after it.
    for (const ModuleCompiler::Statement &statement : module.section(GlobalSection)) {
        if (!statement.target) {
            insertRows(lossFile);
            continue;
        }
        *statement.target = statement.expression.value();
        kept.insert(statement.name);
    }
    // Header names 1 to 3 and all plain column names lose kept status even when Global assigned
    // them, so they are zeroed at each iteration like any unassigned variable.
    for (int h = 1; h < 4; ++h)
        kept.erase(ModuleCompiler::rowNames().header[h]);
    for (const QString &name : names.plainColumns)
        kept.erase(name);

    // Reset at the start of every iteration; gathered in name order so that
    // nothing depends on the map's order.
    std::vector<std::pair<QString, double *>> resetByName;
    for (auto &[name, value] : module.variables()) {
        if (!kept.count(name))
            resetByName.emplace_back(name, &value);
    }
    // Names are unique keys of the map, so the pair ordering is effectively by name.
    std::sort(resetByName.begin(), resetByName.end());
    std::vector<double *> resets;
    resets.reserve(resetByName.size());
    for (const auto &entry : resetByName)
        resets.push_back(entry.second);

    // In a sorted file the rows of an occurrence are consecutive, so a change
    // of header starts a new one; otherwise earlier occurrences of the
    // iteration are looked up. Either way occurrences are visited in the
    // order of their first row, whatever the hash table's layout.
    const bool consecutive = lossFile.isSorted();
    std::unordered_map<HeaderKey, size_t, HeaderHash> lookup;
    std::vector<Occurrence> occurrences;
    std::vector<RowRecord> rows;

    const size_t rowCount = lossFile.rowCount();
    for (size_t i = 0; i < rowCount; ++i) {
        // The record is placed first and the row is read straight into it, avoiding a copy of the
        // row.
        rows.push_back(RowRecord{i, 0, {}});
        RowRecord &record = rows.back();
        lossFile.row(i, record.row);
        const LossFile::Header &header = record.row.header;

        size_t occurrence;
        bool added = false;
        // A row with the same header as the latest occurrence joins it without a lookup. In sorted
        // mode this is the only way to join. Unsorted example with headers A, B, A: rows 1 and 2
        // create occurrences 0 and 1, and row 3 finds A at 0 and adds its losses there.
        if (!occurrences.empty() && sameHeader(occurrences.back().row.header, header)) {
            occurrence = occurrences.size() - 1;
        } else if (consecutive) {
            occurrence = occurrences.size();
            added = true;
        } else {
            const auto found = lookup.try_emplace(HeaderKey{header}, occurrences.size());
            occurrence = found.first->second;
            added = found.second;
        }
        record.occurrence = occurrence;
        if (added) {
            // The first row supplies the key and the starting loss sums. Its meta values do not
            // survive, because processIteration overwrites them from the zeroed "Occ" meta
            // variables.
            occurrences.push_back(Occurrence{record.row});
        } else {
            LossFile::Row &sums = occurrences[occurrence].row;
            for (int c = 0; c < LossFile::LossColumnCount; ++c)
                sums.loss[c] += record.row.loss[c];
        }

        // An iteration is a run of adjacent rows with one iteration number. The batch closes at
        // the run's last row; the next row's header is read before any write to this batch.
        const bool last = i + 1 == rowCount || lossFile.header(i + 1).iteration != header.iteration;
        if (last) {
            processIteration(lossFile, resets, occurrences, rows);
            occurrences.clear();
            rows.clear();
            lookup.clear();
        }
    }

    // Runs once after all iterations have written their values.
    lossFile.clean();
}

void Layer::I::processIteration(LossFile &lossFile, const std::vector<double *> &resets,
                                std::vector<Occurrence> &occurrences, std::vector<RowRecord> &rows)
{
    // Zeroing first keeps values from the previous iteration out of this one, except for the kept
    // Global results.
    for (double *value : resets)
        *value = 0.0;

    const ModuleCompiler::RowVariables &v = module.row();
    // Iteration runs before any header or row variable is set for this iteration.
    evaluate(IterationSection);

    for (Occurrence &occurrence : occurrences) {
        LossFile::Row &entry = occurrence.row;
        *v.iteration = entry.header.iteration;
        *v.date = entry.header.date;
        *v.modelId = entry.header.modelId;
        *v.eventId = entry.header.eventId;
        // "Occ" meta starts at 0 for every occurrence, so the Occurrence section alone decides
        // these values.
        for (int c = 0; c < LossFile::MetaColumnCount; ++c)
            *occMeta[c] = 0.0;
        // The "Occ" losses hold the occurrence's sums. For example, rows with 10.00 and 5.50 in
        // one column give 15.5.
        for (int c = 0; c < LossFile::LossColumnCount; ++c)
            *occLoss[c] = entry.loss[c].toDouble();
        evaluate(OccurrenceSection);
        // The results are stored in the occurrence entry for the allocation pass; they are never
        // written to the file.
        for (int c = 0; c < LossFile::MetaColumnCount; ++c)
            entry.meta[c] = toInt32(*occMeta[c]);
        for (int c = 0; c < LossFile::LossColumnCount; ++c)
            entry.loss[c] = HNDecimal(*occLoss[c]);
    }

    const LossFile::Header *previous = nullptr;
    for (const RowRecord &record : rows) {
        const LossFile::Row &row = record.row;
        // "Occ" values are reloaded only when the header differs from the previous row's. An
        // Allocation statement that assigns an "Occ" variable therefore carries into the next row
        // of the same occurrence.
        if (!previous || !sameHeader(*previous, row.header)) {
            const LossFile::Row &entry = occurrences[record.occurrence].row;
            *v.iteration = row.header.iteration;
            *v.date = row.header.date;
            *v.modelId = row.header.modelId;
            *v.eventId = row.header.eventId;
            for (int c = 0; c < LossFile::MetaColumnCount; ++c)
                *occMeta[c] = entry.meta[c];
            for (int c = 0; c < LossFile::LossColumnCount; ++c)
                *occLoss[c] = entry.loss[c].toDouble();
        }
        previous = &row.header;
        // The row variables come from the copy taken before this iteration's writes, not from the
        // file.
        for (int c = 0; c < LossFile::MetaColumnCount; ++c)
            *v.meta[c] = row.meta[c];
        for (int c = 0; c < LossFile::LossColumnCount; ++c)
            *v.loss[c] = row.loss[c].toDouble();

        evaluate(AllocationSection);

        // Writing back a value equal to the row's own would change nothing
        // but the sorted flag, which the final clean restores, so it is left
        // out. A loss variable still holding the double it was given keeps
        // its exact amount: beyond 2^53 hundredths the way back through a
        // double would alter it.
        for (int c = 0; c < LossFile::MetaColumnCount; ++c) {
            const qint32 value = toInt32(*v.meta[c]);
            if (value != row.meta[c])
                lossFile.setMeta(static_cast<LossFile::MetaColumn>(c), record.index, value);
        }
        for (int c = 0; c < LossFile::LossColumnCount; ++c) {
            if (*v.loss[c] == row.loss[c].toDouble())
                continue;
            const HNDecimal value(*v.loss[c]);
            // A changed double that still converts to the row's own amount is skipped as well.
            if (value != row.loss[c])
                lossFile.setLoss(static_cast<LossFile::LossColumn>(c), record.index, value);
        }
    }
}

void Layer::I::insertRows(LossFile &lossFile)
{
    LossFile::Row row = module.rowValues(toInt32);
    const qint32 iterations = lossFile.iterations();
    // A 64-bit counter keeps i <= iterations from overflowing when iterations is the qint32
    // maximum. A count of zero or less appends nothing.
    for (qint64 i = 1; i <= iterations; ++i) {
        row.header.iteration = static_cast<qint32>(i);
        // Every inserted row is identical apart from its iteration number.
        lossFile.append(row);
    }
    lossFile.clean();
}

Layer::Layer()
    : d(std::make_unique<I>())
{
}

Layer::~Layer() = default;

void Layer::setProperty(const QString &name, const QVariant &value)
{
    // A second call with the same name replaces the earlier value.
    d->properties[name] = value;
}

void Layer::compile(const QString &moduleText)
{
    d->compile(moduleText);
}

// Although const, this call changes the module's variables through d as well as the file.
void Layer::process(LossFile &lossFile) const
{
    d->process(lossFile);
}

// Needs no compile and no layer. The reader runs with ReopenProperties and PropertiesOnly, and the
// set returns each name once, in sorted order.
std::set<QString> Layer::properties(const QString &moduleText)
{
    std::set<QString> names;
    ModuleReader reader(moduleText, headLines(), compileContext(),
                        ModuleReader::ReopenProperties | ModuleReader::PropertiesOnly);
    ModuleReader::Line line;
    while (reader.next(line)) {
        if (line.kind == ModuleReader::Kind::Property)
            names.insert(line.name);
    }
    return names;
}

} // namespace ZR
