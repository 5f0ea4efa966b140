/*
 * Exercises LossFile through small tables. makeRow and table build rows and tables, and
 * iterationsOf and lossesOf read them back by logical row number. The tests check when the sorted
 * flag holds, how clean() sorts keys and merges equal ones, and how sparse columns behave. They
 * also cover loads, computed columns, copying and moving, concatenation, and the file entry
 * points. LogCapture installs a logger for its own lifetime, so a test can assert on the lines
 * LossFile logs. Each data-driven test pairs a _data function, which adds rows, with a slot that
 * reads them through QFETCH.
 */
#include "loss/lossfile.h"

#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <initializer_list>

using ZR::LossFile;

namespace {

// Builds one row whose header is iteration, 730, 5, eventId, in the order the processor test's
// fixture names as iteration, date, model id and event id. Losses are counts in hundredths:
// HNDecimal(1.5) reads back as 150 elsewhere in this file.
LossFile::Row makeRow(qint32 iteration, std::initializer_list<qint64> losses = {100},
                      std::initializer_list<qint32> metas = {}, qint32 eventId = 1)
{
    LossFile::Row row;
    row.header = {iteration, 730, 5, eventId};
    // Position in each list is the column index. In {5, 0, 0, 0, 0, 0, 7}, the 7 lands in loss
    // column 6, which shortColumns reads as Bonus. In metas {0, 3}, the 3 is meta column 1, read
    // there as ProgramId.
    int c = 0;
    for (qint32 m : metas)
        row.meta[c++] = m;
    c = 0;
    for (qint64 l : losses)
        row.loss[c++] = HNDecimal::fromCount(l);
    return row;
}

// Appends rows in the given order and never calls clean(), so an out-of-order list gives an
// unsorted table.
LossFile table(std::initializer_list<LossFile::Row> rows, int iterations = 100)
{
    LossFile file(iterations);
    for (const LossFile::Row &row : rows)
        file.append(row);
    return file;
}

// Walks logical row numbers, so on an unsorted table with an index the result follows the index,
// not the append order.
QList<qint32> iterationsOf(const LossFile &file)
{
    QList<qint32> result;
    for (size_t i = 0; i < file.rowCount(); ++i)
        result << file.header(i).iteration;
    return result;
}

// Reuses one Row as the buffer that row(i, row) fills on each step, and returns raw counts in
// hundredths.
QList<qint64> lossesOf(const LossFile &file, LossFile::LossColumn column)
{
    QList<qint64> result;
    LossFile::Row row;
    for (size_t i = 0; i < file.rowCount(); ++i) {
        file.row(i, row);
        result << row.loss[column].count();
    }
    return result;
}

class IterationFilter : public LossFile::Filter
{
public:
    explicit IterationFilter(qint32 below) : m_below(below) {}
    // Keeps rows strictly below the bound. IterationFilter(100) keeps every row of these tables,
    // and IterationFilter(-100) keeps none.
    bool match(const LossFile::Row &row) const override { return row.header.iteration < m_below; }

private:
    qint32 m_below;
};

// Factor taken from the row's LayerId; records what it was asked.
class LayerLoader : public LossFile::Loader
{
public:
    // Marked const but appends to a mutable list, so a test can later check which rows were asked
    // and in what order.
    double value(const LossFile::Row &row) const override
    {
        asked << row.header.iteration;
        // LayerId is meta column 0, so a row built with metas {2} is loaded by a factor of 2.
        return row.meta[LossFile::LayerId];
    }
    mutable QList<qint32> asked;
};

// Collects the lines the loss table logs while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        // Opens the logger at level Info in the temporary directory and makes it the global
        // instance, so LossFile's log lines land in a file this object can read.
        m_logger.open(QStringLiteral("vornick"), m_dir.path(), 1, int(HN::Logger::Level::Info));
        HN::Logger::setInstance(&m_logger);
    }
    // Uninstalls the global logger in the destructor body, which runs before m_logger is
    // destroyed, so the global never points at a dead logger.
    ~LogCapture() { HN::Logger::setInstance(nullptr); }

    QStringList messages() const
    {
        // Returns an empty list when the log file cannot be opened.
        QFile file(m_dir.filePath(QStringLiteral("vornick-01.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList result;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines)
            result << line.section(QLatin1Char(' '), 5);
        return result;
    }

private:
    // Declared before m_logger, so the directory exists when the logger opens in it and outlives
    // the logger on destruction.
    QTemporaryDir m_dir;
    HN::Logger m_logger;
};

using Operation = std::function<void(LossFile &)>;

} // namespace

// Needed so that QTest::addColumn and QFETCH can carry these types as test data.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(LossFile::Row)

class TestLossFile : public QObject
{
    Q_OBJECT

private slots:
    // An empty table starts sorted, and clean() on it changes neither the row count nor the
    // iteration count.
    void emptyTable()
    {
        LossFile file(250);
        QVERIFY(file.isSorted());
        QCOMPARE(file.rowCount(), size_t(0));
        QCOMPARE(file.iterations(), 250);
        file.clean();
        QVERIFY(file.isSorted());
        QCOMPARE(file.rowCount(), size_t(0));
        QCOMPARE(file.iterations(), 250);
        for (const auto &[name, column] : LossFile::lossColumnMap())
            QVERIFY2(!file.hasColumn(column), qPrintable(name));
    }

    // Checks 12 loss names and 9 meta names. Lookup is case-sensitive, so "subject" and "layerid"
    // are absent.
    void columnMaps()
    {
        const auto &loss = LossFile::lossColumnMap();
        const auto &meta = LossFile::metaColumnMap();
        QCOMPARE(loss.size(), size_t(12));
        QCOMPARE(meta.size(), size_t(9));
        QCOMPARE(loss.at(QStringLiteral("Subject")), LossFile::Subject);
        QCOMPARE(loss.at(QStringLiteral("RIP")), LossFile::RIP);
        QCOMPARE(loss.at(QStringLiteral("UserLoss5")), LossFile::UserLoss5);
        QCOMPARE(meta.at(QStringLiteral("LayerId")), LossFile::LayerId);
        QCOMPARE(meta.at(QStringLiteral("UserMeta5")), LossFile::UserMeta5);
        QVERIFY(loss.count(QStringLiteral("subject")) == 0);
        QVERIFY(meta.count(QStringLiteral("layerid")) == 0);
    }

    // Every operation against a sorted and an unsorted table. The tables
    // hold a LayerId column; the unsorted one has an index from a sort.
    void sortedFlag_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<bool>("sortedBefore");
        // -1: the flag stays as it was.
        QTest::addColumn<int>("expected");

        // Registers each operation twice: on a sorted table expecting whenSorted, and on an
        // unsorted one expecting whenUnsorted (1 sorted, 0 unsorted).
        auto add = [](const char *name, Operation op, int whenSorted, int whenUnsorted) {
            QTest::newRow(qPrintable(QStringLiteral("%1 / sorted").arg(QLatin1String(name)))) << op << true << whenSorted;
            QTest::newRow(qPrintable(QStringLiteral("%1 / unsorted").arg(QLatin1String(name)))) << op << false << whenUnsorted;
        };
        const int same = -1;
        // Appending a copy of the last row has an equal key, not a lower one, so a sorted table
        // stays sorted.
        add("append equal key", [](LossFile &f) { LossFile::Row r; f.row(f.rowCount() - 1, r); f.append(r); }, 1, 0);
        add("append above", [](LossFile &f) { f.append(makeRow(9, {1}, {1})); }, 1, 0);
        add("append below", [](LossFile &f) { f.append(makeRow(0, {1}, {1})); }, 0, 0);
        // Same header as the last row, but UserMeta5 -1 is below its 0. Meta values are part of
        // the key, so this counts as appending below.
        add("append meta below", [](LossFile &f) {
            LossFile::Row r;
            f.row(f.rowCount() - 1, r);
            r.meta[LossFile::UserMeta5] = -1;
            f.append(r);
        }, 0, 0);
        add("copy", [](LossFile &f) { LossFile copy(f); f = std::move(copy); }, same, same);
        // The moved-from table is empty and always reports sorted.
        add("moved-from side", [](LossFile &f) { LossFile taken(std::move(f)); }, 1, 1);
        add("filter keeping all", [](LossFile &f) { f.filter(IterationFilter(100)); }, 1, 0);
        // Filtering away every row leaves an empty table, which is sorted even when the source was
        // not.
        add("filter keeping none", [](LossFile &f) { f.filter(IterationFilter(-100)); }, 1, 1);
        // Concatenating even a single table yields a sorted result.
        add("concatenate", [](LossFile &f) { f = LossFile(std::vector<const LossFile *>{&f}); }, 1, 1);
        add("clean", [](LossFile &f) { f.clean(); }, 1, 1);
        // Any setMeta on a stored meta column clears the flag, even when it stores 0.
        add("setMeta stores", [](LossFile &f) { f.setMeta(LossFile::LayerId, 0, 7); }, 0, 0);
        add("setMeta stores 0 in place", [](LossFile &f) { f.setMeta(LossFile::LayerId, 0, 0); }, 0, 0);
        // RegionId is not stored in these tables, so writing 0 there stores nothing and leaves the
        // flag as it was.
        add("setMeta 0 past the end", [](LossFile &f) { f.setMeta(LossFile::RegionId, 0, 0); }, same, same);
        add("clearColumn present meta", [](LossFile &f) { f.clearColumn(LossFile::LayerId); }, 0, 0);
        add("clearColumn absent meta", [](LossFile &f) { f.clearColumn(LossFile::RegionId); }, same, same);
        // Every meta swap clears the flag: swapping two absent columns, and swapping LayerId with
        // itself, do so too.
        add("swap meta", [](LossFile &f) { f.swapColumns(LossFile::LayerId, LossFile::RegionId); }, 0, 0);
        add("swap absent meta", [](LossFile &f) { f.swapColumns(LossFile::UserMeta1, LossFile::RegionId); }, 0, 0);
        add("swap meta with itself", [](LossFile &f) { f.swapColumns(LossFile::LayerId, LossFile::LayerId); }, 0, 0);
        // Unlike setMeta, setColumn on a meta column leaves the flag unchanged.
        add("setColumn meta", [](LossFile &f) { f.setColumn(LossFile::LayerId, 7); }, same, same);
        add("setColumn meta 0", [](LossFile &f) { f.setColumn(LossFile::LayerId, 0); }, same, same);
        add("setColumn loss", [](LossFile &f) { f.setColumn(LossFile::Bonus, HNDecimal(2.5)); }, same, same);
        add("setColumn expression", [](LossFile &f) { f.setColumn(LossFile::Tax, QStringLiteral("Subject + 1")); }, same, same);
        add("setLoss", [](LossFile &f) { f.setLoss(LossFile::Subject, 0, HNDecimal(3.0)); }, same, same);
        add("applyLoad", [](LossFile &f) { f.applyLoad(LossFile::Subject, 2.0); }, same, same);
        add("applyLoads", [](LossFile &f) { f.applyLoads(LossFile::Subject, LayerLoader()); }, same, same);
        add("clearColumn loss", [](LossFile &f) { f.clearColumn(LossFile::Subject); }, same, same);
        add("swap loss", [](LossFile &f) { f.swapColumns(LossFile::Subject, LossFile::Layer); }, same, same);
    }

    void sortedFlag()
    {
        QFETCH(Operation, operation);
        QFETCH(bool, sortedBefore);
        QFETCH(int, expected);

        // Both tables hold keys 1, 2 and 3. The second is appended out of order so that clean()
        // has to build an index.
        LossFile file = sortedBefore ? table({makeRow(1, {100}, {1}), makeRow(2, {200}, {2}), makeRow(3, {300}, {3})})
                                     : table({makeRow(3, {300}, {3}), makeRow(1, {100}, {1}), makeRow(2, {200}, {2})});
        if (!sortedBefore) {
            file.clean();                    // builds the index
            // Key 0 is below every stored key, so the table is unsorted again while its index
            // remains.
            file.append(makeRow(0, {50}, {4})); // and leaves it unsorted
        }
        QCOMPARE(file.isSorted(), sortedBefore);
        operation(file);
        QCOMPARE(file.isSorted(), expected < 0 ? sortedBefore : expected == 1);
    }

    void appendToEmptyUnsortedTable()
    {
        LossFile file(10);
        // A self-swap of a meta column is the only way shown here to mark an empty table unsorted.
        file.swapColumns(LossFile::LayerId, LossFile::LayerId);
        QVERIFY(!file.isSorted());
        // Appending to an empty table makes it sorted again.
        file.append(makeRow(5));
        QVERIFY(file.isSorted());
    }

    void appendThenClean()
    {
        LossFile file = table({makeRow(1, {100}), makeRow(1, {20}), makeRow(2, {3})});
        QVERIFY(file.isSorted());
        // Key 1 after key 2 breaks the order. The two earlier rows with key 1 did not, because
        // equal keys keep a table sorted.
        file.append(makeRow(1, {4}));
        QVERIFY(!file.isSorted());
        file.clean();
        QVERIFY(file.isSorted());
        QCOMPARE(iterationsOf(file), (QList<qint32>{1, 2}));
        // clean() merges all three key-1 rows by summing their losses: 100 + 20 + 4 = 124.
        QCOMPARE(lossesOf(file, LossFile::Subject), (QList<qint64>{124, 3}));
    }

    void cleanMerges_data()
    {
        QTest::addColumn<QList<LossFile::Row>>("rows");
        QTest::addColumn<QList<qint32>>("iterations");
        QTest::addColumn<QList<qint64>>("subject");
        QTest::addColumn<QList<qint64>>("layer");

        // Layer sums like Subject: 20 + 300 = 320 and 2 + 30 = 32.
        QTest::newRow("A B B") << QList<LossFile::Row>{makeRow(1, {10, 1}), makeRow(2, {20, 2}), makeRow(2, {300, 30})}
                               << QList<qint32>{1, 2} << QList<qint64>{10, 320} << QList<qint64>{1, 32};
        QTest::newRow("B A B unsorted") << QList<LossFile::Row>{makeRow(2, {20, 2}), makeRow(1, {10, 1}), makeRow(2, {300, 30})}
                                        << QList<qint32>{1, 2} << QList<qint64>{10, 320} << QList<qint64>{1, 32};
        // Equal keys whose losses sum to zero in every column disappear from the table.
        QTest::newRow("cancel to zero") << QList<LossFile::Row>{makeRow(1, {500, 500}), makeRow(1, {-500, -500})}
                                        << QList<qint32>{} << QList<qint64>{} << QList<qint64>{};
        // Subject cancels to 0, but Layer keeps 7, so the row stays.
        QTest::newRow("cancel one column only") << QList<LossFile::Row>{makeRow(1, {500, 7}), makeRow(1, {-500, 0})}
                                                << QList<qint32>{1} << QList<qint64>{0} << QList<qint64>{7};
        // A row with no loss in any column is dropped by clean(), even without a partner row to
        // merge with.
        QTest::newRow("first row without loss") << QList<LossFile::Row>{makeRow(1, {0, 0}), makeRow(2, {5, 6})}
                                                << QList<qint32>{2} << QList<qint64>{5} << QList<qint64>{6};
        QTest::newRow("later row without loss") << QList<LossFile::Row>{makeRow(1, {5}), makeRow(2, {0}), makeRow(3, {1})}
                                                << QList<qint32>{1, 3} << QList<qint64>{5, 1} << QList<qint64>{0, 0};
        // Keys sort as signed numbers: -1, 0, 1.
        QTest::newRow("negative keys first") << QList<LossFile::Row>{makeRow(1, {1}), makeRow(-1, {2}), makeRow(0, {3})}
                                             << QList<qint32>{-1, 0, 1} << QList<qint64>{2, 3, 1} << QList<qint64>{0, 0, 0};
        // One case per meta column. The two copies of a merge to Subject 20, while b, whose meta
        // value is 2, sorts after them because 2 > 1. This shows that every meta column is part of
        // the key.
        for (int c = 0; c < LossFile::MetaColumnCount; ++c) {
            LossFile::Row a = makeRow(1, {10}, {1, 1, 1, 1, 1, 1, 1, 1, 1});
            LossFile::Row b = a;
            b.meta[c] = 2;
            QTest::newRow(qPrintable(QStringLiteral("meta %1 differs").arg(c)))
                << QList<LossFile::Row>{b, a, a} << QList<qint32>{1, 1} << QList<qint64>{20, 10} << QList<qint64>{0, 0};
        }
    }

    void cleanMerges()
    {
        QFETCH(QList<LossFile::Row>, rows);
        QFETCH(QList<qint32>, iterations);
        QFETCH(QList<qint64>, subject);
        QFETCH(QList<qint64>, layer);

        // The iteration count, 777, must survive clean().
        LossFile file(777);
        for (const LossFile::Row &row : rows)
            file.append(row);
        file.clean();
        QVERIFY(file.isSorted());
        QCOMPARE(file.iterations(), 777);
        QCOMPARE(iterationsOf(file), iterations);
        QCOMPARE(lossesOf(file, LossFile::Subject), subject);
        QCOMPARE(lossesOf(file, LossFile::Layer), layer);
    }

    void cleanOfCleanTableTouchesNothing()
    {
        LogCapture capture;
        LossFile file = table({makeRow(3, {30}), makeRow(1, {10}), makeRow(2, {20})});
        file.clean();
        QCOMPARE(iterationsOf(file), (QList<qint32>{1, 2, 3}));
        // Counts the lines already logged, so only the second clean()'s lines are compared.
        const int before = capture.messages().size();
        file.clean();
        const QStringList second = capture.messages().mid(before);
        // Already sorted and clean: no index is built and no state replaced.
        QCOMPARE(second, (QStringList{QStringLiteral("LossFile::clean()"), QStringLiteral("LossFile::I::sort()")}));
        QCOMPARE(iterationsOf(file), (QList<qint32>{1, 2, 3}));
        QCOMPARE(lossesOf(file, LossFile::Subject), (QList<qint64>{10, 20, 30}));
    }

    void sortLogsAndKeepsRowsInPlace()
    {
        LogCapture capture;
        LossFile file = table({makeRow(3, {30}), makeRow(1, {10}), makeRow(2, {20})});
        file.clean();
        const QStringList lines = capture.messages();
        // Three rows give a 24-byte index.
        QVERIFY(lines.contains(QStringLiteral("LossFile::I::sort(): Creating index (24 bytes)")));
        QVERIFY(lines.contains(QStringLiteral("LossFile::I::sort(): Standard sort of 3 rows")));
        // Unique keys with losses: the sort's index is all that changes.
        QCOMPARE(lines.count(QStringLiteral("LossFile::I::I(): Empty")), 1);
        // Writing through logical row numbers reaches the right rows.
        file.setLoss(LossFile::Layer, 0, HNDecimal(1.0));
        // Logical row 0 is key 1, which sits physically second. HNDecimal(1.0) reads back as 100.
        QCOMPARE(lossesOf(file, LossFile::Layer), (QList<qint64>{100, 0, 0}));
        file.setMeta(LossFile::LayerId, 2, 9);
        LossFile::Row row;
        file.row(2, row);
        QCOMPARE(row.header.iteration, 3);
        QCOMPARE(row.meta[LossFile::LayerId], 9);

        // A sorted table with an index that is no longer clean is rebuilt.
        file.clean();
        // Logical row 1 is key 2, whose only loss was Subject 20. Zeroing it leaves a row with no
        // loss, and the next clean() drops it.
        file.setLoss(LossFile::Subject, 1, HNDecimal());
        file.clean();
        QCOMPARE(iterationsOf(file), (QList<qint32>{1, 3}));
        QCOMPARE(lossesOf(file, LossFile::Subject), (QList<qint64>{10, 30}));
        QCOMPARE(lossesOf(file, LossFile::Layer), (QList<qint64>{100, 0}));
    }

    void rowsInOrderNeedNoIndex()
    {
        LogCapture capture;
        LossFile file = table({makeRow(1, {10}), makeRow(2, {20})});
        // The rows are already in key order, yet setMeta clears the flag.
        file.setMeta(LossFile::LayerId, 0, 1); // unsorted in name only
        QVERIFY(!file.isSorted());
        file.clean();
        QVERIFY(file.isSorted());
        // clean() finds the physical order already sorted and builds no index.
        QVERIFY(!capture.messages().join(QLatin1Char('\n')).contains(QStringLiteral("Creating index")));
    }

    void shortColumns()
    {
        LossFile file(10);
        file.append(makeRow(1, {5, 0, 0, 0, 0, 0, 7}));
        file.append(makeRow(2, {6}));
        file.append(makeRow(3, {7}));
        QVERIFY(file.hasColumn(LossFile::Bonus));
        // Layer holds only zeros, and zeros are never stored, so the column is absent.
        QVERIFY(!file.hasColumn(LossFile::Layer));   // zeros never stored
        QVERIFY(!file.hasColumn(LossFile::LayerId));
        QCOMPARE(lossesOf(file, LossFile::Bonus), (QList<qint64>{7, 0, 0}));

        // Writing zero into an absent column leaves it absent.
        file.setLoss(LossFile::Layer, 1, HNDecimal());
        QVERIFY(!file.hasColumn(LossFile::Layer));
        // Writing a nonzero value into the last row grows the column. The rows before it read 0.
        file.setLoss(LossFile::Layer, 2, HNDecimal::fromCount(42));
        QCOMPARE(lossesOf(file, LossFile::Layer), (QList<qint64>{0, 0, 42}));
        file.setMeta(LossFile::RegionId, 1, 4);
        LossFile::Row row;
        file.row(2, row);
        // RegionId is stored only up to row 1, so row 2 reads 0.
        QCOMPARE(row.meta[LossFile::RegionId], 0);
        file.row(1, row);
        QCOMPARE(row.meta[LossFile::RegionId], 4);

        // A short meta column counts as 0 in the key.
        LossFile keys(10);
        keys.append(makeRow(1, {1}, {0, 3}));
        // This row has no ProgramId, which counts as 0. That key (1, 0) is below (1, 3), so the
        // table is unsorted, and clean() keeps both rows with the 0 first.
        keys.append(makeRow(1, {1}));
        QVERIFY(!keys.isSorted());
        keys.clean();
        QCOMPARE(keys.rowCount(), size_t(2));
        keys.row(0, row);
        QCOMPARE(row.meta[LossFile::ProgramId], 0);
        keys.row(1, row);
        QCOMPARE(row.meta[LossFile::ProgramId], 3);
    }

    void setColumnValues()
    {
        LossFile file = table({makeRow(1), makeRow(2)});
        // 1.5 is stored as 150 hundredths in every row. Setting 0 then removes the column.
        file.setColumn(LossFile::Premium, HNDecimal(1.5));
        QCOMPARE(lossesOf(file, LossFile::Premium), (QList<qint64>{150, 150}));
        file.setColumn(LossFile::Premium, HNDecimal());
        QVERIFY(!file.hasColumn(LossFile::Premium));
        file.setColumn(LossFile::UserMeta3, 7);
        LossFile::Row row;
        file.row(1, row);
        QCOMPARE(row.meta[LossFile::UserMeta3], 7);
        file.setColumn(LossFile::UserMeta3, 0);
        QVERIFY(!file.hasColumn(LossFile::UserMeta3));
    }

    void swapColumns()
    {
        LossFile file = table({makeRow(1, {1, 2}, {3}), makeRow(2, {4}, {5, 6})});
        // A self-swap of a loss column changes nothing.
        file.swapColumns(LossFile::Subject, LossFile::Subject);
        QCOMPARE(lossesOf(file, LossFile::Subject), (QList<qint64>{1, 4}));
        // Bonus takes Layer's values 2 and 0, and Layer ends up absent, because the empty Bonus
        // column is what moved into it.
        file.swapColumns(LossFile::Layer, LossFile::Bonus);
        QVERIFY(!file.hasColumn(LossFile::Layer));
        QCOMPARE(lossesOf(file, LossFile::Bonus), (QList<qint64>{2, 0}));

        // A self-swap of a meta column still clears the sorted flag.
        file.swapColumns(LossFile::LayerId, LossFile::LayerId);
        QVERIFY(!file.isSorted());
        LossFile::Row row;
        file.row(1, row);
        QCOMPARE(row.meta[LossFile::LayerId], 5);
        // Row 1 was built with metas {5, 6}, so after the swap LayerId reads 6 and ProgramId reads
        // 5.
        file.swapColumns(LossFile::LayerId, LossFile::ProgramId);
        file.row(1, row);
        QCOMPARE(row.meta[LossFile::LayerId], 6);
        QCOMPARE(row.meta[LossFile::ProgramId], 5);
    }

    void filtering()
    {
        LossFile source = table({makeRow(1, {1}), makeRow(2, {0, 5}), makeRow(3, {3})}, 4000);
        // The filtering constructor copies the source's iteration count, even when no row passes.
        const LossFile kept(source, IterationFilter(3));
        QCOMPARE(iterationsOf(kept), (QList<qint32>{1, 2}));
        QCOMPARE(kept.iterations(), 4000);
        const LossFile none(source, IterationFilter(0));
        QCOMPARE(none.rowCount(), size_t(0));
        QCOMPARE(none.iterations(), 4000);

        LossFile withLoss = table({makeRow(1, {0}), makeRow(2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), makeRow(3, {2})});
        // A loss in column 11, the last loss column, is enough for a row to pass.
        withLoss.filter(NotZeroFilter());
        QCOMPARE(iterationsOf(withLoss), (QList<qint32>{2, 3}));

        // Filtering walks the logical order of an unsorted source.
        LossFile unsorted = table({makeRow(2), makeRow(1), makeRow(3)});
        // Filtering walks the rows in logical order and keeps only those below 3: 2, then 1. The
        // result keeps the unsorted flag.
        unsorted.filter(IterationFilter(3));
        QCOMPARE(iterationsOf(unsorted), (QList<qint32>{2, 1}));
        QVERIFY(!unsorted.isSorted());
    }

    void loads()
    {
        LossFile file = table({makeRow(1, {1, 1000}, {2}), makeRow(2, {3}, {3}), makeRow(3, {}, {4})});
        // Loading an absent column leaves it absent.
        file.applyLoad(LossFile::Bonus, 2.0);
        QVERIFY(!file.hasColumn(LossFile::Bonus));
        // Counts 1 and 3 times 1.5 give 1.5 and 4.5, which are stored as 2 and 5. Row 3 has no
        // Subject and stays 0.
        file.applyLoad(LossFile::Subject, 1.5);
        QCOMPARE(lossesOf(file, LossFile::Subject), (QList<qint64>{2, 5, 0}));
        // 1000 × 0.333 = 333.
        file.applyLoad(LossFile::Layer, 0.333);
        QCOMPARE(lossesOf(file, LossFile::Layer), (QList<qint64>{333, 0, 0}));

        LayerLoader loader;
        // Factors come from LayerId: 2 × 2 = 4 and 5 × 3 = 15. Row 3 lies past the short Subject
        // column, so it is never asked.
        file.applyLoads(LossFile::Subject, loader);
        // Only rows within the column's stored values are asked, in physical order.
        QCOMPARE(loader.asked, (QList<qint32>{1, 2}));
        QCOMPARE(lossesOf(file, LossFile::Subject), (QList<qint64>{4, 15, 0}));
    }

    void computedColumn_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QList<qint64>>("tax");

        // Rows: Subject 10.00 / 2.50, Bonus 0.01 / absent, LayerId 3 / 4, Tax 1.00 / absent.
        QTest::newRow("Subject * 2") << "Subject * 2" << QList<qint64>{2000, 500};
        // Row a's Bonus is 0.01, so 0.01 × 100 gives 1.00, or 100 hundredths.
        QTest::newRow("reads Bonus") << "Bonus * 100" << QList<qint64>{100, 0};
        // Row a: 1 × 1000 + 1 + 3 = 1004, stored as 100400. Row b: 2 × 1000 + 2 + 4 = 2006, stored
        // as 200600.
        QTest::newRow("header and meta") << "Iteration * 1000 + EventId + LayerId" << QList<qint64>{100400, 200600};
        // Tax reads its own value before the write: 1.00 + 1 gives 200, and an absent Tax reads 0,
        // giving 100.
        QTest::newRow("own previous value") << "Tax + 1" << QList<qint64>{200, 100};
        // 10.00 / 3 is stored as 333, and 2.50 / 3 as 83.
        QTest::newRow("rounding rule") << "Subject / 3" << QList<qint64>{333, 83};
        QTest::newRow("zero result") << "0" << QList<qint64>{0, 0};
        QTest::newRow("case-insensitive names") << "subject + SUBJECT" << QList<qint64>{2000, 500};
        // Row b's Subject 2.50 is not above 5, so the result is -1, stored as -100.
        QTest::newRow("conditional") << "if (Subject > 5, Subject, -1)" << QList<qint64>{1000, -100};
    }

    void computedColumn()
    {
        QFETCH(QString, expression);
        QFETCH(QList<qint64>, tax);
        LossFile::Row a = makeRow(1, {1000, 0, 0, 0, 100, 0, 1}, {3});
        a.header.eventId = 1;
        LossFile::Row b = makeRow(2, {250}, {4});
        b.header.eventId = 2;
        // b is appended first, so a clean() is needed before lossesOf lists key 1 ahead of key 2.
        LossFile file = table({b, a}); // physical order differs from logical
        file.setColumn(LossFile::Tax, expression);
        file.clean();
        QCOMPARE(lossesOf(file, LossFile::Tax), tax);
    }

    void computedColumnCompileError_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("empty table") << 0;
        QTest::newRow("with rows") << 2;
    }

    // An expression that does not compile throws, even on an empty table, and leaves the target
    // column untouched.
    void computedColumnCompileError()
    {
        QFETCH(int, rows);
        LossFile file(10);
        for (int i = 0; i < rows; ++i)
            file.append(makeRow(i + 1, {100}));
        const QString expression = QStringLiteral("Subject * Unknown");
        try {
            file.setColumn(LossFile::Subject, expression);
            QFAIL("no exception");
        } catch (const HN::Exception &e) {
            QCOMPARE(e.context(), QStringLiteral("LossFile::I::setColumn()"));
            QCOMPARE(e.message(), QStringLiteral("Error compiling expression: Subject * Unknown"));
        }
        // Every row still holds its original Subject of 100.
        QCOMPARE(lossesOf(file, LossFile::Subject), QList<qint64>(rows, 100));
    }

    void copyAndMove()
    {
        LossFile source = table({makeRow(2, {5}, {1}), makeRow(1, {7})}, 3000);
        // clean() builds an index, and the append below makes the table unsorted again. The copy
        // must carry both.
        source.clean();
        source.append(makeRow(0, {9}));
        const LossFile copy(source);
        QCOMPARE(copy.isSorted(), false);
        QCOMPARE(iterationsOf(copy), iterationsOf(source));
        QCOMPARE(lossesOf(copy, LossFile::Subject), lossesOf(source, LossFile::Subject));
        QCOMPARE(copy.hasColumn(LossFile::LayerId), true);

        LossFile moved(std::move(source));
        // The moved-from table is empty, keeps its iteration count of 3000 and reports sorted.
        QCOMPARE(source.rowCount(), size_t(0));
        QCOMPARE(source.iterations(), 3000);
        QVERIFY(source.isSorted());
        // The logical order comes from the index (1, 2) with the appended 0 last.
        QCOMPARE(iterationsOf(moved), (QList<qint32>{1, 2, 0}));

        LossFile target(5);
        // Move assignment takes over the source's iteration count, replacing the target's own 5.
        target = std::move(moved);
        QCOMPARE(target.iterations(), 3000);
        QCOMPARE(target.rowCount(), size_t(3));
        QCOMPARE(moved.rowCount(), size_t(0));
        QCOMPARE(moved.iterations(), 3000);
        target.clean();
        QCOMPARE(iterationsOf(target), (QList<qint32>{0, 1, 2}));
        QCOMPARE(iterationsOf(copy), (QList<qint32>{1, 2, 0})); // the copy is independent
    }

    // The combined table reports 5000 iterations, is sorted, and merges the equal key 2: 5 + 7 =
    // 12.
    void concatenate()
    {
        const LossFile a = table({makeRow(2, {5}), makeRow(1, {1})}, 1000);
        const LossFile b = table({makeRow(2, {7}), makeRow(3, {1})}, 5000);
        const LossFile both(std::vector<const LossFile *>{&a, &b});
        QCOMPARE(both.iterations(), 5000);
        QVERIFY(both.isSorted());
        QCOMPARE(iterationsOf(both), (QList<qint32>{1, 2, 3}));
        QCOMPARE(lossesOf(both, LossFile::Subject), (QList<qint64>{1, 12, 1}));
        // Concatenating nothing gives 0 iterations and no rows.
        const LossFile none{std::vector<const LossFile *>{}};
        QCOMPARE(none.iterations(), 0);
        QCOMPARE(none.rowCount(), size_t(0));
    }

    void fileEntryPoints()
    {
        QTemporaryDir dir;
        const LossFile file = table({makeRow(1)});
        const QString path = dir.filePath(QStringLiteral("unknown.hplf"));
        // Saving in the Unknown format writes no file.
        file.save(LossFile::Format::Unknown, path);
        QVERIFY(!QFile::exists(path));

        try {
            LossFile missing(path);
            QFAIL("no exception");
        } catch (const HN::Exception &e) {
            // A missing file fails in format detection.
            QCOMPARE(e.context(), QStringLiteral("LossFile::I::detectFormat()"));
        }
        QFile small(path);
        QVERIFY(small.open(QIODevice::WriteOnly));
        // Eight bytes of an unknown type pass detection, then fail in the constructor.
        small.write("12345678");
        small.close();
        try {
            LossFile unknown(path);
            QFAIL("no exception");
        } catch (const HN::Exception &e) {
            QCOMPARE(e.context(), QStringLiteral("LossFile::LossFile()"));
            QCOMPARE(e.message(), QStringLiteral("Error: unknown file type"));
        }
    }
};

QTEST_GUILESS_MAIN(TestLossFile)
#include "tst_lossfile.moc"
