#include "loss/expression.h"

// Only packages that are never registered are left out; every feature an
// expression may use (case-insensitive symbols, comments, break/continue,
// strings, return, the enhanced optimisations) stays on.
#define exprtk_disable_rtl_io
#define exprtk_disable_rtl_io_file
#define exprtk_disable_rtl_vecops
#include "exprtk.hpp"

#include "framework/core/hnexception.h"
#include "framework/threads/hncancel.h"

#include <limits>

namespace ZR {

namespace {

using Table = exprtk::symbol_table<double>;

// Bridges our function interface to the toolkit's; one per registration.
class FunctionAdapter final : public exprtk::ifunction<double>
{
public:
    explicit FunctionAdapter(Expression::Function &function)
        : exprtk::ifunction<double>(static_cast<std::size_t>(function.parameterCount()))
        , m_function(function)
    {
    }

    using T = double;
    T operator()(const T &a) override
    {
        const double v[] = {a};
        return m_function.call(v);
    }
    T operator()(const T &a, const T &b) override
    {
        const double v[] = {a, b};
        return m_function.call(v);
    }
    T operator()(const T &a, const T &b, const T &c) override
    {
        const double v[] = {a, b, c};
        return m_function.call(v);
    }
    T operator()(const T &a, const T &b, const T &c, const T &e) override
    {
        const double v[] = {a, b, c, e};
        return m_function.call(v);
    }
    T operator()(const T &a, const T &b, const T &c, const T &e, const T &f) override
    {
        const double v[] = {a, b, c, e, f};
        return m_function.call(v);
    }
    T operator()(const T &a, const T &b, const T &c, const T &e, const T &f, const T &g) override
    {
        const double v[] = {a, b, c, e, f, g};
        return m_function.call(v);
    }
    T operator()(const T &a, const T &b, const T &c, const T &e, const T &f, const T &g,
                 const T &h) override
    {
        const double v[] = {a, b, c, e, f, g, h};
        return m_function.call(v);
    }
    T operator()(const T &a, const T &b, const T &c, const T &e, const T &f, const T &g,
                 const T &h, const T &k) override
    {
        const double v[] = {a, b, c, e, f, g, h, k};
        return m_function.call(v);
    }

private:
    Expression::Function &m_function;
};

// The toolkit's table together with the adapters it refers to. Shared with
// every expression compiled against it, so neither outlives the other.
struct TableState
{
    Table table;
    std::vector<std::unique_ptr<FunctionAdapter>> adapters;
};

std::string toStd(const QString &text)
{
    return text.toStdString();
}

[[noreturn]] void throwCancelled()
{
    throw HN::Exception(QStringLiteral("Expression::value()"), QStringLiteral("Error: computation cancelled"));
}

// Bounds every run of a loop and lets a cancelled computation leave one: a
// module that never ends would otherwise hold its thread for ever. One for
// the process: compiled loops keep a pointer to it.
class LoopCheck final : public exprtk::loop_runtime_check
{
public:
    LoopCheck()
    {
        loop_set = e_all_loops;
        max_loop_iterations = Expression::MaxLoopIterations;
    }

    bool check() override { return !HN::Cancel::requested(); }

    void handle_runtime_violation(const violation_context &) override
    {
        if (HN::Cancel::requested())
            throwCancelled();
        throw HN::Exception(QStringLiteral("Expression::value()"),
                            QStringLiteral("Error: a module loop ran more than %1 iterations")
                                .arg(Expression::MaxLoopIterations));
    }
};

LoopCheck &loopCheck()
{
    static LoopCheck check;
    return check;
}

} // namespace

// ---------------------------------------------------------------- Expression

class Expression::I
{
public:
    // Declared first so that the expression is released before its symbols.
    std::shared_ptr<TableState> symbols;
    exprtk::expression<double> expression;
    bool compiled = false;
};

Expression::Expression()
    : d(std::make_unique<I>())
{
}

Expression::~Expression() = default;

// A moved-from expression holds no state and reads as not compiled.
Expression::Expression(Expression &&other) noexcept = default;
Expression &Expression::operator=(Expression &&other) noexcept = default;

bool Expression::isCompiled() const
{
    return d && d->compiled;
}

double Expression::value() const
{
    if (!isCompiled())
        return std::numeric_limits<double>::quiet_NaN();
    if (HN::Cancel::requested())
        throwCancelled();
    return d->expression.value();
}

// ------------------------------------------------------------------ Function

Expression::Function::Function(int parameterCount)
    : m_parameterCount(parameterCount)
{
}

Expression::Function::~Function() = default;

// --------------------------------------------------------------- SymbolTable

class Expression::SymbolTable::I
{
public:
    std::shared_ptr<TableState> state = std::make_shared<TableState>();
};

Expression::SymbolTable::SymbolTable()
    : d(std::make_unique<I>())
{
}

Expression::SymbolTable::~SymbolTable() = default;

// A moved-from table may only be destroyed or assigned to.
Expression::SymbolTable::SymbolTable(SymbolTable &&other) noexcept = default;
Expression::SymbolTable &Expression::SymbolTable::operator=(SymbolTable &&other) noexcept = default;

bool Expression::SymbolTable::addConstant(const QString &name, double value)
{
    return d->state->table.add_constant(toStd(name), value);
}

bool Expression::SymbolTable::addVariable(const QString &name, double &value)
{
    return d->state->table.add_variable(toStd(name), value);
}

bool Expression::SymbolTable::addFunction(const QString &name, Function &function)
{
    if (function.parameterCount() < 1 || function.parameterCount() > Function::MaxParameters)
        return false;
    auto adapter = std::make_unique<FunctionAdapter>(function);
    if (!d->state->table.add_function(toStd(name), *adapter))
        return false;
    d->state->adapters.push_back(std::move(adapter));
    return true;
}

bool Expression::SymbolTable::addStandardConstants()
{
    return d->state->table.add_constants();
}

bool Expression::SymbolTable::hasSymbol(const QString &name) const
{
    return d->state->table.symbol_exists(toStd(name));
}

void Expression::SymbolTable::clear()
{
    d->state = std::make_shared<TableState>();
}

// -------------------------------------------------------------------- Parser

class Expression::Parser::I
{
public:
    exprtk::parser<double> parser;
    QString error;
};

Expression::Parser::Parser()
    : d(std::make_unique<I>())
{
    d->parser.register_loop_runtime_check(loopCheck());
}

Expression::Parser::~Parser() = default;

bool Expression::Parser::compile(const QString &text, const SymbolTable &table, Expression &expression)
{
    auto fresh = std::make_unique<Expression::I>();
    fresh->symbols = table.d->state;
    fresh->expression.register_symbol_table(fresh->symbols->table);
    d->error.clear();
    if (!d->parser.compile(toStd(text), fresh->expression)) {
        d->error = QString::fromStdString(d->parser.error());
        expression.d = std::make_unique<Expression::I>();
        return false;
    }
    fresh->compiled = true;
    expression.d = std::move(fresh);
    return true;
}

QString Expression::Parser::error() const
{
    return d->error;
}

} // namespace ZR
