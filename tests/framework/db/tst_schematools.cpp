/*
 * Tests HNSchemaTools::doExec and the select templates against real SQLite files, checking both
 * return values and what HN::Logger writes. init opens a new database file for every test function
 * and data row, and deletes the log file before installing a fresh logger. cleanup detaches the
 * logger before destroying it and closes the database, so each case sees only its own tables and
 * log lines. Results are read back through select itself, into vectors of small structs whose
 * fields follow the selected columns, or into an unordered_map keyed by ZR::Tash.
 */
#include "framework/core/hnhash.h"
#include "framework/core/hnlogger.h"
#include "framework/db/hnschematools.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {

// Row type for typedColumns; its fields are in the same order as the selected columns: text, hash,
// time, number, flag, big.
struct Row
{
    QString text;
    HN::Hash hash;
    QDateTime time;
    int number = 0;
    bool flag = false;
    qint64 big = 0;
};

// Map value in selectIntoMap; its first field has the map's key type and takes the first selected
// column.
struct Pair
{
    ZR::Tash tash;
    QString text;
};

// 64 lower-case hex digits; their upper-case form must decode to the same hash.
const QString Lower = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

} // namespace

// Each test works on a real database file and a real log file.
class TestSchemaTools : public QObject
{
    Q_OBJECT

private:
    // Holds every case's database file and the log file for the whole run.
    QTemporaryDir m_dir;
    sqlite3 *m_db = nullptr;
    std::unique_ptr<HN::Logger> m_logger;
    // Numbers the database files so each case gets a new one: case1.db, case2.db and so on.
    int m_case = 0;

    // The first file of the logger opened with the name schema.
    QString logPath() const { return m_dir.filePath(QStringLiteral("schema-01.log")); }

    QStringList logLines() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Keeps lvl:1 lines tagged sys:11 and drops everything up to the message; the 6 skipped
    // characters are "lvl:1 " itself, so a line ending in sys:11 lvl:1 X gives X.
    QStringList errorLines() const
    {
        QStringList errors;
        for (const QString &line : logLines())
            if (line.contains(QLatin1String("sys:11 lvl:1 ")))
                errors << line.mid(line.indexOf(QLatin1String("lvl:1 ")) + 6);
        return errors;
    }

    // Lists table names in name order through select into a one-field struct.
    QStringList tables() const
    {
        struct Name
        {
            QString name;
        };
        std::vector<Name> names;
        HNSchemaTools::select(names, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"), m_db);
        QStringList result;
        for (const Name &n : names)
            result << n.name;
        return result;
    }

    // Runs setup SQL straight through SQLite so a case is not prepared by the code under test; a
    // failure reports SQLite's own message.
    void exec(const char *sql)
    {
        QVERIFY2(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sqlite3_errmsg(m_db));
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // Deleted so errorLines only sees what this case logs.
        QFile::remove(logPath());
        const QString path = m_dir.filePath(QStringLiteral("case%1.db").arg(++m_case));
        QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                 SQLITE_OK);
        m_logger = std::make_unique<HN::Logger>();
        m_logger->open(QStringLiteral("schema"), m_dir.path(), 1, 5);
        HN::Logger::setInstance(m_logger.get());
    }

    void cleanup()
    {
        // The installed pointer is cleared before the logger is destroyed so no log call reaches a
        // destroyed object.
        HN::Logger::setInstance(nullptr);
        m_logger.reset();
        sqlite3_close(m_db);
        m_db = nullptr;
    }

    void doExec_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<QString>("error");

        QTest::newRow("two tables") << "CREATE TABLE a (x INT);CREATE TABLE b (y INT)" << true
                                    << QStringList{"a", "b"} << QString();
        QTest::newRow("trailing semicolon and newlines")
            << "\n\nCREATE TABLE a (x INT); \nCREATE TABLE b (y INT);\n\n" << true << QStringList{"a", "b"} << QString();
        QTest::newRow("double semicolon") << "CREATE TABLE a (x INT);;CREATE TABLE b (y INT);" << true
                                          << QStringList{"a", "b"} << QString();
        // A statement that answers with a row does not count as a failure.
        QTest::newRow("pragma answering a row") << "PRAGMA journal_mode = WAL;CREATE TABLE a (x INT);" << true
                                                << QStringList{"a"} << QString();
        QTest::newRow("comment-only part") << "CREATE TABLE a (x INT);\n-- done\n;" << true << QStringList{"a"}
                                           << QString();
        // A script with nothing to run counts as success.
        QTest::newRow("empty script") << "" << true << QStringList() << QString();
        QTest::newRow("blank script") << " ;\n; \t" << true << QStringList() << QString();
        // doExec runs statements in order and stops at the first failure without undoing earlier
        // ones. Here a stays, c is never created, and exactly one error line carries SQLite's
        // message.
        QTest::newRow("existing table stops the script")
            << "CREATE TABLE a (x INT);CREATE TABLE a (x INT);CREATE TABLE c (z INT);" << false << QStringList{"a"}
            << "HNSchemaTools::doExec(): table a already exists";
        QTest::newRow("syntax error") << "CREATE TABLE a (x INT);CREATE TABLEX b;" << false << QStringList{"a"}
                                      << "HNSchemaTools::doExec(): near \"TABLEX\": syntax error";
        QTest::newRow("constraint while running")
            << "CREATE TABLE a (x INT PRIMARY KEY);INSERT INTO a VALUES (1);INSERT INTO a VALUES (1);CREATE TABLE c (z INT)"
            << false << QStringList{"a"} << "HNSchemaTools::doExec(): UNIQUE constraint failed: a.x";
    }

    void doExec()
    {
        QFETCH(QString, script);
        QFETCH(bool, result);
        QFETCH(QStringList, tables);
        QFETCH(QString, error);

        QCOMPARE(HNSchemaTools::doExec(script, m_db), result);
        QCOMPARE(this->tables(), tables);
        QCOMPARE(errorLines(), error.isEmpty() ? QStringList() : QStringList{error});
    }

    void walStaysWithTheFile()
    {
        QVERIFY(HNSchemaTools::doExec(QStringLiteral("PRAGMA journal_mode = WAL;"), m_db));
        struct Mode
        {
            QString mode;
        };
        std::vector<Mode> rows;
        QVERIFY(HNSchemaTools::select(rows, QStringLiteral("PRAGMA journal_mode"), m_db));
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows.front().mode, QStringLiteral("wal"));
    }

    void typedColumns()
    {
        exec("CREATE TABLE t (k INT, text TEXT, hash TEXT, time INT, number INT, flag INT, big INT)");
        const QByteArray upper = Lower.toUpper().toLatin1();
        const QByteArray insert =
            "INSERT INTO t VALUES "
            "(1, 'h\xc3\xa9llo', '" + Lower.toLatin1() + "', 0, -7, 1, 9007199254740993),"
            "(2, NULL, '" + upper + "', -1, 2147483647, 0, -1),"
            "(3, '', 'abc', 1, NULL, 42, NULL),"
            "(4, 'x', NULL, NULL, 0, NULL, 0)";
        exec(insert.constData());

        // The vector starts with one row and select appends, so four table rows give five entries
        // and the first is untouched.
        std::vector<Row> rows{Row{QStringLiteral("kept"), {}, {}, 0, false, 0}};
        QVERIFY(HNSchemaTools::select(rows, QStringLiteral("SELECT text, hash, time, number, flag, big FROM t ORDER BY k"),
                                      m_db));
        QCOMPARE(rows.size(), size_t(5));
        QCOMPARE(rows[0].text, QStringLiteral("kept"));

        const HN::Hash expected = HN::Hash::fromHex(Lower);
        QVERIFY(expected != HN::Hash());
        QCOMPARE(rows[1].text, QStringLiteral("h\u00e9llo"));
        QCOMPARE(rows[1].hash, expected);
        // Times are milliseconds since the epoch, given in local time. The test expects -1 to give
        // a null QDateTime and SQL NULL to give the epoch itself, as rows 2 and 4 show.
        QCOMPARE(rows[1].time.toUTC(), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(rows[1].time.timeSpec(), Qt::LocalTime);
        QCOMPARE(rows[1].number, -7);
        QCOMPARE(rows[1].flag, true);
        // 2^53 + 1 cannot be held exactly by a double, so this checks that the column is read as a
        // 64-bit integer.
        QCOMPARE(rows[1].big, Q_INT64_C(9007199254740993));

        QVERIFY(rows[2].text.isEmpty());
        QCOMPARE(rows[2].hash, expected);
        QVERIFY(rows[2].time.isNull());
        QCOMPARE(rows[2].number, 2147483647);
        QCOMPARE(rows[2].flag, false);
        QCOMPARE(rows[2].big, Q_INT64_C(-1));

        // abc is not a hash, and NULL gives an empty one.
        QCOMPARE(rows[3].hash, HN::Hash());
        QCOMPARE(rows[3].time.toMSecsSinceEpoch(), Q_INT64_C(1));
        QCOMPARE(rows[3].number, 0);
        // Any nonzero integer, here 42, reads as true; NULL numbers and flags read as 0 and false.
        QCOMPARE(rows[3].flag, true);
        QCOMPARE(rows[3].big, Q_INT64_C(0));

        QCOMPARE(rows[4].hash, HN::Hash());
        QVERIFY(!rows[4].time.isNull());
        QCOMPARE(rows[4].time.toMSecsSinceEpoch(), Q_INT64_C(0));
        QCOMPARE(rows[4].flag, false);
    }

    void selectFailures()
    {
        exec("CREATE TABLE t (x INT)");
        struct X
        {
            int x = 0;
        };
        std::vector<X> rows;
        // An empty result still counts as success.
        QVERIFY(HNSchemaTools::select(rows, QStringLiteral("SELECT x FROM t"), m_db));
        QVERIFY(rows.empty());

        QVERIFY(!HNSchemaTools::select(rows, QStringLiteral("SELEC x FROM t"), m_db));
        QVERIFY(rows.empty());
        QCOMPARE(errorLines(), QStringList{"HNSchemaTools::select(): near \"SELEC\": syntax error"});

        // The third row overflows while the query runs: the first two stay.
        exec("INSERT INTO t VALUES (1), (2), (3), (4)");
        // abs(-9223372036854775808) has no positive 64-bit result, so SQLite raises an error on
        // that row and select returns false.
        QVERIFY(!HNSchemaTools::select(
            rows, QStringLiteral("SELECT CASE WHEN x = 3 THEN abs(-9223372036854775807 - 1) ELSE x END FROM t"),
            m_db));
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[1].x, 2);
        QCOMPARE(errorLines().size(), 1);
    }

    void selectIntoMap()
    {
        exec("CREATE TABLE t (k INT, tash TEXT, text TEXT)");
        // 64 f digits decode to a second, different hash.
        const QByteArray other = QByteArray(64, 'f');
        const QByteArray insert = "INSERT INTO t VALUES (1, '" + Lower.toLatin1() + "', 'first'), (2, '" + other +
                                  "', 'other'), (3, '" + Lower.toUpper().toLatin1() + "', 'second')";
        exec(insert.constData());

        std::unordered_map<ZR::Tash, Pair, HN::Hash::Hasher> rows;
        QVERIFY(HNSchemaTools::select(rows, QStringLiteral("SELECT tash, text FROM t ORDER BY k"), m_db));
        // Rows 1 and 3 decode to the same hash, so the map has two entries, and the key keeps
        // first because the later duplicate does not replace it.
        QCOMPARE(rows.size(), size_t(2));
        const ZR::Tash key(HN::Hash::fromHex(Lower));
        QCOMPARE(rows.at(key).text, QStringLiteral("first"));
        QCOMPARE(rows.at(ZR::Tash(HN::Hash::fromHex(QString::fromLatin1(other)))).text, QStringLiteral("other"));

        const QStringList lines = logLines();
        // The test expects a lvl:5 line that ends with the SQL that select ran.
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &line) {
            return line.endsWith(QLatin1String("sys:11 lvl:5 HNSchemaTools::select() (std::unordered_set) SQL: "
                                               "SELECT tash, text FROM t ORDER BY k"));
        }));
    }
};

// Runs the tests in a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestSchemaTools)
#include "tst_schematools.moc"
