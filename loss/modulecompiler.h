#pragma once

#include "loss/expression.h"
#include "loss/lossfile.h"

#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZR {

// The compile steps that layer and loss-generator modules share: property
// values become constants, the reserved names and the names a module assigns
// become variables, and each section's statements compile against them.
// Which statement a module allows where, and the texts its faults give, stay
// with the module, which feeds the statements in text order.
class ModuleCompiler
{
public:
    struct Statement
    {
        QString text;
        QString name;
        Expression expression;
        double *target = nullptr; // the variable of name; null for "insert"
    };

    // The row fields' variables, columns indexed by column number.
    struct RowVariables
    {
        double *iteration = nullptr;
        double *date = nullptr;
        double *modelId = nullptr;
        double *eventId = nullptr;
        std::array<double *, LossFile::MetaColumnCount> meta{};
        std::array<double *, LossFile::LossColumnCount> loss{};
    };

    // The names of the row fields, columns indexed by column number.
    struct RowNames
    {
        std::array<QString, 4> header;
        std::array<QString, LossFile::MetaColumnCount> meta;
        std::array<QString, LossFile::LossColumnCount> loss;
        std::unordered_set<QString> all; // the 25 names
    };
    static const RowNames &rowNames();

    // context: the context of every HN::Exception thrown.
    ModuleCompiler(const QString &context, int sectionCount);
    ~ModuleCompiler();
    ModuleCompiler(const ModuleCompiler &) = delete;
    ModuleCompiler &operator=(const ModuleCompiler &) = delete;

    // Forgets the last compile. Throws "Error: Reserved token '%0' also used as
    // Property in module" for a property named as a reserved name; every
    // reserved name, the row fields among them, becomes a variable at 0.
    void begin(const std::map<QString, QVariant> &properties, const std::unordered_set<QString> &reserved);
    // A declared property: throws "Error: Missing constant '%0' in module"
    // unless it was given a value.
    void declare(const QString &name) const;
    bool isConstant(const QString &name) const;
    // The variable of name, made at 0 when new. Variables stay in place: the
    // symbol table binds them by address.
    double &variable(const QString &name);
    void add(int section, const QString &text, const QString &name, double *target);
    // Registers the symbols and compiles every statement in section order;
    // the first that fails throws the message fault gives for the parser's
    // error and the statement's text. The row variables are bound after.
    void finish(const std::function<QString(const QString &error, const QString &text)> &fault);

    // Functions are added between begin and finish.
    Expression::SymbolTable &symbolTable();
    std::unordered_map<QString, double> &variables();
    const std::vector<Statement> &section(int section) const;
    const RowVariables &row() const;
    // The current values of date, model id, event id, meta and loss
    // variables, whole numbers by the module's own rounding; the iteration is
    // left to the caller.
    LossFile::Row rowValues(qint32 (*toInt32)(double)) const;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
