/*
 * Tests Layer, which compiles a module text of Properties, Global, Iteration, Occurrence and
 * Allocation sections and then rewrites a LossFile in place. The helpers build rows, apply
 * properties before compile, run process and read columns back in hundredths. One group checks
 * compile-time rules: reserved names per section, section order, property declarations and line
 * syntax. The rest trace what process does to rows: which variables persist across iterations, how
 * inserted rows and occurrence totals form, how values are rounded into columns, and that the
 * output is sorted and repeatable.
 */
#include "framework/core/hnexception.h"
#include "loss/layer.h"
#include "loss/lossfile.h"

#include <QDataStream>
#include <QtTest>

#include <map>

using ZR::Layer;
using ZR::LossFile;

namespace {

using Props = std::map<QString, QVariant>;

// Model id is fixed at 1; the layer id in meta keeps rows of one event apart. subjectCents is in
// hundredths, so 1000 is 10.00.
LossFile::Row makeRow(qint32 iteration, qint32 date, qint32 eventId, qint64 subjectCents, qint32 layerId = 0)
{
    LossFile::Row row;
    row.header.iteration = iteration;
    row.header.date = date;
    row.header.modelId = 1;
    row.header.eventId = eventId;
    row.meta[LossFile::LayerId] = layerId;
    row.loss[LossFile::Subject] = HNDecimal::fromCount(subjectCents);
    return row;
}

// Copies every row out by index, in the file's current order.
std::vector<LossFile::Row> rowsOf(const LossFile &file)
{
    std::vector<LossFile::Row> rows(file.rowCount());
    for (size_t i = 0; i < rows.size(); ++i)
        file.row(i, rows[i]);
    return rows;
}

// Properties are set before compile, which checks them against the module's declarations.
void run(const QString &module, LossFile &file, const Props &properties = {})
{
    Layer layer;
    for (const auto &[name, value] : properties)
        layer.setProperty(name, value);
    layer.compile(module);
    layer.process(file);
}

// Empty when the module compiles, the message when compile throws with its own context, and a
// marked text for any other context; exceptions of other types propagate.
QString compileError(const QString &module, const Props &properties = {})
{
    Layer layer;
    for (const auto &[name, value] : properties)
        layer.setProperty(name, value);
    try {
        layer.compile(module);
    } catch (const HN::Exception &e) {
        if (e.context() != QLatin1String("Layer::I::compile()"))
            return QStringLiteral("wrong context: ") + e.context();
        return e.message();
    }
    return QString();
}

// count() is in hundredths: a module value of 1 reads back as 100, as keptAndResetVariables shows.
qint64 cents(const LossFile::Row &row, LossFile::LossColumn column)
{
    return row.loss[column].count();
}

// An excess-of-loss module with an aggregate limit that erodes from one
// occurrence to the next, shared over each occurrence's rows by subject.
const char *const xolModule = R"(
Properties:
    Retention
    Limit
    AggLimit
Global:
    Remaining = 0
Iteration:
    Remaining = AggLimit
Occurrence:
    OccLayer = min(min(max(OccSubject - Retention, 0), Limit), Remaining)
    Remaining = Remaining - OccLayer
Allocation:
    Layer = if (OccSubject != 0, OccLayer * Subject / OccSubject, 0)   # pro rata
)";

// With these an occurrence pays its subject above 100, at most 500 each, and at most 600 in total
// per iteration.
const Props xolProperties{{QStringLiteral("Retention"), 100},
                          {QStringLiteral("Limit"), 500},
                          {QStringLiteral("AggLimit"), 600}};

} // namespace

class TestLayer : public QObject
{
    Q_OBJECT

private slots:
    void compileErrors_data();
    void compileErrors();
    void toolkitError();
    void propertiesScanner();
    void keptAndResetVariables();
    void insertRows();
    void occurrenceTotals();
    void occurrenceOrderIsFirstRowOrder();
    void unsortedInputKeepsOccurrencesTogether();
    void writeBack();
    void emptyAllocationChangesNothing();
    void sameModuleSameBytes();
    void nonNumericProperty();
};

void TestLayer::compileErrors_data()
{
    // Each row gives a module, the properties passed in, and the expected message, which is empty
    // when compile succeeds.
    QTest::addColumn<QString>("module");
    QTest::addColumn<QVariantMap>("properties");
    QTest::addColumn<QString>("message");

    const QVariantMap none;
    const QVariantMap limit{{QStringLiteral("Limit"), 10}};
    // Template for assignments to names a section reserves; arg() fills %0.
    const QString reserved = QStringLiteral("Error: Attempt to assign value to reserved variable '%0'");

    // An Occ name is reserved in Allocation when no Occurrence head came before; compare the
    // accepted row where one did.
    QTest::newRow("Occ name in Allocation without Occurrence head")
        << "Global:\nx = 1\nIteration:\nAllocation:\nLayer = 1\nOccLayer = 2" << none << reserved.arg("OccLayer");
    // Loss columns such as Subject may be assigned in Global, as an accepted row below shows, but
    // not in Iteration.
    QTest::newRow("plain column in Iteration") << "Iteration:\nSubject = 1" << none << reserved.arg("Subject");
    QTest::newRow("plain column in Occurrence") << "Occurrence:\nOccLayer = 1\nLayer = 1" << none << reserved.arg("Layer");
    // Header names such as Date and Iteration are reserved outside Global too.
    QTest::newRow("Date in Allocation") << "Allocation:\nDate = 1" << none << reserved.arg("Date");
    QTest::newRow("Iteration in Occurrence") << "Occurrence:\nIteration = 1" << none << reserved.arg("Iteration");
    QTest::newRow("Occ name in Iteration") << "Iteration:\nOccSubject = 1" << none << reserved.arg("OccSubject");
    // A property passed in is a constant in every section, Global included.
    QTest::newRow("constant in Global")
        << "Global:\nLimit = 1" << limit << QStringLiteral("Error: Attempt to assign value to constant property'Limit'");
    QTest::newRow("constant in Allocation")
        << "Allocation:\nLimit = 1" << limit << QStringLiteral("Error: Attempt to assign value to constant property'Limit'");
    // A property named like a reserved token is rejected whatever the text, even when the text is
    // empty.
    QTest::newRow("reserved property")
        << "Global:\nx = 1" << QVariantMap{{QStringLiteral("Layer"), 1}}
        << QStringLiteral("Error: Reserved token 'Layer' also used as Property in module");
    QTest::newRow("reserved property, empty text")
        << "" << QVariantMap{{QStringLiteral("OccTax"), 1}}
        << QStringLiteral("Error: Reserved token 'OccTax' also used as Property in module");
    // Each declared property must be passed in; Limit is, Retention is not.
    QTest::newRow("missing constant")
        << "Properties:\nLimit\nRetention\nGlobal:\nx = 1" << limit << QStringLiteral("Error: Missing constant 'Retention' in module");
    // A lone name before any head is taken as a declaration, with its blanks trimmed.
    QTest::newRow("declared before any head") << "  Retention  \n" << none
                                              << QStringLiteral("Error: Missing constant 'Retention' in module");
    QTest::newRow("insert in Occurrence")
        << "Occurrence:\ninsert" << none << QStringLiteral("Error: You can only insert rows in global section");
    QTest::newRow("insert in Iteration")
        << "Iteration:\ninsert" << none << QStringLiteral("Error: You can only insert rows in global section");
    // insert must stand alone; a trailing comment makes it malformed, though comments are accepted
    // after assignments.
    QTest::newRow("insert with comment")
        << "Global:\ninsert # one row" << none << QStringLiteral("Error: Malformed line 'insert # one row'");
    // A head may not go back to an earlier section; repeating the current head is accepted, as a
    // row below shows.
    QTest::newRow("Global after Allocation")
        << "Allocation:\nLayer = 1\nGlobal:" << none << QStringLiteral("Error: Sections out of order");
    QTest::newRow("Properties after Global")
        << "Global:\nProperties:" << none << QStringLiteral("Error: Sections out of order");
    QTest::newRow("Occurrence after Allocation")
        << "Allocation:\nOccurrence:" << none << QStringLiteral("Error: Sections out of order");
    // A head followed by a comment is no head, so the line is read as a property declaration.
    QTest::newRow("head with comment is no head")
        << "Global: # start" << none << QStringLiteral("Error: Malformed property 'Global: # start'");
    QTest::newRow("property with blank") << "Properties:\nmy limit" << none
                                         << QStringLiteral("Error: Malformed property 'my limit'");
    QTest::newRow("name starting with digit") << "Global:\n1x = 2" << none << QStringLiteral("Error: Malformed line '1x = 2'");
    // Underscores may appear among the leading letters but not after a digit; compare loss_ratio
    // and Limit2 below.
    QTest::newRow("underscore after digit")
        << "Global:\nx1_y = 2" << none << QStringLiteral("Error: Malformed line 'x1_y = 2'");
    // The message quotes the line trimmed.
    QTest::newRow("no assignment") << "Global:\n   x + 1   " << none << QStringLiteral("Error: Malformed line 'x + 1'");
    // The missing constant is reported, not the malformed line that follows it.
    QTest::newRow("first fault wins")
        << "Properties:\nRetention\nGlobal:\n1x = 2" << none << QStringLiteral("Error: Missing constant 'Retention' in module");

    // Accepted texts.
    QTest::newRow("plain column in Global") << "Global:\nSubject = 1\nDate = 2\nOccLayer = 3" << none << QString();
    QTest::newRow("Layer in Allocation without Occurrence")
        << "Global:\nIteration:\nAllocation:\nLayer = 1" << none << QString();
    QTest::newRow("Occ name in Allocation after Occurrence")
        << "Occurrence:\nAllocation:\nOccLayer = 1\nLayer = OccLayer" << none << QString();
    QTest::newRow("Allocation twice, heads repeated, sections skipped")
        << "Global:\nGlobal:\nAllocation:\nAllocation:\nLayer = 1" << none << QString();
    QTest::newRow("underscore in leading letters") << "Global:\nloss_ratio = 1\nLimit2 = loss_ratio" << none << QString();
    // A property passed in needs no declaration to be read.
    QTest::newRow("undeclared property is a constant") << "Allocation:\nLayer = Limit" << limit << QString();
    QTest::newRow("comments, blanks, CRLF")
        << "# head\r\n\r\nProperties:\r\n  Limit\r\n# x\r\nGlobal:\r\n  x = Limit   # trailing\r\n" << limit << QString();
    QTest::newRow("insert in Global") << "Global:\nSubject = 1\ninsert" << none << QString();
    // A variable may be read in a section that comes before the one assigning it.
    QTest::newRow("variable used before its section")
        << "Iteration:\ny = z + 1\nAllocation:\nz = 2\nLayer = y" << none << QString();
}

void TestLayer::compileErrors()
{
    QFETCH(QString, module);
    QFETCH(QVariantMap, properties);
    QFETCH(QString, message);
    // QVariantMap converts to the std::map that compileError takes.
    const Props props = properties.toStdMap();
    QCOMPARE(compileError(module, props), message);
}

void TestLayer::toolkitError()
{
    // undefinedName is unknown to the expression evaluator; the trailing comment is cut from the
    // text it reports.
    const QString message = compileError(QStringLiteral("Global:\nx = 1\nIteration:\ny = undefinedName + 1   # note\n"));
    QVERIFY2(message.startsWith(QLatin1String("Error: ")), qPrintable(message));
    // The quoted text keeps the blanks that stood before the comment.
    QVERIFY2(message.endsWith(QLatin1String(" 'undefinedName + 1   '")), qPrintable(message));
    // Some description must stand between "Error: " and the quoted text.
    QVERIFY(message.size() > int(strlen("Error:  'undefinedName + 1   '")));

    // Symbols are case-insensitive: limit reads the property Limit.
    QCOMPARE(compileError(QStringLiteral("Allocation:\nLayer = limit + 1"), {{QStringLiteral("Limit"), 1}}), QString());
}

void TestLayer::propertiesScanner()
{
    // Two Properties heads, with a malformed line in Global between them.
    const QString module = QStringLiteral("Properties:\nRetention\nLimit\nGlobal:\nthis is no line\nProperties:\nAgg\n");
    const std::set<QString> expected{QStringLiteral("Agg"), QStringLiteral("Limit"), QStringLiteral("Retention")};
    // The scanner gathers declarations under both heads and does not stop at the malformed line.
    QCOMPARE(Layer::properties(module), expected);
    // compile does stop at it, once all three properties are passed in.
    QCOMPARE(compileError(module, {{"Retention", 1}, {"Limit", 1}, {"Agg", 1}}),
             QStringLiteral("Error: Malformed line 'this is no line'"));

    // Errors from properties() carry compile's context.
    auto scanError = [](const QString &text) {
        try {
            Layer::properties(text);
        } catch (const HN::Exception &e) {
            return e.context() + QLatin1Char(' ') + e.message();
        }
        return QString();
    };
    QCOMPARE(scanError(QStringLiteral("Allocation:\nIteration:")),
             QStringLiteral("Layer::I::compile() Error: Sections out of order"));
    QCOMPARE(scanError(QStringLiteral("Properties:\nbad name")),
             QStringLiteral("Layer::I::compile() Error: Malformed property 'bad name'"));
    // No error for this text, although Properties follows Allocation here.
    QCOMPARE(scanError(QStringLiteral("Occurrence:\nAllocation:\nAllocation:\nProperties:\nx")), QString());
}

void TestLayer::keptAndResetVariables()
{
    // Rows only in iterations 2 and 4 of 5.
    LossFile file(5);
    // Nothing in iterations 1, 3 and 5, so the Iteration section runs twice.
    file.append(makeRow(2, 1, 10, 1000));
    file.append(makeRow(2, 1, 11, 2000));
    file.append(makeRow(4, 1, 10, 3000));

    // Variables first assigned in Global keep their values across iterations; those first assigned
    // in Iteration restart at zero each run; PerOccurrence restarts each iteration and grows with
    // each occurrence in it.
    const QString module = QStringLiteral(R"(
Global:
    Base = 7
    Date = 7
    Subject = 5
    Count = 0
Iteration:
    Count = Count + 1
    OnlyHere = OnlyHere + 1
    SeenDate = Date
    SeenSubject = Subject
    SeenBase = Base
    Base = Base + 1
Occurrence:
    PerOccurrence = PerOccurrence + 1
Allocation:
    UserLoss1 = Count
    UserLoss2 = OnlyHere
    UserLoss3 = SeenDate + SeenSubject
    UserLoss4 = SeenBase
    UserLoss5 = PerOccurrence
)");
    run(module, file);
    const auto rows = rowsOf(file);
    QCOMPARE(rows.size(), size_t(3));
    // Iteration 2: first Iteration run; both occurrences counted in turn.
    QCOMPARE(cents(rows[0], LossFile::UserLoss1), 100);
    QCOMPARE(cents(rows[0], LossFile::UserLoss2), 100);
    // SeenDate + SeenSubject is 0: neither the Global values 7 and 5 nor the rows' own date and
    // subject reach Iteration.
    QCOMPARE(cents(rows[0], LossFile::UserLoss3), 0);
    // Base was 7 at the first run and 8 at the second.
    QCOMPARE(cents(rows[0], LossFile::UserLoss4), 700);
    // Both rows read 2, so Allocation saw PerOccurrence after both occurrences of iteration 2 had
    // run.
    QCOMPARE(cents(rows[0], LossFile::UserLoss5), 200);
    QCOMPARE(cents(rows[1], LossFile::UserLoss5), 200);
    // Iteration 4: the second Iteration run; kept values carried over,
    // the others reset.
    QCOMPARE(rows[2].header.iteration, 4);
    // Count is 2 at iteration 4, not 4: only iterations with rows were counted.
    QCOMPARE(cents(rows[2], LossFile::UserLoss1), 200);
    QCOMPARE(cents(rows[2], LossFile::UserLoss2), 100);
    QCOMPARE(cents(rows[2], LossFile::UserLoss3), 0);
    QCOMPARE(cents(rows[2], LossFile::UserLoss4), 800);
    QCOMPARE(cents(rows[2], LossFile::UserLoss5), 100);
    // Subject = 5 in Global left the existing row's 30.00 as it was.
    QCOMPARE(cents(rows[2], LossFile::Subject), 3000);
}

void TestLayer::insertRows()
{
    {
        LossFile file(3);
        // With no rows in the file, insert adds one row per iteration from the Global values, and
        // Allocation then runs on each with Iteration set to that row's iteration.
        run(QStringLiteral("Global:\nDate = 1\nModelId = 2\nEventId = 3\nPremium = -50\ninsert\n"
                           "Allocation:\nLayer = 1\nBusinessId = Iteration * 10"),
            file);
        const auto rows = rowsOf(file);
        QCOMPARE(rows.size(), size_t(3));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(rows[i].header.iteration, i + 1);
            QCOMPARE(rows[i].header.date, 1);
            QCOMPARE(rows[i].header.modelId, 2);
            QCOMPARE(rows[i].header.eventId, 3);
            // -50 reads back as -5000 hundredths.
            QCOMPARE(cents(rows[i], LossFile::Premium), -5000);
            QCOMPARE(cents(rows[i], LossFile::Layer), 100);
            QCOMPARE(rows[i].meta[LossFile::BusinessId], (i + 1) * 10);
        }
        QVERIFY(file.isSorted());
    }
    {
        // Two inserts add two rows per iteration; merged when equal.
        LossFile file(2);
        file.append(makeRow(1, 9, 9, 100));
        // Each insert takes the values at that point: two with Tax 1, then one with Tax 0, EventId
        // 4 and Bonus 2.5.
        run(QStringLiteral("Global:\nTax = 1\ninsert\ninsert\nTax = 0\nEventId = 4\nBonus = 2.5\ninsert"), file);
        const auto rows = rowsOf(file);
        QCOMPARE(rows.size(), size_t(5));
        // The two equal inserts merged and summed their Tax: 1 + 1 = 2, read as 200.
        QCOMPARE(cents(rows[0], LossFile::Tax), 200);   // 1/0/0 merged
        QCOMPARE(cents(rows[1], LossFile::Bonus), 250); // 1/0/4
        // The existing row (date 9, event 9) sorts after both inserted rows of iteration 1.
        QCOMPARE(cents(rows[2], LossFile::Subject), 100);
    }
    {
        // All-zero rows vanish; an empty file without insert stays empty.
        LossFile file(4);
        // The inserted rows hold no losses and are gone, though Allocation would have set Layer to
        // 3.
        run(QStringLiteral("Global:\nDate = 5\ninsert\nAllocation:\nLayer = 3"), file);
        QCOMPARE(file.rowCount(), size_t(0));
        // Zero iterations: insert has no iteration to add a row to.
        LossFile zero(0);
        run(QStringLiteral("Global:\nSubject = 5\ninsert"), zero);
        QCOMPARE(zero.rowCount(), size_t(0));
    }
}

void TestLayer::occurrenceTotals()
{
    // Event 10 has three rows told apart by meta values.
    LossFile file(1);
    // Event 10: OccSubject 100 + 200 + 300 = 600, max(600 - 100, 0) = 500, capped by Limit 500 and
    // Remaining 600 at 500, leaving 100.
    file.append(makeRow(1, 1, 10, 10000, 1));
    file.append(makeRow(1, 1, 10, 20000, 2));
    file.append(makeRow(1, 1, 10, 30000, 3));
    file.append(makeRow(1, 1, 11, 5000, 1));
    run(QString::fromLatin1(xolModule), file, xolProperties);

    const auto rows = rowsOf(file);
    QCOMPARE(rows.size(), size_t(4));
    // Event 10: OccSubject 600, layer 500, shared 1:2:3.
    QCOMPARE(cents(rows[0], LossFile::Layer), 8333);
    QCOMPARE(cents(rows[1], LossFile::Layer), 16667);
    QCOMPARE(cents(rows[2], LossFile::Layer), 25000);
    // Event 11: below the retention.
    QCOMPARE(cents(rows[3], LossFile::Layer), 0);
    QCOMPARE(cents(rows[3], LossFile::Subject), 5000);
}

void TestLayer::occurrenceOrderIsFirstRowOrder()
{
    // Forty occurrences of 200 in one iteration, each paying 100, and an
    // aggregate limit of 1000: exactly the first ten in key order are paid.
    LossFile file(2);
    for (int iteration = 1; iteration <= 2; ++iteration)
        for (int event = 1; event <= 40; ++event)
            file.append(makeRow(iteration, event % 7, event, 20000));
    // clean puts the rows in key order before the layer runs, so the row order matches the
    // occurrence order.
    file.clean();
    const auto before = rowsOf(file);

    run(QString::fromLatin1(xolModule), file,
        {{QStringLiteral("Retention"), 100}, {QStringLiteral("Limit"), 500}, {QStringLiteral("AggLimit"), 1000}});
    const auto rows = rowsOf(file);
    QCOMPARE(rows.size(), before.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // Forty rows per iteration; the first ten of each block are paid 100, i.e. 10000
        // hundredths.
        const bool paid = (i % 40) < 10;
        QCOMPARE(cents(rows[i], LossFile::Layer), paid ? 10000 : 0);
    }
}

void TestLayer::unsortedInputKeepsOccurrencesTogether()
{
    // Rows of event 10 not adjacent: still one occurrence, visited at its
    // first row.
    LossFile file(1);
    // Event 20 leads with 400, then event 10, event 20's second row and event 10's second row.
    file.append(makeRow(1, 1, 20, 40000));
    file.append(makeRow(1, 1, 10, 20000, 1));
    file.append(makeRow(1, 1, 20, 40000, 5));
    file.append(makeRow(1, 1, 10, 20000, 2));
    QVERIFY(!file.isSorted());
    run(QString::fromLatin1(xolModule), file, xolProperties);
    const auto rows = rowsOf(file);
    QCOMPARE(rows.size(), size_t(4));
    // Event 20 came first: OccSubject 800, pays 500 of the 600 aggregate.
    QCOMPARE(rows[0].header.eventId, 10);
    QCOMPARE(cents(rows[0], LossFile::Layer), 5000);
    QCOMPARE(cents(rows[1], LossFile::Layer), 5000);
    // 500 * 400 / 800 = 250 for each row of event 20.
    QCOMPARE(cents(rows[2], LossFile::Layer), 25000);
    QCOMPARE(cents(rows[3], LossFile::Layer), 25000);
    // process leaves the file sorted even though its input was not.
    QVERIFY(file.isSorted());
}

void TestLayer::writeBack()
{
    LossFile file(1);
    file.append(makeRow(1, 1, 10, 1000, 1));
    file.append(makeRow(1, 1, 10, 2000, 2));
    // Meta columns get non-integral, non-finite and out-of-range values; Layer is capped at 0.125
    // per row.
    run(QStringLiteral(R"(
Properties:
    Cap
Allocation:
    LayerId = 0
    ProgramId = -2.5
    RegionId = 2.5
    BusinessId = 0 / 0
    UserMeta1 = 1e12
    UserMeta2 = -inf
    UserMeta3 = 2147483647.4
    Layer = min(Subject, Cap)
    Tax = 1e300
)"),
        file, {{QStringLiteral("Cap"), 0.125}});
    // LayerId 1 and 2 became equal: the two rows merged.
    const auto rows = rowsOf(file);
    QCOMPARE(rows.size(), size_t(1));
    const LossFile::Row &row = rows[0];
    QCOMPARE(row.meta[LossFile::LayerId], 0);
    // -2.5 becomes -3 and 2.5 becomes 3: halves round away from zero.
    QCOMPARE(row.meta[LossFile::ProgramId], -3);
    QCOMPARE(row.meta[LossFile::RegionId], 3);
    // NaN, 1e12 and -inf all land as 0.
    QCOMPARE(row.meta[LossFile::BusinessId], 0);
    QCOMPARE(row.meta[LossFile::UserMeta1], 0);
    QCOMPARE(row.meta[LossFile::UserMeta2], 0);
    // 2147483647.4 rounds to the 32-bit maximum, which is kept.
    QCOMPARE(row.meta[LossFile::UserMeta3], 2147483647);
    // The merged row sums both subjects: 10.00 + 20.00.
    QCOMPARE(cents(row, LossFile::Subject), 3000);
    QCOMPARE(cents(row, LossFile::Layer), 26); // 0.13 twice
    // 1e300 does not fit a loss column and is stored as 0.
    QCOMPARE(cents(row, LossFile::Tax), 0);

    // An inserted row's header fields follow the same rule.
    LossFile inserted(1);
    run(QStringLiteral("Global:\nDate = 0/0\nModelId = -3e10\nEventId = -1.5\nSubject = 1\ninsert"), inserted);
    const auto insertedRows = rowsOf(inserted);
    QCOMPARE(insertedRows.size(), size_t(1));
    // NaN becomes 0, -3e10 is out of range and becomes 0, and -1.5 rounds away from zero to -2.
    QCOMPARE(insertedRows[0].header.date, 0);
    QCOMPARE(insertedRows[0].header.modelId, 0);
    QCOMPARE(insertedRows[0].header.eventId, -2);
}

void TestLayer::emptyAllocationChangesNothing()
{
    LossFile file(3);
    // Negative date, subject and layer id, plus the extreme meta and loss values below, must all
    // pass through unchanged.
    LossFile::Row row = makeRow(1, -4, 10, -12345, -7);
    row.meta[LossFile::UserMeta5] = std::numeric_limits<qint32>::min();
    row.loss[LossFile::UserLoss5] = HNDecimal::fromCount(std::numeric_limits<qint64>::max());
    file.append(row);
    file.append(makeRow(3, 2, 11, 1, 3));
    const auto before = rowsOf(file);
    // Every section assigns only plain variables and Allocation is empty.
    run(QStringLiteral("Global:\nx = 1\nIteration:\ny = x\nOccurrence:\nz = OccSubject\nAllocation:\n"), file);
    const auto after = rowsOf(file);
    QCOMPARE(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        QCOMPARE(after[i].header.date, before[i].header.date);
        QVERIFY(after[i].meta == before[i].meta);
        for (int c = 0; c < LossFile::LossColumnCount; ++c)
            QCOMPARE(after[i].loss[c].count(), before[i].loss[c].count());
    }
}

void TestLayer::sameModuleSameBytes()
{
    LossFile source(50);
    quint32 seed = 12345;
    // A fixed-seed generator, so every run builds the same 2000 rows.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 2000; ++i)
        source.append(makeRow(int(next() % 50) + 1, int(next() % 5), int(next() % 30), qint64(next() % 100000),
                              int(next() % 3)));
    // Sorts and merges the source once, so each copy below starts from the same cleaned rows.
    source.clean();

    // Every cell, the present columns and the flags, as bytes.
    auto runAndDump = [&](Layer &layer) {
        // Each call processes a fresh copy of source, so the three runs see the same input.
        LossFile file(source);
        layer.process(file);
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The file's flags and counts come first, so a change there alone also breaks the
        // equality.
        out << file.iterations() << file.isSorted() << quint64(file.rowCount());
        for (int c = 0; c < LossFile::MetaColumnCount; ++c)
            out << file.hasColumn(static_cast<LossFile::MetaColumn>(c));
        for (int c = 0; c < LossFile::LossColumnCount; ++c)
            out << file.hasColumn(static_cast<LossFile::LossColumn>(c));
        for (const LossFile::Row &row : rowsOf(file)) {
            out << row.header.iteration << row.header.date << row.header.modelId << row.header.eventId;
            for (qint32 m : row.meta)
                out << m;
            for (HNDecimal l : row.loss)
                out << qint64(l.count());
        }
        return bytes;
    };
    Layer first, second;
    // Two layers compiled from the same module and properties.
    for (Layer *layer : {&first, &second}) {
        for (const auto &[name, value] : xolProperties)
            layer->setProperty(name, value);
        layer->compile(QString::fromLatin1(xolModule));
    }
    const QByteArray a = runAndDump(first);
    const QByteArray b = runAndDump(second);
    // first runs again, so a second process call on one layer must give the same bytes.
    const QByteArray c = runAndDump(first);
    // Guards against comparing two near-empty dumps.
    QVERIFY(a.size() > 1000);
    QVERIFY(a == b);
    QVERIFY(a == c);
}

void TestLayer::nonNumericProperty()
{
    LossFile file(1);
    file.append(makeRow(1, 1, 10, 1000));
    // "lots" is not a number and acts as 0; the text "0.5" is read as 0.5.
    run(QStringLiteral("Properties:\nCap\nFactor\nAllocation:\nLayer = Subject + Cap\nTax = Subject * Factor"), file,
        {{QStringLiteral("Cap"), QStringLiteral("lots")}, {QStringLiteral("Factor"), QStringLiteral("0.5")}});
    const auto rows = rowsOf(file);
    QCOMPARE(rows.size(), size_t(1));
    // Layer = 10.00 + 0, so Cap added nothing.
    QCOMPARE(cents(rows[0], LossFile::Layer), 1000);
    // Tax = 10.00 * 0.5 = 5.00.
    QCOMPARE(cents(rows[0], LossFile::Tax), 500);
}

// Runs the slots under a core application, with no GUI.
QTEST_GUILESS_MAIN(TestLayer)
#include "tst_layer.moc"
