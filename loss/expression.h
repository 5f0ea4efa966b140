#pragma once

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <vector>

namespace ZR {

// The one door to the expression toolkit: every user of expressions (computed
// columns, layer modules, loss-generator modules) goes through these classes,
// so the toolkit's header is compiled in a single translation unit.
//
// Symbols are case-insensitive: of two names that differ only in case, the
// first registered is bound and the second refused. The map overloads below
// register in name order so that this choice never depends on container order.
class Expression
{
public:
    class Function;
    class SymbolTable;
    class Parser;

    Expression();
    ~Expression();
    Expression(Expression &&other) noexcept;
    Expression &operator=(Expression &&other) noexcept;
    Expression(const Expression &) = delete;
    Expression &operator=(const Expression &) = delete;

    // A run of one loop that goes beyond this many iterations fails.
    static constexpr qint64 MaxLoopIterations = 10000000;

    // False until a compile succeeds, after a failed one and once moved from.
    bool isCompiled() const;
    // Evaluates with the current values of the bound variables; NaN when not
    // compiled. Exceptions thrown by user functions pass through. Throws
    // HN::Exception when a loop runs beyond MaxLoopIterations, and when the
    // current thread's computation is cancelled (HN::Cancel), also in a loop.
    double value() const;

private:
    class I;
    std::unique_ptr<I> d;
    friend class Parser;
};

// A user function with a fixed number of parameters. A call counts as having
// side effects: the parser never folds it into a constant.
class Expression::Function
{
public:
    static constexpr int MaxParameters = 8;

    // parameterCount must be 1 to MaxParameters; a function outside that
    // range is refused by SymbolTable::addFunction.
    explicit Function(int parameterCount);
    virtual ~Function();
    Function(const Function &) = delete;
    Function &operator=(const Function &) = delete;

    int parameterCount() const { return m_parameterCount; }
    // arguments holds parameterCount() values.
    virtual double call(const double *arguments) = 0;

private:
    int m_parameterCount;
};

// Symbols shared by the expressions compiled against it. Variables are bound
// by address: the doubles must outlive the table and must not move. A table
// keeps the functions registered with it by reference; they must outlive
// every expression compiled against it. Compiled expressions keep the table's
// symbols alive, so the table itself may go first.
class Expression::SymbolTable
{
public:
    SymbolTable();
    ~SymbolTable();
    // A moved-from table may only be destroyed or assigned to.
    SymbolTable(SymbolTable &&other) noexcept;
    SymbolTable &operator=(SymbolTable &&other) noexcept;
    SymbolTable(const SymbolTable &) = delete;
    SymbolTable &operator=(const SymbolTable &) = delete;

    // Each returns false, registering nothing, when the toolkit refuses the
    // name: not a valid symbol, a reserved word or built-in function, or a
    // name (in any case) already registered.
    bool addConstant(const QString &name, double value);
    bool addVariable(const QString &name, double &value);
    bool addFunction(const QString &name, Function &function);
    // pi, epsilon and inf, in that order, stopping at the first refused.
    bool addStandardConstants();

    // Register a whole std::map or std::unordered_map (QString to double) in
    // name order; refused names are left out.
    template <typename Map>
    void addConstants(const Map &constants)
    {
        for (const auto *entry : sortedEntries(constants))
            addConstant(entry->first, entry->second);
    }
    template <typename Map>
    void addVariables(Map &variables)
    {
        for (auto *entry : sortedEntries(variables))
            addVariable(entry->first, entry->second);
    }

    bool hasSymbol(const QString &name) const;
    // Starts afresh; expressions compiled earlier keep the old symbols.
    void clear();

private:
    template <typename Map>
    static auto sortedEntries(Map &map)
    {
        std::vector<decltype(&*map.begin())> entries;
        entries.reserve(map.size());
        for (auto &entry : map)
            entries.push_back(&entry);
        std::sort(entries.begin(), entries.end(),
                  [](const auto *a, const auto *b) { return a->first < b->first; });
        return entries;
    }

    class I;
    std::unique_ptr<I> d;
    friend class Parser;
};

// The toolkit's parser with its default settings. Building one is costly:
// reuse it for all expressions of a module.
class Expression::Parser
{
public:
    Parser();
    ~Parser();
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    // Compiles text against the table into expression, replacing what it
    // held. On failure returns false and error() gives the first diagnostic.
    bool compile(const QString &text, const SymbolTable &table, Expression &expression);
    QString error() const;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
