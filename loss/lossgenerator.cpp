#include "loss/lossgenerator.h"

#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"
#include "loss/distributionfunctions.h"
#include "loss/expression.h"
#include "loss/lossfile.h"
#include "loss/modulereader.h"

#include <QRegularExpression>

#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZR {

namespace {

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
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([a-zA-z]+[0-9a-zA-Z]*)\\s*=\\s*[a-z]*_distribution\\s*\\(([^)#]*)\\).*$"));
    return pattern;
}

// The row fields, column names indexed by column number.
struct RowFields
{
    QString iteration = QStringLiteral("Iteration");
    QString date = QStringLiteral("Date");
    QString modelId = QStringLiteral("ModelId");
    QString eventId = QStringLiteral("EventId");
    std::array<QString, LossFile::MetaColumnCount> meta;
    std::array<QString, LossFile::LossColumnCount> loss;
    std::unordered_set<QString> all;

    RowFields()
    {
        for (const auto &[name, column] : LossFile::metaColumnMap())
            meta[column] = name;
        for (const auto &[name, column] : LossFile::lossColumnMap())
            loss[column] = name;
        all = {iteration, date, modelId, eventId};
        all.insert(meta.begin(), meta.end());
        all.insert(loss.begin(), loss.end());
    }
};

const RowFields &rowFields()
{
    static const RowFields fields;
    return fields;
}

// Rounded by adding 0.5 and truncating toward zero: -2.5 gives -2, -0.6
// gives 0. Stored generated files rely on this, unlike the layer's rule.
// Not a number, or outside the 32-bit range, gives 0.
qint32 toInt32(double value)
{
    const double shifted = value + 0.5;
    if (!(shifted > -2147483649.0 && shifted < 2147483648.0))
        return 0;
    return static_cast<qint32>(shifted);
}

} // namespace

struct LossGenerator::ExpressionRecord
{
    QString text;
    QString name;
    Expression expression;
    double *target = nullptr; // the variable of name; null for "insert"
};

class LossGenerator::I
{
public:
    I();

    void compile(const QString &moduleText);
    void process(LossFile &lossFile);
    void insertRow(qint32 iteration, LossFile &lossFile) const;

    std::map<QString, QVariant> properties;
    DistributionMap distributions;
    DistributionPicker picker;
    UniformFunc uniform;
    ParetoFunc pareto;
    NormalFunc normal;
    ExponentialFunc exponential;
    PoissonFunc poisson;
    BinomialFunc binomial;
    NegativeBinomialFunc negativeBinomial;
    Expression::SymbolTable symbolTable;
    std::unordered_map<QString, double> constants;
    // Bound by address into the symbol table: a node-based map keeps its
    // doubles in place as it grows.
    std::unordered_map<QString, double> variables;
    std::array<std::vector<ExpressionRecord>, SectionCount> sections;

    bool compiled = false;
    // The row fields' doubles inside variables.
    double *iteration = nullptr;
    double *date = nullptr;
    double *modelId = nullptr;
    double *eventId = nullptr;
    std::array<double *, LossFile::MetaColumnCount> meta{};
    std::array<double *, LossFile::LossColumnCount> loss{};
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
    compiled = false;
    for (auto &section : sections)
        section.clear();
    constants.clear();
    symbolTable.clear();
    variables.clear();

    symbolTable.addFunction(QStringLiteral("pick"), picker);
    symbolTable.addFunction(QStringLiteral("uniform_distribution"), uniform);
    symbolTable.addFunction(QStringLiteral("pareto_distribution"), pareto);
    symbolTable.addFunction(QStringLiteral("normal_distribution"), normal);
    symbolTable.addFunction(QStringLiteral("exponential_distribution"), exponential);
    symbolTable.addFunction(QStringLiteral("poisson_distribution"), poisson);
    symbolTable.addFunction(QStringLiteral("binomial_distribution"), binomial);
    symbolTable.addFunction(QStringLiteral("negativebinomial_distribution"), negativeBinomial);

    const RowFields &fields = rowFields();
    for (const auto &[name, value] : properties) {
        if (fields.all.count(name))
            throw HN::Exception(compileContext(),
                                QStringLiteral("Error: Reserved token '%0' also used as Property in module").arg(name));
        constants[name] = value.toDouble();
    }

    for (const QString &name : fields.all)
        variables[name] = 0.0;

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
            if (!constants.count(line.name))
                throw HN::Exception(compileContext(),
                                    QStringLiteral("Error: Missing constant '%0' in module").arg(line.name));
            break;
        case ModuleReader::Kind::Insert:
            if (line.section != IterationSection)
                throw HN::Exception(compileContext(),
                                    QStringLiteral("Error: You can only insert rows in iteration section"));
            sections[IterationSection].push_back({QStringLiteral("0"), QStringLiteral("insert"), Expression(), nullptr});
            break;
        case ModuleReader::Kind::Assignment:
            if (line.section == GlobalSection && fields.all.count(line.name))
                throw HN::Exception(
                    compileContext(),
                    QStringLiteral("Error: Attempt to assign value to reserved variable '%0'").arg(line.name));
            if (constants.count(line.name))
                throw HN::Exception(
                    compileContext(),
                    QStringLiteral("Error: Attempt to assign value to constant property '%0'").arg(line.name));
            if (line.section == IterationSection && distributionPattern().match(line.text).hasMatch())
                throw HN::Exception(
                    compileContext(),
                    QStringLiteral("Error: Attempt to initialize distribution outside of Global section"));
            double &target = variables[line.name];
            target = 0.0;
            sections[line.section].push_back({line.expression, line.name, Expression(), &target});
            break;
        }
    }

    symbolTable.addConstants(constants);
    symbolTable.addVariables(variables);
    symbolTable.addStandardConstants();

    Expression::Parser parser;
    for (auto &section : sections) {
        for (ExpressionRecord &record : section) {
            if (!parser.compile(record.text, symbolTable, record.expression))
                throw HN::Exception(compileContext(),
                                    QStringLiteral("Error: Problem compiling expression: '%0'").arg(record.text));
        }
    }

    iteration = &variables[fields.iteration];
    date = &variables[fields.date];
    modelId = &variables[fields.modelId];
    eventId = &variables[fields.eventId];
    for (int c = 0; c < LossFile::MetaColumnCount; ++c)
        meta[c] = &variables[fields.meta[c]];
    for (int c = 0; c < LossFile::LossColumnCount; ++c)
        loss[c] = &variables[fields.loss[c]];
    compiled = true;
}

void LossGenerator::I::process(LossFile &lossFile)
{
    if (HN::Logger *log = HN::Logger::instance())
        log->log(HN::Logger::SysDomain, HN::Logger::Level::Info,
                 [] { return QStringLiteral("LossGenerator::I::process()"); });

    if (!compiled)
        throw HN::Exception(QStringLiteral("LossGenerator::I::process()"),
                            QStringLiteral("Error: Module not compiled"));

    std::unordered_set<const double *> globals;
    for (const ExpressionRecord &record : sections[GlobalSection]) {
        globals.insert(record.target);
        *record.target = record.expression.value();
    }

    // Everything that Global does not assign starts each iteration at 0.
    std::vector<double *> resets;
    resets.reserve(variables.size());
    for (auto &entry : variables) {
        if (!globals.count(&entry.second))
            resets.push_back(&entry.second);
    }

    const qint32 iterations = lossFile.iterations();
    const auto &statements = sections[IterationSection];
    for (qint32 i = 1; i <= iterations; ++i) {
        for (double *value : resets)
            *value = 0.0;
        *iteration = i;
        for (const ExpressionRecord &record : statements) {
            if (record.target)
                *record.target = record.expression.value();
            else
                insertRow(i, lossFile);
        }
    }

    lossFile.clean();
}

void LossGenerator::I::insertRow(qint32 i, LossFile &lossFile) const
{
    LossFile::Row row;
    row.header.iteration = i;
    row.header.date = toInt32(*date);
    row.header.modelId = toInt32(*modelId);
    row.header.eventId = toInt32(*eventId);
    for (int c = 0; c < LossFile::MetaColumnCount; ++c)
        row.meta[c] = toInt32(*meta[c]);
    for (int c = 0; c < LossFile::LossColumnCount; ++c)
        row.loss[c] = HNDecimal(*loss[c]);
    lossFile.append(row);
}

LossGenerator::LossGenerator()
    : d(std::make_unique<I>())
{
}

LossGenerator::~LossGenerator() = default;

void LossGenerator::setProperty(const QString &name, const QVariant &value)
{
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
    ModuleReader reader(moduleText, headLines(), compileContext(), ModuleReader::PropertiesOnly);
    ModuleReader::Line line;
    while (reader.next(line)) {
        if (line.kind == ModuleReader::Kind::Property && line.text != QLatin1String("insert"))
            names.insert(line.name);
    }
    return names;
}

} // namespace ZR
