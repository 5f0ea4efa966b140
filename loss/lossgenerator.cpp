/*
 * Compiles a loss-generator module text into statements for its Global and Iteration sections, and
 * runs them to fill a loss file. Compile restarts the module compiler from the stored properties
 * and the row field names, and registers pick and the distribution functions. It then takes each
 * line from the module reader, rejecting inserts outside Iteration, assignments to reserved fields
 * in Global or to constant properties, and distribution calls in Iteration. Process evaluates the
 * Global statements once. Then, for each iteration, it zeroes every other variable, sets the
 * iteration number and runs the Iteration statements in order; an insert appends the current row.
 */
#include "loss/lossgenerator.h"

#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"
#include "loss/distributionfunctions.h"
#include "loss/lossfile.h"
#include "loss/modulecompiler.h"
#include "loss/modulereader.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZR {

namespace {

// The values match the positions of the section heads in headLines().
enum Section { PropertiesSection = 0, GlobalSection, IterationSection };
constexpr int SectionCount = 3;

const QString &compileContext()
{
    static const QString context = QStringLiteral("LossGenerator::I::compile()");
    return context;
}

const QStringList &headLines()
{
    static const QStringList heads = {QStringLiteral("Properties:"), QStringLiteral("Global:"),
                                      QStringLiteral("Iteration:")};
    return heads;
}

const QRegularExpression &distributionPattern()
{
    // Used only to reject distribution creation in the Iteration section; the argument list it
    // matches may not contain ')' or '#'.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([a-zA-z]+[0-9a-zA-Z]*)\\s*=\\s*[a-z]*_distribution\\s*\\(([^)#]*)\\).*$"));
    return pattern;
}

// Rounded by adding 0.5 and truncating toward zero: -2.5 gives -2, -0.6
// gives 0. Stored generated files rely on this, unlike the layer's rule.
// Not a number, or outside the 32-bit range, gives 0.
qint32 toInt32(double value)
{
    const double shifted = value + 0.5;
    // The negated test also sends NaN to 0, since every comparison with NaN is false. For example,
    // 2.4 shifts to 2.9 and truncates to 2, and 3e9 gives 0.
    if (!(shifted > -2147483649.0 && shifted < 2147483648.0))
        return 0;
    return static_cast<qint32>(shifted);
}

} // namespace

class LossGenerator::I
{
public:
    I();

    void compile(const QString &moduleText);
    void process(LossFile &lossFile);
    void insertRow(qint32 iteration, LossFile &lossFile) const;

    std::map<QString, QVariant> properties;
    // The picker and every distribution function are constructed on this one map.
    DistributionMap distributions;
    DistributionPicker picker;
    UniformFunc uniform;
    ParetoFunc pareto;
    NormalFunc normal;
    ExponentialFunc exponential;
    PoissonFunc poisson;
    BinomialFunc binomial;
    NegativeBinomialFunc negativeBinomial;
    // Built with three sections, matching the Section enum.
    ModuleCompiler module{compileContext(), SectionCount};
    bool compiled = false;
};

LossGenerator::I::I()
    : picker(distributions)
    , uniform(distributions)
    , pareto(distributions)
    , normal(distributions)
    , exponential(distributions)
    , poisson(distributions)
    , binomial(distributions)
    , negativeBinomial(distributions)
{
}

void LossGenerator::I::compile(const QString &moduleText)
{
    // Cleared first, so a compile that throws leaves process() refusing to run.
    compiled = false;
    // Starts again from the current properties, so setProperty calls made since the last compile
    // take effect here.
    module.begin(properties, ModuleCompiler::rowNames().all);

    Expression::SymbolTable &symbolTable = module.symbolTable();
    symbolTable.addFunction(QStringLiteral("pick"), picker);
    symbolTable.addFunction(QStringLiteral("uniform_distribution"), uniform);
    symbolTable.addFunction(QStringLiteral("pareto_distribution"), pareto);
    symbolTable.addFunction(QStringLiteral("normal_distribution"), normal);
    symbolTable.addFunction(QStringLiteral("exponential_distribution"), exponential);
    symbolTable.addFunction(QStringLiteral("poisson_distribution"), poisson);
    symbolTable.addFunction(QStringLiteral("binomial_distribution"), binomial);
    symbolTable.addFunction(QStringLiteral("negativebinomial_distribution"), negativeBinomial);

    const std::unordered_set<QString> &fields = ModuleCompiler::rowNames().all;
    ModuleReader reader(moduleText, headLines(), compileContext(), ModuleReader::NoOptions);
    ModuleReader::Line line;
    while (reader.next(line)) {
        switch (line.kind) {
        case ModuleReader::Kind::Head:
            break;
        case ModuleReader::Kind::Property:
            // The reader hands section 0's "insert" over as a name.
            if (line.text == QLatin1String("insert"))
                throw HN::Exception(compileContext(),
                                    QStringLiteral("Error: You can only insert rows in iteration section"));
            module.declare(line.name);
            break;
        case ModuleReader::Kind::Insert:
            if (line.section != IterationSection)
                throw HN::Exception(compileContext(),
                                    QStringLiteral("Error: You can only insert rows in iteration section"));
            // The statement gets a null target, which process() treats as a row insertion rather
            // than an assignment.
            module.add(IterationSection, QStringLiteral("0"), QStringLiteral("insert"), nullptr);
            break;
        case ModuleReader::Kind::Assignment:
            // Row field names may be assigned only in the Iteration section.
            if (line.section == GlobalSection && fields.count(line.name))
                throw HN::Exception(
                    compileContext(),
                    QStringLiteral("Error: Attempt to assign value to reserved variable '%0'").arg(line.name));
            if (module.isConstant(line.name))
                throw HN::Exception(
                    compileContext(),
                    QStringLiteral("Error: Attempt to assign value to constant property '%0'").arg(line.name));
            if (line.section == IterationSection && distributionPattern().match(line.text).hasMatch())
                throw HN::Exception(
                    compileContext(),
                    QStringLiteral("Error: Attempt to initialize distribution outside of Global section"));
            // The target is the module's own variable, so later statements and the inserted row
            // read this value.
            module.add(line.section, line.expression, line.name, &module.variable(line.name));
            break;
        }
    }

    // The callback builds the error text for an expression that fails to compile.
    module.finish([](const QString &, const QString &text) {
        return QStringLiteral("Error: Problem compiling expression: '%0'").arg(text);
    });
    // Reached only when every line and the finish step succeeded.
    compiled = true;
}

void LossGenerator::I::process(LossFile &lossFile)
{
    HN::Logger::send(HN::Logger::SysDomain, HN::Logger::Level::Info, [] { return QStringLiteral("LossGenerator::I::process()"); });

    if (!compiled)
        throw HN::Exception(QStringLiteral("LossGenerator::I::process()"),
                            QStringLiteral("Error: Module not compiled"));

    // Global targets are recorded so that the per-iteration reset below leaves their values in
    // place.
    std::unordered_set<const double *> globals;
    for (const ModuleCompiler::Statement &statement : module.section(GlobalSection)) {
        globals.insert(statement.target);
        *statement.target = statement.expression.value();
    }

    // Everything that Global does not assign starts each iteration at 0.
    std::vector<double *> resets;
    std::unordered_map<QString, double> &variables = module.variables();
    resets.reserve(variables.size());
    for (auto &entry : variables) {
        if (!globals.count(&entry.second))
            resets.push_back(&entry.second);
    }

    // An iteration count of 0 or less runs no iteration but still cleans the file.
    const qint32 iterations = lossFile.iterations();
    const auto &statements = module.section(IterationSection);
    for (qint32 i = 1; i <= iterations; ++i) {
        for (double *value : resets)
            *value = 0.0;
        *module.row().iteration = i;
        for (const ModuleCompiler::Statement &statement : statements) {
            // A null target marks an insert statement.
            if (statement.target)
                *statement.target = statement.expression.value();
            else
                insertRow(i, lossFile);
        }
    }

    // Reached only after every iteration; an exception in a statement leaves the file uncleaned.
    lossFile.clean();
}

void LossGenerator::I::insertRow(qint32 i, LossFile &lossFile) const
{
    LossFile::Row row = module.rowValues(toInt32);
    // The header takes the iteration from i directly rather than from the rounded row variable.
    row.header.iteration = i;
    lossFile.append(row);
}

LossGenerator::LossGenerator()
    : d(std::make_unique<I>())
{
}

LossGenerator::~LossGenerator() = default;

void LossGenerator::setProperty(const QString &name, const QVariant &value)
{
    // A later value for the same name replaces the earlier one.
    d->properties[name] = value;
}

void LossGenerator::compile(const QString &moduleText)
{
    d->compile(moduleText);
}

void LossGenerator::process(LossFile &lossFile) const
{
    d->process(lossFile);
}

std::set<QString> LossGenerator::properties(const QString &moduleText)
{
    std::set<QString> names;
    // The set both removes duplicate declarations and returns the names sorted.
    ModuleReader reader(moduleText, headLines(), compileContext(), ModuleReader::PropertiesOnly);
    ModuleReader::Line line;
    while (reader.next(line)) {
        // An "insert" line inside Properties is skipped here, whereas compile rejects it.
        if (line.kind == ModuleReader::Kind::Property && line.text != QLatin1String("insert"))
            names.insert(line.name);
    }
    return names;
}

} // namespace ZR
