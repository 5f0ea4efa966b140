/*
 * Exercises LossGenerator, which compiles a module text of Properties, Global and Iteration
 * sections and then fills a LossFile by running the Iteration section once per iteration. Calls
 * must come in the order setProperty, compile, process: compile turns properties into constants,
 * and process refuses a generator whose last compile failed or never happened. The helper run
 * performs that sequence in one call, and dump turns each resulting row into comma-separated text
 * with losses in hundredths, so whole outputs compare at once. Compile and property-scan errors
 * carry CompileContext; failures while processing carry the context of the code that raised them.
 */
#include "framework/core/hnexception.h"
#include "loss/lossfile.h"
#include "loss/lossgenerator.h"

#include <QtTest>

#include <vector>

using namespace ZR;

namespace {

// Context string that every compile failure and every properties() scan failure is expected to
// carry.
const QString CompileContext = QStringLiteral("LossGenerator::I::compile()");

// Rows as text, so that whole files compare in one QCOMPARE.
QStringList dump(const LossFile &file)
{
    QStringList rows;
    LossFile::Row row;
    for (size_t i = 0; i < file.rowCount(); ++i) {
        file.row(i, row);
        QString text = QStringLiteral("%1,%2,%3,%4")
                           .arg(row.header.iteration)
                           .arg(row.header.date)
                           .arg(row.header.modelId)
                           .arg(row.header.eventId);
        for (qint32 m : row.meta)
            text += QLatin1Char(',') + QString::number(m);
        for (const HNDecimal &l : row.loss)
            text += QLatin1Char(',') + QString::number(l.count());
        rows << text;
    }
    return rows;
}

// Properties are set before compile, because compile reads them as constants and a listed property
// without a value fails with "Missing constant". The LossFile is sized by the iteration count
// before process fills it.
LossFile run(const QString &module, int iterations, const std::map<QString, QVariant> &properties = {})
{
    LossGenerator generator;
    for (const auto &[name, value] : properties)
        generator.setProperty(name, value);
    generator.compile(module);
    LossFile file(iterations);
    generator.process(file);
    return file;
}

// A Poisson count of events per iteration, each with a Pareto severity;
// unused event slots stay at zero and the final clean drops them.
const QString CatModule = QStringLiteral(
    "Properties:\n"
    "seed\n"
    "Global:\n"
    "freq = poisson_distribution(seed, 2.5)\n"
    "sev = pareto_distribution(seed + 1, 1000, 2.5)\n"
    "Iteration:\n"
    "n = pick(freq)\n"
    "EventId = 1\n"
    "Subject = (n >= 1) * pick(sev)\n"
    "insert\n"
    "EventId = 2\n"
    "Subject = (n >= 2) * pick(sev)\n"
    "insert\n"
    "EventId = 3\n"
    "Subject = (n >= 3) * pick(sev)\n"
    "insert\n");

} // namespace

class TestLossGenerator : public QObject
{
    Q_OBJECT

private slots:
    void constantRows();
    void seededRunsRepeat();
    void rounding_data();
    void rounding();
    void insertsMerge();
    void iterationVariableDoesNotMoveRows();
    void persistence_data();
    void persistence();
    void distributionLineRule();
    void distributionIds();
    void compileErrors_data();
    void compileErrors();
    void sectionsAccepted_data();
    void sectionsAccepted();
    void propertiesAsConstants();
    void badPick_data();
    void badPick();
    void outOfDomainEnds();
    void zeroIterationsRunsGlobal();
    void failedCompileIsUnusable();
    void propertyScan();
    void propertyScanErrors_data();
    void propertyScanErrors();
};

void TestLossGenerator::constantRows()
{
    // One insert per iteration with only Subject assigned: every header and meta field stays 0,
    // iterations are numbered from 1, and 100 is held as 10000 hundredths.
    const LossFile file = run(QStringLiteral("Iteration:\nSubject = 100\ninsert\n"), 1000);
    QCOMPARE(file.rowCount(), size_t(1000));
    QVERIFY(file.isSorted());
    LossFile::Row row;
    for (size_t i = 0; i < file.rowCount(); ++i) {
        file.row(i, row);
        QCOMPARE(row.header.iteration, qint32(i + 1));
        QCOMPARE(row.header.date, 0);
        QCOMPARE(row.header.modelId, 0);
        QCOMPARE(row.header.eventId, 0);
        for (qint32 m : row.meta)
            QCOMPARE(m, 0);
        QCOMPARE(row.loss[LossFile::Subject].count(), 10000LL);
        for (int c = 1; c < LossFile::LossColumnCount; ++c)
            QCOMPARE(row.loss[c].count(), 0LL);
    }
}

void TestLossGenerator::seededRunsRepeat()
{
    const std::map<QString, QVariant> seed{{QStringLiteral("seed"), 5489}};
    const QStringList first = dump(run(CatModule, 2000, seed));
    // The row count check keeps the comparison from passing on a nearly empty file; with three
    // event slots per iteration the file can hold up to 6000 rows.
    QVERIFY(first.size() > 3000);
    QCOMPARE(dump(run(CatModule, 2000, seed)), first);

    // The same generator run twice creates fresh distributions with the
    // same seeds, so it repeats itself too.
    LossGenerator generator;
    generator.setProperty(QStringLiteral("seed"), 5489);
    generator.compile(CatModule);
    LossFile a(2000);
    generator.process(a);
    LossFile b(2000);
    generator.process(b);
    QCOMPARE(dump(a), first);
    QCOMPARE(dump(b), first);

    // A seed one higher must change the draws, so the equality above cannot come from the seed
    // being ignored.
    const QStringList other = dump(run(CatModule, 2000, {{QStringLiteral("seed"), 5490}}));
    QVERIFY(other != first);
}

void TestLossGenerator::rounding_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("integer");
    QTest::addColumn<qlonglong>("cents");
    // Integers take value + 0.5 truncated toward zero; money the decimal rule.
    QTest::newRow("2.5") << 2.5 << 3 << 250LL;
    // -2.5 + 0.5 is -2.0, giving -2; -2.7 + 0.5 is -2.2, truncated toward zero to -2; -0.6 + 0.5
    // is -0.1, giving 0.
    QTest::newRow("-2.5") << -2.5 << -2 << -250LL;
    QTest::newRow("-2.7") << -2.7 << -2 << -270LL;
    QTest::newRow("-0.6") << -0.6 << 0 << -60LL;
    QTest::newRow("0.4") << 0.4 << 0 << 40LL;
    QTest::newRow("1.005") << 1.005 << 1 << 100LL;
    QTest::newRow("-0.005") << -0.005 << 0 << -1LL;
    // Outside 32 bits an integer field reads 0 while the money column still holds 3e11 hundredths;
    // at -1e17 the hundredths pass the 64-bit range as well, and the money column also reads 0.
    QTest::newRow("beyond 32 bits") << 3e9 << 0 << 300000000000LL;
    QTest::newRow("beyond 64 bits") << -1e17 << 0 << 0LL;
}

void TestLossGenerator::rounding()
{
    QFETCH(double, value);
    QFETCH(int, integer);
    QFETCH(qlonglong, cents);
    // v is a property, so one value reaches every integer header field, two meta fields and one
    // money column. Subject = 1 keeps a nonzero loss, so the row survives even where UserLoss5
    // comes out 0, since a row whose losses all round to 0 is dropped (see insertsMerge).
    const QString module = QStringLiteral(
                               "Iteration:\n"
                               "Date = v\nModelId = v\nEventId = v\nLayerId = v\nUserMeta5 = v\n"
                               "UserLoss5 = v\nSubject = 1\n"
                               "insert\n");
    const LossFile file = run(module, 1, {{QStringLiteral("v"), value}});
    QCOMPARE(file.rowCount(), size_t(1));
    LossFile::Row row;
    file.row(0, row);
    // Assigning the header fields leaves the row's iteration at the iteration being run.
    QCOMPARE(row.header.iteration, 1);
    QCOMPARE(row.header.date, integer);
    QCOMPARE(row.header.modelId, integer);
    QCOMPARE(row.header.eventId, integer);
    QCOMPARE(row.meta[LossFile::LayerId], integer);
    QCOMPARE(row.meta[LossFile::UserMeta5], integer);
    QCOMPARE(row.loss[LossFile::UserLoss5].count(), cents);
}

void TestLossGenerator::insertsMerge()
{
    // Two equal rows merge, a row of tiny losses rounds to zero and goes.
    const LossFile file = run(QStringLiteral("Iteration:\n"
                                             "Subject = 12.5\ninsert\ninsert\n"
                                             "EventId = 9\nSubject = 0.004\ninsert\n"),
                              3);
    // Within each iteration the two inserts of 12.5 share every key and merge into one row of
    // 25.00, that is 2500 hundredths; the EventId 9 row's 0.004 rounds to 0 and is dropped,
    // leaving one row per iteration.
    QCOMPARE(file.rowCount(), size_t(3));
    LossFile::Row row;
    for (size_t i = 0; i < 3; ++i) {
        file.row(i, row);
        QCOMPARE(row.header.eventId, 0);
        QCOMPARE(row.loss[LossFile::Subject].count(), 2500LL);
    }
}

void TestLossGenerator::iterationVariableDoesNotMoveRows()
{
    // Assigning Iteration changes only what the module reads back, 7, giving Subject 700
    // hundredths; the rows still go to iterations 1, 2 and 3.
    const LossFile file = run(QStringLiteral("Iteration:\nIteration = 7\nSubject = Iteration\ninsert\n"), 3);
    QCOMPARE(dump(file),
             QStringList({"1,0,0,0,0,0,0,0,0,0,0,0,0,700,0,0,0,0,0,0,0,0,0,0,0",
                          "2,0,0,0,0,0,0,0,0,0,0,0,0,700,0,0,0,0,0,0,0,0,0,0,0",
                          "3,0,0,0,0,0,0,0,0,0,0,0,0,700,0,0,0,0,0,0,0,0,0,0,0"}));
}

void TestLossGenerator::persistence_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QList<qlonglong>>("subjects");
    // Global variables keep their values across iterations: x is 1 in iteration 1 and 4 in
    // iteration 4.
    QTest::newRow("global counts on") << "Global:\nx = 0\nIteration:\nx = x + 1\nSubject = x\ninsert\n"
                                      << QList<qlonglong>{100, 200, 300, 400};
    // A variable assigned only in Iteration reads 0 at the start of each iteration, so x + 1 is 1
    // every time.
    QTest::newRow("iteration only restarts") << "Iteration:\nx = x + 1\nSubject = x\ninsert\n"
                                             << QList<qlonglong>{100, 100, 100, 100};
    // Subject restarts at 0 each iteration, so iteration k gives 0 + k, or 100k hundredths.
    QTest::newRow("row fields reset") << "Iteration:\nSubject = Subject + Iteration\ninsert\n"
                                      << QList<qlonglong>{100, 200, 300, 400};
    // The y = 5 from iteration 1 does not reach iteration 2: at the insert y reads 0 in every
    // iteration, so Subject is 2.
    QTest::newRow("assigned after use") << "Iteration:\nSubject = y + 2\ninsert\ny = 5\n"
                                        << QList<qlonglong>{200, 200, 200, 200};
    // z is computed while y still reads 0, so z = 0 and Subject = 0 + 2 = 2 in every iteration.
    QTest::newRow("global assigned later") << "Global:\nz = y * 3\ny = 2\nIteration:\nSubject = z + y\ninsert\n"
                                           << QList<qlonglong>{200, 200, 200, 200};
}

void TestLossGenerator::persistence()
{
    QFETCH(QString, module);
    QFETCH(QList<qlonglong>, subjects);
    // One iteration per expected value, and one row per iteration.
    const LossFile file = run(module, subjects.size());
    QCOMPARE(file.rowCount(), size_t(subjects.size()));
    LossFile::Row row;
    for (int i = 0; i < subjects.size(); ++i) {
        file.row(i, row);
        QCOMPARE(row.header.iteration, i + 1);
        QCOMPARE(row.loss[LossFile::Subject].count(), subjects[i]);
    }
}

void TestLossGenerator::distributionLineRule()
{
    LossGenerator generator;
    try {
        // A line that does nothing but create a distribution is refused in Iteration.
        generator.compile(QStringLiteral("Iteration:\nd = uniform_distribution(1, 0, 10)\n"));
        QFAIL("no exception");
    } catch (const HN::Exception &e) {
        QCOMPARE(e.context(), CompileContext);
        QCOMPARE(e.message(), QStringLiteral("Error: Attempt to initialize distribution outside of Global section"));
    }

    // Not a bare creation: it compiles and creates one distribution per
    // evaluation, so the ids count up with the iterations.
    const LossFile file = run(QStringLiteral("Iteration:\nd = 2 * uniform_distribution(1, 0, 10)\n"
                                             "Subject = d\ninsert\n"),
                              4);
    // The creation yields the distribution id, counting 0, 1, 2, 3 over the four iterations, so d
    // is 0, 2, 4, 6; iteration 1's row of zero loss is dropped, and iterations 2 to 4 hold 200,
    // 400 and 600 hundredths.
    QCOMPARE(file.rowCount(), size_t(3));
    LossFile::Row row;
    for (size_t i = 0; i < 3; ++i) {
        file.row(i, row);
        QCOMPARE(row.header.iteration, qint32(i + 2));
        QCOMPARE(row.loss[LossFile::Subject].count(), qlonglong(200 * (i + 1)));
    }
}

void TestLossGenerator::distributionIds()
{
    const QString module = QStringLiteral("Global:\n"
                                          "a = uniform_distribution(1, 0, 1)\n"
                                          "b = normal_distribution(1, 0, 1)\n"
                                          "Iteration:\n"
                                          "UserMeta1 = a\nUserMeta2 = b\nSubject = 1\ninsert\n");
    LossGenerator generator;
    // Ids are handed out in creation order from 0: a is 0 and b is 1 on the first run, then 2 and
    // 3 on the second, since each process creates the Global distributions again.
    generator.compile(module);
    for (int runNumber = 0; runNumber < 2; ++runNumber) {
        // Ids keep counting across runs of one generator.
        LossFile file(1);
        generator.process(file);
        LossFile::Row row;
        file.row(0, row);
        // The meta fields hold the ids as integers.
        QCOMPARE(row.meta[LossFile::UserMeta1], 2 * runNumber);
        QCOMPARE(row.meta[LossFile::UserMeta2], 2 * runNumber + 1);
    }
}

void TestLossGenerator::compileErrors_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("message");
    // A property may not share a name with a reserved row field; compileErrors gives such
    // properties the value 1, and only their presence matters.
    QTest::newRow("reserved property") << "Iteration:\nSubject = 1\ninsert\n"
                                       << "Subject" << "Error: Reserved token 'Subject' also used as Property in module";
    // Section order is Properties, Global, Iteration; a section may reopen (see sectionsAccepted)
    // but may not follow a later one.
    QTest::newRow("global after iteration") << "Iteration:\nGlobal:\n" << "" << "Error: Sections out of order";
    QTest::newRow("properties after global") << "Global:\nProperties:\n" << "" << "Error: Sections out of order";
    QTest::newRow("malformed property") << "Properties:\n1cap\n" << "" << "Error: Malformed property '1cap'";
    // A section head followed by a comment is not taken as a head; the module starts in the
    // Properties section, so the line is read as a property name and fails there.
    QTest::newRow("head with comment") << "Global: # start\n" << "" << "Error: Malformed property 'Global: # start'";
    // cap is listed as a property, but no value is set for it.
    QTest::newRow("missing constant") << "Properties:\ncap\n" << "" << "Error: Missing constant 'cap' in module";
    QTest::newRow("insert in global") << "Global:\ninsert\n" << ""
                                      << "Error: You can only insert rows in iteration section";
    QTest::newRow("insert in properties") << "insert\n" << ""
                                          << "Error: You can only insert rows in iteration section";
    // Assignments accept a trailing comment (see sectionsAccepted), but insert must stand alone.
    QTest::newRow("insert with comment") << "Iteration:\ninsert # one event\n" << ""
                                         << "Error: Malformed line 'insert # one event'";
    // A name with a digit followed by an underscore is refused, while loss_cap in sectionsAccepted
    // compiles.
    QTest::newRow("digit then underscore") << "Global:\nloss2_cap = 1\n" << ""
                                           << "Error: Malformed line 'loss2_cap = 1'";
    // Reserved row fields may be assigned only in Iteration.
    QTest::newRow("reserved in global") << "Global:\nSubject = 5\n" << ""
                                        << "Error: Attempt to assign value to reserved variable 'Subject'";
    QTest::newRow("constant in iteration") << "Properties:\ncap\nIteration:\ncap = 2\n" << "cap"
                                           << "Error: Attempt to assign value to constant property 'cap'";
    // A property set through setProperty is constant even when the Properties section does not
    // list it.
    QTest::newRow("constant in global") << "Global:\ncap = 2\n" << "cap"
                                        << "Error: Attempt to assign value to constant property 'cap'";
    // z is read but assigned nowhere in the module, so the expression fails to compile; in
    // persistence a name that is assigned later reads 0 instead.
    QTest::newRow("never assigned") << "Iteration:\ny = z + 1\n" << ""
                                    << "Error: Problem compiling expression: 'z + 1'";
    // poisson_distribution takes a seed and a mean, as CatModule uses it; a single argument is
    // refused.
    QTest::newRow("wrong argument count") << "Global:\nd = poisson_distribution(1)\n" << ""
                                          << "Error: Problem compiling expression: 'poisson_distribution(1)'";
    // Compilation stops at the first error, the Global assignment to Subject, before it reaches
    // the misplaced Global head.
    QTest::newRow("first fault wins") << "Global:\nSubject = 5\nIteration:\nGlobal:\n" << ""
                                      << "Error: Attempt to assign value to reserved variable 'Subject'";
}

void TestLossGenerator::compileErrors()
{
    QFETCH(QString, module);
    QFETCH(QString, property);
    QFETCH(QString, message);
    LossGenerator generator;
    // Only rows that name a property set one, and its value, 1, plays no part in the error.
    if (!property.isEmpty())
        generator.setProperty(property, 1);
    try {
        generator.compile(module);
        QFAIL("no exception");
    } catch (const HN::Exception &e) {
        QCOMPARE(e.context(), CompileContext);
        QCOMPARE(e.message(), message);
    }
}

void TestLossGenerator::sectionsAccepted_data()
{
    QTest::addColumn<QString>("module");
    // Subject keeps its value from the first Iteration block into the second, which holds the
    // insert.
    QTest::newRow("iteration twice") << "Iteration:\nSubject = 3\nIteration:\ninsert\n";
    // Reopening Global, even with nothing in it, leaves x in place.
    QTest::newRow("global reopened") << "Global:\nx = 3\nGlobal:\nIteration:\nSubject = x\ninsert\n";
    QTest::newRow("properties skipped") << "Global:\nx = 3\nIteration:\nSubject = x\ninsert\n";
    // Blank lines, comment lines, CRLF endings, leading spaces and trailing comments after an
    // assignment are all accepted.
    QTest::newRow("comments and blanks") << "# head\n\nIteration:\r\n  Subject = 3 # three\r\n\ninsert\n";
    QTest::newRow("underscore name") << "Global:\nloss_cap = 3\nIteration:\nSubject = loss_cap\ninsert\n";
    QTest::newRow("reserved in iteration") << "Iteration:\nSubject = 3\ninsert\n";
}

void TestLossGenerator::sectionsAccepted()
{
    QFETCH(QString, module);
    const LossFile file = run(module, 2);
    QCOMPARE(file.rowCount(), size_t(2));
    LossFile::Row row;
    // The second row is read, so the value is shown to hold past the first iteration.
    file.row(1, row);
    QCOMPARE(row.loss[LossFile::Subject].count(), 300LL);
}

void TestLossGenerator::propertiesAsConstants()
{
    // Listed or not, a property is a constant; text that is no number is 0.
    LossGenerator generator;
    // Text values are read as numbers: "7.5" gives 7.5 and "big" gives 0.
    generator.setProperty(QStringLiteral("cap"), QStringLiteral("7.5"));
    generator.setProperty(QStringLiteral("label"), QStringLiteral("big"));
    generator.setProperty(QStringLiteral("iterations"), 3);
    // label and iterations are not listed in Properties, yet both can be read.
    generator.compile(QStringLiteral("Properties:\ncap\nIteration:\nSubject = cap + label\n"
                                     "Layer = iterations\ninsert\n"));
    // Properties stay across compiles; a later value replaces the earlier.
    generator.setProperty(QStringLiteral("cap"), 8);
    // After the second compile cap is 8, so Subject = 8 + 0 gives 800 hundredths and Layer = 3
    // gives 300.
    generator.compile(QStringLiteral("Properties:\ncap\nIteration:\nSubject = cap + label\n"
                                     "Layer = iterations\ninsert\n"));
    LossFile file(1);
    generator.process(file);
    LossFile::Row row;
    file.row(0, row);
    QCOMPARE(row.loss[LossFile::Subject].count(), 800LL);
    QCOMPARE(row.loss[LossFile::Layer].count(), 300LL);
}

void TestLossGenerator::badPick_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("written");
    // Each row pairs an id expression with the way the message writes the id it evaluates to: d is
    // id 0, so d + 0.5 is 0.5, and d + 3 names an id that was never created.
    QTest::newRow("fraction") << "d + 0.5" << "0.5";
    QTest::newRow("not created") << "d + 3" << "3";
    // Large ids are written in exponent form with six significant digits.
    QTest::newRow("large") << "1234567" << "1.23457e+06";
    QTest::newRow("not a number") << "0 / 0" << "nan";
}

void TestLossGenerator::badPick()
{
    QFETCH(QString, id);
    QFETCH(QString, written);
    // Iterations 1 and 2 draw from d; the third asks for the bad id.
    const QString module = QStringLiteral("Global:\n"
                                          "d = uniform_distribution(1, 10, 20)\n"
                                          "Iteration:\n"
                                          "Subject = pick(if (Iteration < 3, d, %1))\n"
                                          "insert\n")
                               .arg(id);
    LossGenerator generator;
    generator.compile(module);
    LossFile file(5);
    try {
        generator.process(file);
        QFAIL("no exception");
    } catch (const HN::Exception &e) {
        // The error comes from the distribution lookup during process, not from compile, because
        // the id is only known once the expression is evaluated.
        QCOMPARE(e.context(), QStringLiteral("DistributionManager::operator()"));
        QCOMPARE(e.message(), QStringLiteral("Error: Bad distribution id: %0").arg(written));
    }
    // The rows of iterations 1 and 2, made before the failure, stay in the file.
    QCOMPARE(file.rowCount(), size_t(2));
}

void TestLossGenerator::outOfDomainEnds()
{
    // Parameters that would keep a draw looping end the run with an error.
    const QString module = QStringLiteral("Global:\n"
                                          "d = %1\n"
                                          "Iteration:\n"
                                          "Subject = 1 + pick(d)\n"
                                          "insert\n");
    // Each creation compiles and fails at the first pick, in iteration 1, so no row reaches the
    // file.
    const QList<QPair<QString, QString>> cases = {
        {"poisson_distribution(1, 0 / 0)", "Error: Poisson mean out of range: nan"},
        {"poisson_distribution(1, 1 / 0)", "Error: Poisson mean out of range: inf"},
        {"negativebinomial_distribution(1, 3, 0)", "Error: Negative binomial p out of range: 0"},
        {"negativebinomial_distribution(1, -3, 0.5)", "Error: Negative binomial k out of range: -3"},
        {"binomial_distribution(1, 50, 0 / 0)", "Error: Binomial p out of range: nan"},
    };
    for (const auto &[creation, message] : cases) {
        LossGenerator generator;
        generator.compile(module.arg(creation));
        LossFile file(10);
        try {
            generator.process(file);
            QFAIL(qPrintable(creation));
        } catch (const HN::Exception &e) {
            QCOMPARE(e.message(), message);
        }
        QCOMPARE(file.rowCount(), size_t(0));
    }
}

void TestLossGenerator::zeroIterationsRunsGlobal()
{
    // With no iterations the Global distributions are created, but no row is written.
    const LossFile empty = run(CatModule, 0, {{QStringLiteral("seed"), 1}});
    QCOMPARE(empty.rowCount(), size_t(0));

    LossGenerator generator;
    generator.compile(QStringLiteral("Global:\nx = pick(4)\nIteration:\nSubject = 1\ninsert\n"));
    LossFile file(0);
    // Global runs even when there are no iterations: pick(4) asks for an id that was never created
    // and throws.
    QVERIFY_THROWS_EXCEPTION(HN::Exception, generator.process(file));
}

void TestLossGenerator::failedCompileIsUnusable()
{
    LossGenerator generator;
    generator.compile(QStringLiteral("Iteration:\nSubject = 1\ninsert\n"));
    // The failed compile replaces the earlier good one instead of leaving it in use.
    QVERIFY_THROWS_EXCEPTION(HN::Exception, generator.compile(QStringLiteral("Iteration:\ny = z\n")));
    LossFile file(2);
    // process then refuses to run, and the file stays empty.
    QVERIFY_THROWS_EXCEPTION(HN::Exception, generator.process(file));
    QCOMPARE(file.rowCount(), size_t(0));

    LossGenerator fresh;
    // A generator that was never compiled refuses in the same way.
    QVERIFY_THROWS_EXCEPTION(HN::Exception, fresh.process(file));

    // A later successful compile makes the generator usable again.
    generator.compile(QStringLiteral("Iteration:\nSubject = 2\ninsert\n"));
    generator.process(file);
    QCOMPARE(file.rowCount(), size_t(2));
}

void TestLossGenerator::propertyScan()
{
    // Needs no values, and does not look past the properties.
    const std::set<QString> names = LossGenerator::properties(QStringLiteral("# scan\n"
                                                                             "seed\n"
                                                                             "Properties:\n"
                                                                             "  limit  \n"
                                                                             "cap\n"
                                                                             "Global:\n"
                                                                             "!!! not looked at\n"
                                                                             "Iteration:\n"
                                                                             "insert # neither\n"));
    QCOMPARE(names, (std::set<QString>{"cap", "limit", "seed"}));
    // A module without property lines gives an empty set.
    QVERIFY(LossGenerator::properties(QStringLiteral("Iteration:\nSubject = 1\n")).empty());
}

void TestLossGenerator::propertyScanErrors_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("message");
    // A property line holds one name; two words are malformed.
    QTest::newRow("malformed") << "Properties:\ncap limit\n" << "Error: Malformed property 'cap limit'";
    // Although lines after Global are not checked, section heads still are: a second Properties
    // head after Iteration is out of order.
    QTest::newRow("properties again") << "Properties:\ncap\nIteration:\nProperties:\nlimit\n"
                                      << "Error: Sections out of order";
    QTest::newRow("global after iteration") << "Iteration:\nGlobal:\n" << "Error: Sections out of order";
}

void TestLossGenerator::propertyScanErrors()
{
    QFETCH(QString, module);
    QFETCH(QString, message);
    try {
        LossGenerator::properties(module);
        QFAIL("no exception");
    } catch (const HN::Exception &e) {
        QCOMPARE(e.context(), CompileContext);
        QCOMPARE(e.message(), message);
    }
}

QTEST_GUILESS_MAIN(TestLossGenerator)
#include "tst_lossgenerator.moc"
