/*
 * Compiles a module's properties and statements into expressions that share one set of variables,
 * and exposes the row fields as pointers into those variables. Calls run in order: begin clears
 * all state and seeds the constants and variables, the module then declares, makes variables and
 * adds statements, and finish registers the symbols, compiles each statement and binds the row
 * pointers. section and rowValues then read the results.
 */
#include "loss/modulecompiler.h"

#include "framework/core/hnexception.h"

namespace ZR {

class ModuleCompiler::I
{
public:
    QString context;
    Expression::SymbolTable symbolTable;
    std::unordered_map<QString, double> constants;
    // Node-based, so the doubles keep their addresses as it grows.
    std::unordered_map<QString, double> variables;
    std::vector<std::vector<Statement>> sections;
    RowVariables row;
};

const ModuleCompiler::RowNames &ModuleCompiler::rowNames()
{
    // Built once on first call; names.meta[c] and names.loss[c] name column c because the column
    // maps give each name its number.
    static const RowNames names = [] {
        RowNames n;
        n.header = {QStringLiteral("Iteration"), QStringLiteral("Date"), QStringLiteral("ModelId"),
                    QStringLiteral("EventId")};
        for (const auto &[name, column] : LossFile::metaColumnMap())
            n.meta[column] = name;
        for (const auto &[name, column] : LossFile::lossColumnMap())
            n.loss[column] = name;
        n.all.insert(n.header.begin(), n.header.end());
        n.all.insert(n.meta.begin(), n.meta.end());
        n.all.insert(n.loss.begin(), n.loss.end());
        return n;
    }();
    return names;
}

ModuleCompiler::ModuleCompiler(const QString &context, int sectionCount)
    : d(std::make_unique<I>())
{
    d->context = context;
    d->sections.resize(sectionCount);
}

ModuleCompiler::~ModuleCompiler() = default;

void ModuleCompiler::begin(const std::map<QString, QVariant> &properties, const std::unordered_set<QString> &reserved)
{
    for (auto &section : d->sections)
        section.clear();
    d->constants.clear();
    d->symbolTable.clear();
    d->variables.clear();
    // The old row pointers point into the variables just cleared; finish binds them again.
    d->row = RowVariables();

    for (const auto &[name, value] : properties) {
        if (reserved.count(name))
            throw HN::Exception(d->context,
                                QStringLiteral("Error: Reserved token '%0' also used as Property in module").arg(name));
        d->constants[name] = value.toDouble();
    }
    for (const QString &name : reserved)
        d->variables[name] = 0.0;
}

void ModuleCompiler::declare(const QString &name) const
{
    // Reserved names become variables, not constants, so declaring one throws here as well.
    if (!isConstant(name))
        throw HN::Exception(d->context, QStringLiteral("Error: Missing constant '%0' in module").arg(name));
}

bool ModuleCompiler::isConstant(const QString &name) const
{
    return d->constants.count(name) > 0;
}

double &ModuleCompiler::variable(const QString &name)
{
    // try_emplace leaves an existing entry alone, so a repeated name keeps its value and address.
    return d->variables.try_emplace(name, 0.0).first->second;
}

void ModuleCompiler::add(int section, const QString &text, const QString &name, double *target)
{
    // section must be below the constructor's sectionCount; finish fills the empty Expression.
    d->sections[section].push_back({text, name, Expression(), target});
}

void ModuleCompiler::finish(const std::function<QString(const QString &error, const QString &text)> &fault)
{
    // All symbols go in before any compile, because parsing resolves names against the table.
    d->symbolTable.addConstants(d->constants);
    d->symbolTable.addVariables(d->variables);
    d->symbolTable.addStandardConstants();

    Expression::Parser parser;
    for (auto &section : d->sections) {
        for (Statement &statement : section) {
            // The first failure throws and leaves later statements uncompiled.
            if (!parser.compile(statement.text, d->symbolTable, statement.expression))
                throw HN::Exception(d->context, fault(parser.error(), statement.text));
        }
    }

    const RowNames &names = rowNames();
    // Every row name must be a variable by now, through begin's reserved set or through variable,
    // or at throws std::out_of_range.
    d->row.iteration = &d->variables.at(names.header[0]);
    d->row.date = &d->variables.at(names.header[1]);
    d->row.modelId = &d->variables.at(names.header[2]);
    d->row.eventId = &d->variables.at(names.header[3]);
    for (int c = 0; c < LossFile::MetaColumnCount; ++c)
        d->row.meta[c] = &d->variables.at(names.meta[c]);
    for (int c = 0; c < LossFile::LossColumnCount; ++c)
        d->row.loss[c] = &d->variables.at(names.loss[c]);
}

Expression::SymbolTable &ModuleCompiler::symbolTable()
{
    return d->symbolTable;
}

std::unordered_map<QString, double> &ModuleCompiler::variables()
{
    return d->variables;
}

const std::vector<ModuleCompiler::Statement> &ModuleCompiler::section(int section) const
{
    return d->sections[section];
}

const ModuleCompiler::RowVariables &ModuleCompiler::row() const
{
    return d->row;
}

LossFile::Row ModuleCompiler::rowValues(qint32 (*toInt32)(double)) const
{
    LossFile::Row row;
    row.header.date = toInt32(*d->row.date);
    row.header.modelId = toInt32(*d->row.modelId);
    row.header.eventId = toInt32(*d->row.eventId);
    for (int c = 0; c < LossFile::MetaColumnCount; ++c)
        row.meta[c] = toInt32(*d->row.meta[c]);
    for (int c = 0; c < LossFile::LossColumnCount; ++c)
        row.loss[c] = HNDecimal(*d->row.loss[c]);
    return row;
}

} // namespace ZR
