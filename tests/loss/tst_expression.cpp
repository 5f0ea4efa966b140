/*
 * Checks the expression engine: names and functions are registered in a SymbolTable,
 * Parser::compile turns text into an Expression bound to that table's symbols, and value()
 * evaluates it. Variables are bound to caller-owned doubles, so later writes to them are seen, and
 * assignments in the text write back to them. Name lookup ignores case, and a clash between names
 * in different case is refused. The tests also cover arity checks, failed compiles, moving and
 * outliving the table, function exceptions, the per-loop iteration limit and cancellation through
 * HN::Cancel.
 */
#include "framework/core/hnexception.h"
#include "framework/threads/hncancel.h"
#include "loss/expression.h"

#include <QtTest>

#include <cmath>
#include <thread>
#include <map>
#include <unordered_map>

using ZR::Expression;

namespace {

// Counts its calls so that a test can show that calls with constant arguments are made at each
// evaluation rather than folded at compile time.
class Sum2 : public Expression::Function
{
public:
    Sum2() : Function(2) {}
    double call(const double *arguments) override
    {
        ++calls;
        return arguments[0] + arguments[1];
    }
    int calls = 0;
};

class Thrower : public Expression::Function
{
public:
    Thrower() : Function(1) {}
    double call(const double *arguments) override
    {
        // arguments[0] of 2.5 formats as "Error: 2.5", which the test compares exactly.
        throw HN::Exception(QStringLiteral("Thrower"), QStringLiteral("Error: %0").arg(arguments[0]));
    }
};

// Weights argument i by i + 1, so an argument passed in the wrong position changes the sum. With
// three arguments 2, 3, 4 the sum is 2·1 + 3·2 + 4·3 = 20.
class Wide : public Expression::Function
{
public:
    explicit Wide(int count) : Function(count) {}
    double call(const double *arguments) override
    {
        double sum = 0;
        for (int i = 0; i < parameterCount(); ++i)
            sum += arguments[i] * (i + 1);
        return sum;
    }
};

} // namespace

class TestExpression : public QObject
{
    Q_OBJECT

private slots:
    void boundVariablesAndConstants();
    void compileErrors_data();
    void compileErrors();
    void caseInsensitiveRegistrationOrder();
    void functions();
    void functionExceptionPassesThrough();
    void standardConstantsStopAtFirstRefused();
    void expressionOutlivesTable();
    void loopLimit_data();
    void loopLimit();
    void cancelledComputationStops();
};

void TestExpression::boundVariablesAndConstants()
{
    double x = 2;
    Expression::SymbolTable table;
    QVERIFY(table.addVariable(QStringLiteral("x"), x));
    QVERIFY(table.addConstant(QStringLiteral("Limit"), 10));
    QVERIFY(table.addStandardConstants());

    Expression::Parser parser;
    Expression e;
    QVERIFY(!e.isCompiled());
    // "limit" finds "Limit" because lookup ignores case. min(2·3, 10) gives 6; after x becomes 5,
    // min(15, 10) gives 10, because x is read at each evaluation.
    QVERIFY(parser.compile(QStringLiteral("min(x * 3, limit) + 0 * pi"), table, e));
    QCOMPARE(e.value(), 6.0);
    x = 5;
    QCOMPARE(e.value(), 10.0);

    // Assignment inside an expression writes the bound double.
    Expression assign;
    // x is 5 here: the assignment makes it 6 and the result is 12. The trailing // text is
    // accepted as a comment.
    QVERIFY(parser.compile(QStringLiteral("x := x + 1; x * 2 // comment"), table, assign));
    QCOMPARE(assign.value(), 12.0);
    QCOMPARE(x, 6.0);

    // Refused: an existing name in another case, a reserved word, a bad symbol.
    double y = 0;
    QVERIFY(!table.addVariable(QStringLiteral("X"), y));
    QVERIFY(!table.addConstant(QStringLiteral("while"), 1));
    QVERIFY(!table.addConstant(QStringLiteral("a[b"), 1));
    QVERIFY(table.hasSymbol(QStringLiteral("LIMIT")));

    // The moved-from expression is left uncompiled, and the moved one keeps its binding to x:
    // min(1·3, 10) = 3.
    Expression moved(std::move(e));
    QVERIFY(moved.isCompiled());
    QVERIFY(!e.isCompiled());
    x = 1;
    QCOMPARE(moved.value(), 3.0);
}

void TestExpression::compileErrors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("diagnostic");
    QTest::newRow("unknown symbol") << QStringLiteral("x + y") << QStringLiteral("y");
    QTest::newRow("syntax") << QStringLiteral("x +* (") << QString();
    // An empty diagnostic is contained in any string, so these rows only require that some error
    // text is present.
    QTest::newRow("empty") << QString() << QString();
}

void TestExpression::compileErrors()
{
    QFETCH(QString, text);
    QFETCH(QString, diagnostic);
    double x = 1;
    Expression::SymbolTable table;
    table.addVariable(QStringLiteral("x"), x);
    Expression::Parser parser;
    Expression e;
    QVERIFY(parser.compile(QStringLiteral("x"), table, e));
    // A failed compile into an expression that was already compiled leaves it uncompiled rather
    // than keeping its old program.
    QVERIFY(!parser.compile(text, table, e));
    QVERIFY(!e.isCompiled());
    QVERIFY(!parser.error().isEmpty());
    QVERIFY2(parser.error().contains(diagnostic), qPrintable(parser.error()));

    // The parser stays usable, and its error clears.
    QVERIFY(parser.compile(QStringLiteral("x"), table, e));
    QVERIFY(parser.error().isEmpty());
}

void TestExpression::caseInsensitiveRegistrationOrder()
{
    // Whatever the container's order, the name first in name order is bound.
    for (int round = 0; round < 20; ++round) {
        std::unordered_map<QString, double> variables;
        for (int i = 0; i < round; ++i)
            variables[QStringLiteral("v%1").arg(i)] = i;
        variables[QStringLiteral("limit")] = 1;
        variables[QStringLiteral("Limit")] = 2;
        variables[QStringLiteral("LIMIT")] = 3;
        Expression::SymbolTable table;
        table.addVariables(variables);
        Expression::Parser parser;
        Expression e;
        QVERIFY(parser.compile(QStringLiteral("limit"), table, e));
        QCOMPARE(e.value(), 3.0);
    }

    std::map<QString, double> constants{{QStringLiteral("cap"), 1}, {QStringLiteral("Cap"), 2}};
    Expression::SymbolTable table;
    table.addConstants(constants);
    Expression::Parser parser;
    Expression e;
    // "Cap" sorts before "cap", so its value 2 is the one bound.
    QVERIFY(parser.compile(QStringLiteral("CAP"), table, e));
    QCOMPARE(e.value(), 2.0);
}

void TestExpression::functions()
{
    Sum2 sum;
    double x = 1;
    Expression::SymbolTable table;
    table.addVariable(QStringLiteral("x"), x);
    QVERIFY(table.addFunction(QStringLiteral("sum2"), sum));
    // A function name is refused when it clashes with an existing name in another case, just as
    // variable names are.
    QVERIFY(!table.addFunction(QStringLiteral("Sum2"), sum));

    Expression::Parser parser;
    Expression e;
    // Constant arguments: still called at every evaluation, never folded.
    QVERIFY(parser.compile(QStringLiteral("sum2(1, 2)"), table, e));
    QCOMPARE(sum.calls, 0);
    QCOMPARE(e.value(), 3.0);
    QCOMPARE(e.value(), 3.0);
    QCOMPARE(sum.calls, 2);

    // Arity is checked at compile time against the function's parameter count.
    QVERIFY(!parser.compile(QStringLiteral("sum2(1)"), table, e));
    QVERIFY(!parser.compile(QStringLiteral("sum2(1, 2, 3)"), table, e));

    Wide zero(0), nine(Expression::Function::MaxParameters + 1);
    // Zero parameters and MaxParameters + 1 are both refused; the loop below checks that every
    // count in between compiles and evaluates with its arguments in order.
    QVERIFY(!table.addFunction(QStringLiteral("zero"), zero));
    QVERIFY(!table.addFunction(QStringLiteral("nine"), nine));
    for (int count = 1; count <= Expression::Function::MaxParameters; ++count) {
        Wide wide(count);
        Expression::SymbolTable t;
        QVERIFY(t.addFunction(QStringLiteral("f"), wide));
        QStringList arguments;
        double expected = 0;
        for (int i = 0; i < count; ++i) {
            arguments << QString::number(i + 2);
            expected += (i + 2) * (i + 1);
        }
        Expression w;
        QVERIFY(parser.compile(QStringLiteral("f(%1)").arg(arguments.join(QLatin1Char(','))), t, w));
        QCOMPARE(w.value(), expected);
    }
}

void TestExpression::functionExceptionPassesThrough()
{
    Thrower thrower;
    Expression::SymbolTable table;
    table.addFunction(QStringLiteral("boom"), thrower);
    Expression::Parser parser;
    Expression e;
    QVERIFY(parser.compile(QStringLiteral("1 + boom(2.5)"), table, e));
    try {
        e.value();
        QFAIL("no exception");
    } catch (const HN::Exception &ex) {
        QCOMPARE(ex.message(), QStringLiteral("Error: 2.5"));
    }
}

void TestExpression::standardConstantsStopAtFirstRefused()
{
    Expression::SymbolTable table;
    QVERIFY(table.addConstant(QStringLiteral("EPSILON"), 7));
    // Registration stops at the first refused standard name: EPSILON blocks the standard epsilon,
    // so pi (added before it) is present and inf (after it) is not.
    QVERIFY(!table.addStandardConstants());
    QVERIFY(table.hasSymbol(QStringLiteral("pi")));
    QVERIFY(!table.hasSymbol(QStringLiteral("inf")));

    Expression::SymbolTable all;
    QVERIFY(all.addStandardConstants());
    Expression::Parser parser;
    Expression e;
    QVERIFY(parser.compile(QStringLiteral("inf"), all, e));
    QVERIFY(std::isinf(e.value()));
}

// sum and x are declared before e and so outlive it, as the bound references require.
void TestExpression::expressionOutlivesTable()
{
    Sum2 sum;
    double x = 4;
    Expression e;
    {
        Expression::SymbolTable table;
        table.addVariable(QStringLiteral("x"), x);
        table.addFunction(QStringLiteral("sum2"), sum);
        Expression::Parser parser;
        QVERIFY(parser.compile(QStringLiteral("sum2(x, 1)"), table, e));
        // Clearing and then destroying the table does not detach the compiled expression; with x =
        // 6 it still evaluates sum2(6, 1) = 7.
        table.clear();
        QVERIFY(!table.hasSymbol(QStringLiteral("x")));
        QCOMPARE(e.value(), 5.0);
    }
    x = 6;
    QCOMPARE(e.value(), 7.0);
}

namespace {
// x only grows, so this loop can end only through the iteration limit or cancellation.
const QString NeverEnds = QStringLiteral("var x := 0; while (x >= 0) { x += 1 }; x");

// Returns the exception message, or an empty string when evaluation finishes normally.
QString errorOf(const Expression &e)
{
    try {
        e.value();
    } catch (const HN::Exception &ex) {
        return ex.message();
    }
    return QString();
}
} // namespace

void TestExpression::loopLimit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    const QString limit = QStringLiteral("Error: a module loop ran more than 10000000 iterations");
    QTest::newRow("never ends") << NeverEnds << limit;
    QTest::newRow("for, never ends") << QStringLiteral("for (var i := 0; i >= 0; i += 1) { }; 1") << limit;
    // The nested row runs 4000 · 4000 = 16 000 000 inner iterations in total, above the limit, yet
    // each single loop run stays at 4000.
    QTest::newRow("repeat, never ends") << QStringLiteral("var x := 0; repeat x += 1 until (x < 0); x") << limit;
    // The limit holds per run of a loop, not for all its runs together.
    QTest::newRow("nested, each run within")
        << QStringLiteral("var n := 0; for (var i := 0; i < 4000; i += 1) { for (var j := 0; j < 4000; j += 1) "
                          "{ n += 1 } }; n")
        << QString();
}

void TestExpression::loopLimit()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    Expression::SymbolTable table;
    Expression::Parser parser;
    Expression e;
    QVERIFY2(parser.compile(text, table, e), qPrintable(parser.error()));
    QCOMPARE(errorOf(e), error);
}

void TestExpression::cancelledComputationStops()
{
    Expression::SymbolTable table;
    Expression::Parser parser;
    Expression e;
    QVERIFY(parser.compile(NeverEnds, table, e));
    HN::Cancel cancel;
    QString error;
    // The computation may start before or after request(); in both cases it must stop with the
    // cancellation error.
    std::thread computation([&] {
        HN::Cancel::Scope scope(cancel);
        error = errorOf(e);
    });
    cancel.request();
    // join() comes before error is read, since the thread writes it through the by-reference
    // capture.
    computation.join();
    QCOMPARE(error, QStringLiteral("Error: computation cancelled"));

    // Outside the scope the expression runs again; inside, it does not start.
    Expression one;
    QVERIFY(parser.compile(QStringLiteral("1 + 2"), table, one));
    QCOMPARE(one.value(), 3.0);
    // The request made above stays in effect, so entering a scope on the same Cancel makes even a
    // trivial expression fail at once.
    HN::Cancel::Scope scope(cancel);
    QCOMPARE(errorOf(one), QStringLiteral("Error: computation cancelled"));
}

QTEST_GUILESS_MAIN(TestExpression)
#include "tst_expression.moc"
