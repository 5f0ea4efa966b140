/*
 * Runs LossFileProcessor scripts against a four-row fixture and checks both the resulting columns
 * and the exception, if any, as "context|message". A script is a map from key to command string.
 * process() runs the entries in key order, and any value that is not a command names an id file.
 * writeIdFile writes those files once, in initTestCase: a magic number, an entry count, then ids
 * with optional values. dump renders chosen columns row by row for comparison. The later tests
 * check which commands keep the table sorted, and build ExpressionFilter directly to check how it
 * reads each column kind and scales its value.
 */
#include "loss/lossfileprocessor.h"

#include "loss/expressionfilter.h"
#include "loss/idsource.h"
#include "loss/lossfile.h"

#include "framework/core/hndatastream.h"
#include "framework/core/hnexception.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using ZR::LossFile;
using ZR::LossFileProcessor;

namespace {

// Subject and layer are counts in hundredths: 5000 dumps as 50.00.
struct R
{
    qint32 iteration;
    qint32 date;
    qint32 modelId;
    qint32 eventId;
    qint32 regionId;
    qint64 subject;
    qint64 layer;
};

// Four rows in key order; Subject 50.00, 150.00, 100.00 and 250.50.
LossFile fixture()
{
    // The rows are in key order, so the fixture starts sorted. The last row's RegionId is -1, and
    // no id file lists it.
    const R rows[] = {
        {1, 10, 1, 1, 1, 5000, 1000},
        {1, 10, 2, 2, 2, 15000, 2000},
        {2, 11, 1, 3, 3, 10000, 0},
        {3, 12, 3, 4, -1, 25050, 500},
    };
    LossFile file(10);
    for (const R &r : rows) {
        LossFile::Row row;
        row.header = {r.iteration, r.date, r.modelId, r.eventId};
        row.meta[LossFile::RegionId] = r.regionId;
        row.loss[LossFile::Subject] = HNDecimal::fromCount(r.subject);
        row.loss[LossFile::Layer] = HNDecimal::fromCount(r.layer);
        file.append(row);
    }
    return file;
}

// The named columns of every row: "1,50.00; 2,150.00".
QString dump(const LossFile &file, const QString &columns)
{
    QStringList rows;
    LossFile::Row row;
    for (size_t i = 0; i < file.rowCount(); ++i) {
        file.row(i, row);
        QStringList cells;
        for (const QString &c : columns.split(QLatin1Char(','))) {
            if (c == QLatin1String("ModelId"))
                cells << QString::number(row.header.modelId);
            else if (const auto meta = LossFile::metaColumnMap().find(c); meta != LossFile::metaColumnMap().end())
                cells << QString::number(row.meta[meta->second]);
            else
                cells << row.loss[LossFile::lossColumnMap().at(c)].toString();
        }
        rows << cells.join(QLatin1Char(','));
    }
    return rows.join(QStringLiteral("; "));
}

// Kind 0 writes ids only, kind 1 adds a double per id, and kind 2 adds the value truncated to
// qint32. The count is written as qint64 after the magic number.
void writeIdFile(const QString &path, quint32 magic, const QList<QPair<qint32, double>> &entries, int kind)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    HNDataStream out(&file);
    out << magic << qint64(entries.size());
    for (const auto &[id, value] : entries) {
        out << id;
        if (kind == 1)
            out << value;
        else if (kind == 2)
            out << qint32(value);
    }
}

} // namespace

class TestLossFileProcessor : public QObject
{
    Q_OBJECT

private:
    // Shared by every test. It holds the id files that scripts reach through "$dir".
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        writeIdFile(m_dir.filePath(QStringLiteral("models.bin")), 0x93A38C13, {{1, 0}, {3, 0}}, 0);
        writeIdFile(m_dir.filePath(QStringLiteral("loads.bin")), 0x92A38C12, {{1, 2.0}, {2, 0.5}}, 1);
        writeIdFile(m_dir.filePath(QStringLiteral("regions.bin")), 0x91A38C11, {{1, 3}, {2, 3}, {3, 5}}, 2);
        // Uses the same magic as loads.bin but holds no entries. The tests use it as a bad file
        // for lists and lookups.
        writeIdFile(m_dir.filePath(QStringLiteral("wrong.bin")), 0x92A38C12, {}, 0);
    }

    // Each script runs over the fixture; "$dir" stands for the folder of the
    // id files. After a failure the commands before it stay applied.
    void process_data()
    {
        QTest::addColumn<QStringList>("script"); // "key=value"
        QTest::addColumn<bool>("strict");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("error"); // "context|message", or empty

        const QString fixtureSubject = QStringLiteral("50.00; 150.00; 100.00; 250.50");
        const QString files = QStringLiteral("modelFile=$dir/models.bin");
        const QString regionFile = QStringLiteral("regionFile=$dir/regions.bin");
        const QString loadFile = QStringLiteral("loadFile=$dir/loads.bin");
        const QString process = QStringLiteral("ZR::LossFileProcessor::process()|");
        // strict defaults to false, so unknown entries are skipped rather than thrown.
        auto row = [](const char *name, QStringList script, const char *columns, const QString &expected,
                      const QString &error = QString(), bool strict = false) {
            QTest::newRow(name) << script << strict << QString::fromLatin1(columns) << expected << error;
        };

        // Columns.
        row("clear loss", {"1=columnClear Subject"}, "Subject", "0.00; 0.00; 0.00; 0.00");
        row("clear meta", {"1=columnClear RegionId"}, "RegionId", "0; 0; 0; 0");
        // The error leaves the fixture unchanged.
        row("clear unknown", {"1=columnClear Bogus"}, "Subject", fixtureSubject,
            "LossFileProcessor::columnClear()|Unknown column in clear column command: Bogus");
        row("swap loss", {"1=columnSwap Subject,Layer"}, "Subject,Layer",
            "10.00,50.00; 20.00,150.00; 0.00,100.00; 5.00,250.50");
        row("swap blanks after comma", {"1=columnSwap Subject,   Layer"}, "Subject", "10.00; 20.00; 0.00; 5.00");
        row("swap meta", {"1=columnSwap RegionId,LayerId"}, "RegionId,LayerId", "0,1; 0,2; 0,3; 0,-1");
        // A meta column cannot swap with a loss column.
        row("swap meta with loss", {"1=columnSwap LayerId,Subject"}, "Subject", fixtureSubject,
            "LossFileProcessor::columnSwap()|Unknown column in swap column command. Columns: LayerId and Subject");
        row("load", {"1=columnLoad Subject,1.5"}, "Subject", "75.00; 225.00; 150.00; 375.75");
        row("load blank after comma", {"1=columnLoad Subject, 1.5"}, "Subject", "75.00; 225.00; 150.00; 375.75");
        row("load all by 0", {"1=columnLoad All,0"}, "Subject,Layer",
            "0.00,0.00; 0.00,0.00; 0.00,0.00; 0.00,0.00");
        // "1.2.3" is read as 0 without error, so every Subject is zeroed.
        row("load no number reads 0", {"1=columnLoad Subject,1.2.3"}, "Subject", "0.00; 0.00; 0.00; 0.00");
        row("load negative", {"1=columnLoad Subject,-2"}, "Subject", fixtureSubject,
            process + "Error: Invalid load value '-2'");
        row("load meta", {"1=columnLoad LayerId,2"}, "Subject", fixtureSubject,
            "LossFileProcessor::columnLoad()|Unknown column in load column command: LayerId");
        // The value is checked before the column, so "x" is reported rather than the unknown
        // column Bogus.
        row("load value decided first", {"1=columnLoad Bogus,x"}, "Subject", fixtureSubject,
            process + "Error: Invalid load value 'x'");
        // Factors come from loads.bin (model 1 → 2.0, model 2 → 0.5), with 1 as the default. Model
        // ids 1, 2, 1, 3 give 50 × 2 = 100, 150 × 0.5 = 75, 100 × 2 = 200, and 250.50 × 1.
        row("load by loader", {"1=loader F, ModelId, loadFile, 1", "2=columnLoad Subject,F", loadFile}, "Subject",
            "100.00; 75.00; 200.00; 250.50");
        // With no file, every row takes the default 3. For example, 250.50 × 3 = 751.50 and Layer
        // 5.00 × 3 = 15.00.
        row("loader default", {"1=loader F, ModelId, '', 3", "2=columnLoad All,F"}, "Subject,Layer",
            "150.00,30.00; 450.00,60.00; 300.00,0.00; 751.50,15.00");
        row("loader default not a number", {"1=loader F, ModelId, '', x", "2=columnLoad Subject,F"}, "Subject",
            "0.00; 0.00; 0.00; 0.00");
        // Keys run in string order: "10" before "2".
        row("key 10 before 2", {"10=loader F, ModelId, loadFile, 1", "2=columnLoad Subject,F", loadFile}, "Subject",
            "100.00; 75.00; 200.00; 250.50");
        // Here "10" runs after "2", so F is not yet defined when it is read as a load value.
        row("loader after its use", {"2=loader F, ModelId, loadFile, 1", "10=columnLoad Subject,F", loadFile},
            "Subject", fixtureSubject, process + "Error: Invalid load value 'F'");
        row("set number", {"1=columnSet Subject,1e3"}, "Subject", "1000.00; 1000.00; 1000.00; 1000.00");
        row("set negative", {"1=columnSet Layer, -2.5"}, "Layer", "-2.50; -2.50; -2.50; -2.50");
        // 250.50 × 2 gives 501.00.
        row("set expression", {"1=columnSet Layer,Subject*2"}, "Layer", "100.00; 300.00; 200.00; 501.00");
        row("set expression fails", {"1=columnSet Layer,Subject*"}, "Layer", "10.00; 20.00; 0.00; 5.00",
            "LossFile::I::setColumn()|Error compiling expression: Subject*");
        row("set meta", {"1=columnSet LayerId,7"}, "LayerId", "7; 7; 7; 7");
        // 2147483648 does not fit in qint32. LayerId still reads 0 in every row, and no error is
        // raised.
        row("set meta out of range", {"1=columnSet LayerId,2147483648"}, "LayerId", "0; 0; 0; 0");
        row("set meta negative", {"1=columnSet LayerId,-5"}, "LayerId", "0; 0; 0; 0",
            "LossFileProcessor::setColumn()|Setting non-number meta column in set column command: LayerId");
        row("set unknown", {"1=columnSet Bogus,1"}, "Subject", fixtureSubject,
            "LossFileProcessor::columnSet()|Unknown column in set column command: Bogus");

        // Comparison filters.
        row("keep greater", {"1=filter keep, Subject > 100"}, "Subject", "150.00; 250.50");
        row("dump greater", {"1=filter dump, Subject > 100"}, "Subject", "50.00; 100.00");
        // A value with a fraction is read as 0, and every Subject is above 0, so all four rows
        // stay.
        row("keep fraction compares to 0", {"1=filter keep, Subject > 100.5"}, "Subject", fixtureSubject);
        // Without blanks around the comparator, the filter keeps every row and raises no error.
        // The next case does the same without the blank after the comma.
        row("no blanks round comparator", {"1=filter keep, Subject>100"}, "Subject", fixtureSubject);
        row("no blank after comma", {"1=filter keep,Subject > 100"}, "Subject", fixtureSubject);
        row("model id", {"1=filter keep, ModelId == 1"}, "Subject", "50.00; 100.00");
        row("iteration", {"1=filter keep, Iteration >= 2"}, "Subject", "100.00; 250.50");
        row("date", {"1=filter keep, Date < 11"}, "Subject", "50.00; 150.00");
        row("event id", {"1=filter keep, EventId != 3"}, "Subject", "50.00; 150.00; 250.50");
        row("meta", {"1=filter keep, RegionId <= 1"}, "RegionId", "1; -1");
        row("unknown column", {"1=filter keep, Bogus == 1"}, "Subject", fixtureSubject,
            "LossFileProcessor::ExpressionFilter()|Unknown column in filter: Bogus");
        // Loss values are scaled by 100: 92233720368547759 × 100 exceeds the qint64 maximum, while
        // 92233720368547758 × 100 = 9223372036854775800 does not.
        row("loss value too large", {"1=filter keep, Subject > 92233720368547759"}, "Subject", fixtureSubject,
            "LossFileProcessor::ExpressionFilter()|Value out of range in filter: 92233720368547759");
        row("loss value largest", {"1=filter keep, Subject < 92233720368547758"}, "Subject", fixtureSubject);
        row("loss value too small", {"1=filter keep, Subject > -92233720368547759"}, "Subject", fixtureSubject,
            "LossFileProcessor::ExpressionFilter()|Value out of range in filter: -92233720368547759");
        // Header columns are not scaled, so this value raises no error.
        row("header value large", {"1=filter keep, ModelId < 92233720368547759"}, "Subject", fixtureSubject);

        // Lists.
        row("dump empty list", {"1=list L, ''", "2=filter dump, ModelId, L"}, "Subject", fixtureSubject);
        row("keep empty list", {"1=list L, ''", "2=filter keep, ModelId, L"}, "Subject", "");
        // models.bin lists models 1 and 3, so keep leaves model ids 1, 1, 3 and dump leaves 2.
        row("keep listed", {"1=list L, modelFile", "2=filter keep, ModelId, L", files}, "ModelId", "1; 1; 3");
        row("dump listed", {"1=list L, modelFile", "2=filter dump, ModelId, L", files}, "ModelId", "2");
        row("list file not defined", {"1=list L, x"}, "Subject", fixtureSubject,
            process + "File 'x' not defined for id list 'L'");
        // Without the blank after the comma, L is never defined, which surfaces only when the
        // filter uses it.
        row("list without blank", {"1=list L,modelFile", "2=filter keep, ModelId, L", files}, "Subject",
            fixtureSubject, process + "Bad list 'L' defining filter list");
        row("list filter bad source", {"1=list L, ''", "2=filter keep, Subject, L"}, "Subject", fixtureSubject,
            process + "Bad source 'Subject' defining filter list");
        row("list filter header no source", {"1=list L, ''", "2=filter keep, Iteration, L"}, "Subject",
            fixtureSubject, process + "Bad source 'Iteration' defining filter list");
        row("list filter bad list", {"1=filter keep, ModelId, Nope"}, "Subject", fixtureSubject,
            process + "Bad list 'Nope' defining filter list");
        // Errors from reading id files keep their own context.
        row("list file errors pass through", {"1=list L, bad", "2=filter keep, ModelId, L", "bad=$dir/wrong.bin"},
            "Subject", fixtureSubject, "IdListFilter::IdListFilter()|Bad file format in id list filter '$dir/wrong.bin'");

        // Lookups and loaders.
        row("lookup", {"1=lookup R2, RegionId, regionFile, 0", "2=filter keep, R2 == 3", regionFile}, "RegionId",
            "1; 2");
        row("lookup default", {"1=lookup R2, RegionId, regionFile, 7", "2=filter keep, R2 == 7", regionFile},
            "RegionId", "-1");
        row("lookup default not a number", {"1=lookup R2, RegionId, regionFile, x", "2=filter keep, R2 == 0",
                                            regionFile}, "RegionId", "-1");
        // R2 gives 3, 3, 5, 1, and R3 maps those to 5, 5, 9 (5 is unlisted) and 3. Only the
        // RegionId -1 row ends with R3 == 3.
        row("lookup chained", {"1=lookup R2, RegionId, regionFile, 1", "2=lookup R3, R2, regionFile, 9",
                               "3=filter keep, R3 == 3", regionFile}, "RegionId", "-1");
        row("lookup bad source", {"1=lookup R2, Bogus, regionFile, 0", regionFile}, "Subject", fixtureSubject,
            process + "Bad source 'Bogus' defining lookup 'R2'");
        row("lookup loss column no source", {"1=lookup R2, Subject, regionFile, 0", regionFile}, "Subject",
            fixtureSubject, process + "Bad source 'Subject' defining lookup 'R2'");
        // The source is checked before the file name.
        row("lookup source before file", {"1=lookup R2, Bogus, nofile, 0"}, "Subject", fixtureSubject,
            process + "Bad source 'Bogus' defining lookup 'R2'");
        row("lookup file not defined", {"1=lookup R2, RegionId, nofile, 0"}, "Subject", fixtureSubject,
            process + "File 'nofile' not defined for id lookup 'R2'");
        row("lookup file errors pass through", {"1=lookup R2, RegionId, bad, 0", "bad=$dir/wrong.bin"}, "Subject",
            fixtureSubject, "IdLookupSource::IdLookupSource()|Bad file format in id lookup source '$dir/wrong.bin'");
        row("loader bad source", {"1=loader F, EventId, loadFile, 1", loadFile}, "Subject", fixtureSubject,
            process + "Bad source 'EventId' defining loader 'F'");
        row("loader file not defined", {"1=loader F, ModelId, nofile, 1"}, "Subject", fixtureSubject,
            process + "File 'nofile' not defined for loader 'F'");
        // models.bin carries a different magic and has no values, so the loader rejects it.
        row("loader file errors pass through", {"1=loader F, ModelId, bad, 1", "bad=$dir/models.bin"}, "Subject",
            fixtureSubject, "IdLookupLoader::IdLookupLoader()|Bad file format in id lookup loads '$dir/models.bin'");
        // In a comparison, Subject still means the loss column, so only the 100.00 row passes.
        row("lookup named after a loss column", {"1=lookup Subject, RegionId, regionFile, 0",
                                                 "2=filter keep, Subject == 100", regionFile},
            "Subject", "100.00");
        // As a list source, Subject means the lookup: 3, 3, 5, 0. The list {1, 3} keeps RegionId 1
        // and 2.
        row("lookup named after a loss column as source", {"1=lookup Subject, RegionId, regionFile, 0",
                                                           "2=list L, modelFile", "3=filter keep, Subject, L",
                                                           regionFile, files},
            "RegionId", "1; 2");
        row("lookup over its own meta column", {"1=lookup RegionId, RegionId, regionFile, 0", "2=list L, modelFile",
                                                "3=filter keep, RegionId, L", "4=filter keep, RegionId == 1",
                                                regionFile, files},
            "RegionId", "1");
        // A redefined name replaces the entry; objects built on the old one keep it.
        row("redefined source", {"1=lookup R2, RegionId, regionFile, 0", "2=lookup R3, R2, regionFile, 9",
                                 "3=lookup R2, RegionId, '', 8", "4=loader F, R2, '', 2", "5=columnLoad Subject,F",
                                 "6=filter keep, R3 == 5", regionFile},
            "Subject", "100.00; 300.00");

        // Script handling.
        row("not a command is skipped", {"1=/some/path.bin", "2=columnClear Layer"}, "Layer",
            "0.00; 0.00; 0.00; 0.00");
        row("leading blank matches nothing", {"1= columnClear Subject"}, "Subject", fixtureSubject);
        row("commands are case-sensitive", {"1=columnclear Subject"}, "Subject", fixtureSubject);
        // Strict mode throws on the path, after command 1 has cleared Layer.
        row("strict refuses", {"1=columnClear Layer", "2=/some/path.bin"}, "Layer", "0.00; 0.00; 0.00; 0.00",
            process + "Error: Unknown or malformed loss transform '/some/path.bin'", true);
        // Command 3 never runs, so Layer keeps its values.
        row("earlier commands stay", {"1=columnClear Subject", "2=columnClear Bogus", "3=columnClear Layer"},
            "Subject,Layer", "0.00,10.00; 0.00,20.00; 0.00,0.00; 0.00,5.00",
            "LossFileProcessor::columnClear()|Unknown column in clear column command: Bogus");
    }

    void process()
    {
        QFETCH(QStringList, script);
        QFETCH(bool, strict);
        QFETCH(QString, columns);
        QFETCH(QString, expected);
        QFETCH(QString, error);

        std::map<QString, QVariant> properties;
        for (const QString &entry : script) {
            // Splits at the first '=': the left side is the key and the rest is the command, with
            // "$dir" replaced by the shared folder.
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            QString value = entry.mid(eq + 1);
            value.replace(QLatin1String("$dir"), m_dir.path());
            properties[entry.left(eq)] = value;
        }

        LossFile file = fixture();
        QString thrown;
        try {
            LossFileProcessor::process(file, properties, strict);
        } catch (const HN::Exception &e) {
            thrown = e.context() + QLatin1Char('|') + e.message();
        }
        // An empty error string means process() must not throw.
        QCOMPARE(thrown, QString(error).replace(QLatin1String("$dir"), m_dir.path()));
        QCOMPARE(dump(file, columns), expected);
    }

    void sortedFlag_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("sorted");

        QTest::newRow("clear meta") << "columnClear RegionId" << false;
        QTest::newRow("swap meta") << "columnSwap RegionId,LayerId" << false;
        // Setting a meta column keeps the table sorted, while clearing or swapping one does not.
        QTest::newRow("set meta") << "columnSet RegionId,4" << true;
        QTest::newRow("load") << "columnLoad All,2" << true;
        QTest::newRow("filter") << "filter keep, Subject > 60" << true;
    }

    void sortedFlag()
    {
        QFETCH(QString, command);
        QFETCH(bool, sorted);

        LossFile file = fixture();
        // Strict, so a command that failed to parse would throw here rather than pass unnoticed.
        LossFileProcessor::process(file, {{QStringLiteral("1"), command}}, true);
        QCOMPARE(file.isSorted(), sorted);
    }

    void expressionFilter_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("comparator");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("scaled");
        QTest::addColumn<QString>("error");

        using F = LossFileProcessor::ExpressionFilter;
        QTest::newRow("iteration") << "Iteration" << "==" << "5" << int(F::Iteration) << qint64(5) << QString();
        QTest::newRow("date") << "Date" << "!=" << "5" << int(F::Date) << qint64(5) << QString();
        QTest::newRow("model id") << "ModelId" << ">" << "5" << int(F::ModelId) << qint64(5) << QString();
        QTest::newRow("event id") << "EventId" << ">=" << "5" << int(F::EventId) << qint64(5) << QString();
        QTest::newRow("meta") << "UserMeta5" << "<" << "-5" << int(F::Meta) << qint64(-5) << QString();
        // Loss values are scaled by 100, so 100 becomes 10000.
        QTest::newRow("loss") << "UserLoss5" << "<=" << "100" << int(F::Loss) << qint64(10000) << QString();
        QTest::newRow("source") << "R" << "==" << "x" << int(F::Source) << qint64(0) << QString();
        // A value that is not an integer is read as 0, without error.
        QTest::newRow("not a number") << "ModelId" << "==" << "1.5" << int(F::ModelId) << qint64(0) << QString();
        QTest::newRow("bad comparator") << "ModelId" << "=<" << "1" << 0 << qint64(0)
                                        << "LossFileProcessor::ExpressionFilter()|Unknown comparator in filter: =<";
    }

    // Built directly, as the script cannot reach every case.
    void expressionFilter()
    {
        QFETCH(QString, column);
        QFETCH(QString, comparator);
        QFETCH(QString, value);
        QFETCH(int, kind);
        QFETCH(qint64, scaled);
        QFETCH(QString, error);

        // The source map offers a single name, R, which ExpressionFilter resolves to the Source
        // kind.
        LossFileProcessor::Sources sources;
        sources[QStringLiteral("R")] = std::make_shared<ZR::ModelIdSource>();
        try {
            const LossFileProcessor::ExpressionFilter filter(column, comparator, value, true, sources);
            QVERIFY(error.isEmpty());
            QCOMPARE(int(filter.kind()), kind);
            QCOMPARE(filter.value(), scaled);
        } catch (const HN::Exception &e) {
            QCOMPARE(e.context() + QLatin1Char('|') + e.message(), error);
        }
    }
};

QTEST_GUILESS_MAIN(TestLossFileProcessor)
#include "tst_lossfileprocessor.moc"
