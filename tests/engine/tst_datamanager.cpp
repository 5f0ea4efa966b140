/*
 * Exercises ZR::DataManager against a real SQLite file, in a fresh temporary repository for each
 * test function. init() builds a logger, a settings store and a repo manager and makes the first
 * two process-wide instances; cleanup() tears them down in reverse, so no test sees another test's
 * file or log. Each test drives the data manager through its public reads and writes while a
 * second connection (Other) inserts, locks or inspects rows behind its back, and the assertions
 * check both the returned values and the raw table contents. Errors and waits are observed through
 * the log file, whose matching lines logCount() counts, so log wording is part of what is checked.
 */
#include "engine/datamanager.h"

#include "framework/core/hnlogger.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/repo/hnrepomanager.h"
#include "tests/engine/lockwaitwatch.h"
#include "tests/engine/otherconnection.h"
#include "tests/engine/statementhook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

using ZR::DataManager;
namespace Data = ZR::Data;

namespace {

using Test::Other;
using Test::quoted;

// Builds a TaskInfo whose tash is the hash of seed and whose error text names the seed, so
// distinct seeds give distinct primary keys; every other field holds a fixed non-null value so a
// round trip can be compared field by field.
Data::TaskInfo taskInfo(const QString &seed)
{
    Data::TaskInfo info;
    info.tash = ZR::Tash(HN::Hash::fromString(seed));
    info.start = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    info.nodeId = QStringLiteral("inproc:1");
    info.lastPoll = QDateTime::fromMSecsSinceEpoch(1700000005000, Qt::UTC);
    info.lastError = QStringLiteral("Error: %1").arg(seed);
    // 2^40 = 1099511627776 does not fit in 32 bits, so reading it back proves resultSize is stored
    // as a 64-bit integer; taskInfoRecords expects exactly this number in the file.
    info.resultSize = Q_INT64_C(1) << 40;
    return info;
}

#ifdef Q_OS_LINUX
// Open descriptors of this process on the file: one per SQLite connection.
int openDescriptors(const QString &path)
{
    // Canonical form, because the /proc/self/fd links point at the resolved path and a plain
    // string compare must match it.
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System keeps entries whose targets are not regular files, such as sockets and pipes,
    // so the loop walks the whole descriptor table.
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target)
            ++count;
    }
    return count;
}
#endif

} // namespace

// Qt Test runs each private slot as a test function and calls init() before and cleanup() after
// each one, so every test starts from an empty temporary directory in which the database does not
// yet exist.
class TestDataManager : public QObject
{
    Q_OBJECT

private:
    // Owns the directory that holds everything a test writes; cleanup() destroys it last, after
    // the logger, settings and repo are gone.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HN::Logger> m_logger;
    std::unique_ptr<HNSettingsStore> m_settings;
    std::unique_ptr<HN::RepoManager> m_repo;
    // Where the data manager's file lives inside m_repo; it is computed in init() so tests can
    // open it with Other before or after a DataManager exists.
    QString m_dbPath;

    // Rereads the whole log file on each call, so counts include every line written since init();
    // a file that cannot be opened, as when nothing was logged, gives an empty list instead of a
    // failure.
    QStringList logLines() const
    {
        QFile file(m_dir->filePath(QStringLiteral("logs/test-01.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Counts lines, not occurrences: a line holding text twice still counts once.
    int logCount(const QString &text) const
    {
        int count = 0;
        for (const QString &line : logLines())
            count += line.contains(text) ? 1 : 0;
        return count;
    }

    // rest is raw SQL for the remaining five Job columns in table order (priority, paused,
    // timestamp, size, complete), so callers can pass NULL. A failed QVERIFY here returns only
    // from this helper, but Qt Test still records the failure against the calling test.
    void insertJob(Other &other, const QString &model, const QString &vertex, const QString &rest)
    {
        QVERIFY(other.exec(QStringLiteral("INSERT INTO Job VALUES (%1, %2, %3);").arg(quoted(model), quoted(vertex), rest)));
    }

private slots:
    // The logger and settings become global instances before the repo manager and any DataManager
    // exist, so everything built afterwards logs to this test's file and reads this test's
    // settings.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_logger = std::make_unique<HN::Logger>();
        m_logger->open(QStringLiteral("test"), m_dir->filePath(QStringLiteral("logs")), 5, 5);
        HN::Logger::setInstance(m_logger.get());
        m_settings = std::make_unique<HNSettingsStore>(m_dir->filePath(QStringLiteral("settings.ini")));
        HNSettingsStore::setInstance(m_settings.get());
        m_repo = std::make_unique<HN::RepoManager>(m_dir->filePath(QStringLiteral("repo")));
        // Only the path is computed here; newFileAsTheShellSeesIt checks that nothing exists at it
        // until a DataManager is constructed.
        m_dbPath = m_repo->path(DataManager::databaseHash(), false);
    }

    // Each global instance is cleared before its object is destroyed, so no pointer dangles until
    // the next init(); removing the directory last deletes the database and the log.
    void cleanup()
    {
        m_repo.reset();
        HNSettingsStore::setInstance(nullptr);
        m_settings.reset();
        HN::Logger::setInstance(nullptr);
        m_logger.reset();
        m_dir.reset();
    }

    // Checks the on-disk format as an independent client reads it: the file appears only once a
    // DataManager is constructed, and the sqlite3 shell reports the page size, WAL journal mode
    // and the exact CREATE TABLE text of all three tables.
    void newFileAsTheShellSeesIt()
    {
        QCOMPARE(DataManager::databaseHash(), HN::Hash::fromString(QStringLiteral("Data Manager Database")));
        const QString hex = DataManager::databaseHash().toHex();
        // The repo stores the file as bin/<first two hex digits>/<full hex>; a hex of ab12… would
        // land at repo/bin/ab/ab12….
        QCOMPARE(m_dbPath, m_dir->filePath(QStringLiteral("repo/bin/%1/%2").arg(hex.left(2), hex)));
        QVERIFY(!QFileInfo::exists(m_dbPath));
        { DataManager data(*m_repo); }
        QVERIFY(QFileInfo::exists(m_dbPath));

        const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        // Skipped rather than failed where the shell is missing; the existence checks above have
        // already run.
        if (shell.isEmpty())
            QSKIP("the sqlite3 shell is not installed");
        QProcess process;
        process.start(shell, {QStringLiteral("-batch"), m_dbPath,
                              QStringLiteral("PRAGMA page_size; PRAGMA journal_mode; "
                                             "SELECT name || ':' || sql FROM sqlite_master WHERE type = 'table' "
                                             "ORDER BY name;")});
        // -batch keeps the shell from prompting, and the 30 s limit keeps a hung shell from
        // stalling the suite.
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        // Compared byte for byte, because sqlite_master keeps each CREATE statement as it was
        // executed; the indentation and the blank line before the TaskInfo table's closing
        // parenthesis are therefore part of the expected output.
        const QString expected = QStringLiteral(
            "4096\n"
            "wal\n"
            "Job:CREATE TABLE Job (\n"
            "    model     TEXT NOT NULL,\n"
            "    vertex    TEXT NOT NULL,\n"
            "    priority  INT,\n"
            "    paused    INT,\n"
            "    timestamp INT,\n"
            "    size      INT,\n"
            "    complete  INT,\n"
            "    PRIMARY KEY ( model, vertex ) ON CONFLICT REPLACE\n"
            ")\n"
            "Model:CREATE TABLE Model (\n"
            "    name TEXT NOT NULL,\n"
            "    mash TEXT NOT NULL,\n"
            "    PRIMARY KEY ( name ) ON CONFLICT REPLACE\n"
            ")\n"
            "TaskInfo:CREATE TABLE TaskInfo (\n"
            "    tash        TEXT NOT NULL,\n"
            "    start       INT,\n"
            "    nodeId      TEXT,\n"
            "    lastPoll    INT,\n"
            "    lastError   TEXT,\n"
            "    resultSize  INT,\n"
            "    PRIMARY KEY ( tash ) ON CONFLICT REPLACE\n"
            "\n"
            ")\n");
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), expected);
    }

    // Rows written by one DataManager, and rows added by another connection between runs, are
    // visible to the next DataManager on the same file, which must find the existing schema
    // instead of creating it again.
    void reopeningKeepsRowsAndRunsNoScript()
    {
        {
            DataManager data(*m_repo);
            QVERIFY(data.upsert(taskInfo(QStringLiteral("a"))));
        }
        {
            Other other(m_dbPath);
            // Sixty-four 'a' characters form a well-formed hex mash, so models() reads this row as
            // valid.
            QVERIFY(other.exec(QStringLiteral("INSERT INTO Model VALUES ('m', '%1');").arg(QString(64, 'a'))));
        }
        // A new instance on the same repo reopens the existing file.
        DataManager data(*m_repo);
        bool ok = false;
        QCOMPARE(data.models(&ok).size(), size_t(1));
        QVERIFY(ok);
        QCOMPARE(data.taskInfos().size(), size_t(1));
        // A second run of the script would have failed on the existing tables.
        QCOMPARE(logCount(QStringLiteral("HNSchemaTools::doExec()")), 0);
        QCOMPARE(logCount(QStringLiteral("already exists")), 0);
    }

    // A file that exists without its tables, or with some of them (a schema
    // script cut short), gets the missing ones; rows already there stay.
    void missingTablesAreCreated_data()
    {
        // before is SQL run on an empty file ahead of the manager; modelRows is the expected Model
        // row count, kept as text to compare with QString::number.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("modelRows");
        QTest::newRow("empty file") << QString() << QStringLiteral("0");
        // Only the Model table exists here, holding one row; the manager must add Job and TaskInfo
        // and keep that row.
        QTest::newRow("Model table only")
            << QStringLiteral("CREATE TABLE Model (name TEXT NOT NULL, mash TEXT NOT NULL); "
                              "INSERT INTO Model VALUES ('kept', '%1');")
                   .arg(QString(64, 'a'))
            << QStringLiteral("1");
    }
    void missingTablesAreCreated()
    {
        QFETCH(QString, before);
        QFETCH(QString, modelRows);
        // A zero-length file, which SQLite opens as an empty database, so the manager meets an
        // existing file with no tables instead of no file at all.
        QVERIFY(QDir().mkpath(QFileInfo(m_dbPath).path()));
        QFile file(m_dbPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        if (!before.isEmpty()) {
            Other other(m_dbPath);
            // Statements are split on ';' and terminated again, which works only while the data
            // holds no semicolon inside a literal.
            for (const QString &statement : before.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                QVERIFY(other.exec(statement + QLatin1Char(';')));
        }

        DataManager data(*m_repo);
        bool ok = false;
        QCOMPARE(QString::number(data.models(&ok).size()), modelRows);
        QVERIFY(ok);
        QVERIFY(data.upsert(taskInfo(QStringLiteral("a"))));
        QCOMPARE(data.taskInfos(&ok).size(), size_t(1));
        QVERIFY(ok);
        // The returned jobs are ignored; the success flag alone proves the Job table is readable.
        data.jobs(&ok);
        QVERIFY(ok);
        Other other(m_dbPath);
        // Exactly three tables: none is duplicated, and the hand-made Model table stays beside the
        // two new ones.
        QCOMPARE(other.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table';")),
                 QStringLiteral("3"));
        // 'lvl:1 ' is the prefix of the error lines checked in unreadableFile, so zero means no
        // such line was logged.
        QCOMPARE(logCount(QStringLiteral("lvl:1 ")), 0);
    }

    // Model rows written directly by another connection are read with their mash parsed as hex,
    // and TaskInfo rows from outside reach the file reads at once but the cache only through a new
    // manager.
    void rowsOfAnotherConnection()
    {
        DataManager data(*m_repo);
        Other other(m_dbPath);
        const HN::Hash h = HN::Hash::fromString(QStringLiteral("model"));
        QVERIFY(other.exec(QStringLiteral("INSERT INTO Model VALUES ('lower', '%1');").arg(h.toHex())));
        QVERIFY(other.exec(QStringLiteral("INSERT INTO Model VALUES ('upper', '%1');").arg(h.toHex().toUpper())));
        QVERIFY(other.exec(QStringLiteral("INSERT INTO Model VALUES ('short', '%1');").arg(h.toHex().left(63))));
        // Same name as the first row, so ON CONFLICT REPLACE swaps the row and three rows remain.
        QVERIFY(other.exec(QStringLiteral("INSERT INTO Model VALUES ('lower', '%1');").arg(QString(64, 'b'))));

        bool ok = false;
        const std::vector<Data::Model> models = data.models(&ok);
        QVERIFY(ok);
        QCOMPARE(models.size(), size_t(3));
        // Capital hex parses to the same hash, while 63 digits read as a default HN::Hash; a bad
        // mash neither drops its row nor fails the read.
        for (const Data::Model &model : models) {
            if (model.name == QLatin1String("lower"))
                QCOMPARE(model.mash, HN::Hash::fromHex(QString(64, 'b')));
            else if (model.name == QLatin1String("upper"))
                QCOMPARE(model.mash, h);
            else
                QCOMPARE(model.mash, HN::Hash());
        }

        // Other programs' TaskInfo rows are read from the file at once, but
        // reach the cache only with the next start.
        const Data::TaskInfo written = taskInfo(QStringLiteral("outside"));
        // start 5 and lastPoll -1: the restarted manager reads start as 5 ms after the epoch and
        // lastPoll as a null QDateTime, the same -1 that taskInfoRecords finds stored for a null
        // time.
        QVERIFY(other.exec(QStringLiteral("INSERT INTO TaskInfo VALUES ('%1', 5, 'n', -1, 'e', 7);")
                               .arg(written.tash.toHex())));
        // Only tash, in capitals, so every other column is NULL; the row is later looked up
        // through the lower-case hash.
        QVERIFY(other.exec(QStringLiteral("INSERT INTO TaskInfo (tash) VALUES ('%1');").arg(QString(64, 'C'))));
        const std::vector<Data::TaskInfo> infos = data.taskInfos(&ok);
        QVERIFY(ok);
        QCOMPARE(infos.size(), size_t(2));
        // taskInfo(tash) answers from the cache, which lacks the row inserted from outside even
        // though taskInfos() just read it from the file.
        QVERIFY(!data.taskInfo(written.tash).first);

        // A second manager on the same file loads both outside rows into its own cache.
        DataManager restarted(*m_repo);
        const auto cached = restarted.taskInfo(written.tash);
        QVERIFY(cached.first);
        QCOMPARE(cached.second.start, QDateTime::fromMSecsSinceEpoch(5, Qt::UTC));
        QCOMPARE(cached.second.nodeId, QStringLiteral("n"));
        QVERIFY(cached.second.lastPoll.isNull());
        QCOMPARE(cached.second.lastError, QStringLiteral("e"));
        QCOMPARE(cached.second.resultSize, qint64(7));
        // NULL columns read in their NULL forms: the epoch, empty texts, 0.
        const auto nulls = restarted.taskInfo(ZR::Tash(HN::Hash::fromHex(QString(64, 'c'))));
        QVERIFY(nulls.first);
        QCOMPARE(nulls.second.start, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        QVERIFY(nulls.second.nodeId.isEmpty());
        QVERIFY(nulls.second.lastError.isEmpty());
        QCOMPARE(nulls.second.resultSize, qint64(0));
    }

    // Another program commits a model and its job just as the Job table's
    // read begins: read together, neither is seen until the next read, so
    // the job never comes without its model.
    void modelsAndJobsFromOneSnapshot_data()
    {
        QTest::addColumn<bool>("together");
        QTest::newRow("one read transaction") << true;
        QTest::newRow("two reads") << false;
    }

    // Another program commits model N with its job between the reads of Model and Job; only a
    // single read transaction keeps N's job out of the first result.
    void modelsAndJobsFromOneSnapshot()
    {
        QFETCH(bool, together);
        DataManager data(*m_repo);
        Other other(m_dbPath);
        QVERIFY(other.addModel(QStringLiteral("A"), HN::Hash::fromString(QStringLiteral("a"))));
        QVERIFY(other.addJob(QStringLiteral("A"), QString(), 1, false, 1));
        std::atomic<bool> committed{false};
        // Runs the other connection's commit as the data manager's Job SELECT is about to start,
        // after Model has been read; committed records whether that commit went through, since a
        // failed one would make the expected lists wrong for another reason.
        Test::StatementHook hook(QStringLiteral("SELECT * FROM Job"), [&] {
            committed = other.exec(QStringLiteral("BEGIN; INSERT INTO Model VALUES ('N', '%1');"
                                                  "INSERT INTO Job VALUES ('N', '', 1, 0, 1, NULL, NULL); COMMIT;")
                                       .arg(HN::Hash::fromString(QStringLiteral("n")).toHex()));
        });

        // Collects one member from each row through a pointer to member, e.g. &Data::Model::name,
        // so one lambda serves both row types.
        auto names = [](const auto &rows, auto field) {
            QStringList result;
            for (const auto &row : rows)
                result << row.*field;
            return result;
        };
        // A thread of its own: its connection is opened with the hook in place.
        // Checks fail only on the test's thread, so the reads are carried out.
        struct Reads
        {
            bool read = false;
            QStringList models;
            QStringList jobs;
            // Result of the write that ends the first read, making the second read start a new
            // snapshot.
            bool removed = false;
            bool readAgain = false;
            QStringList modelsAgain;
            QStringList jobsAgain;
        };
        // std::launch::async forces a new thread, so the manager opens a connection there while
        // the hook is installed; get() waits for the thread and hands back its plain results.
        const Reads r = std::async(std::launch::async, [&] {
            Reads out;
            std::vector<Data::Model> models;
            std::vector<Data::Job> jobs;
            if (together) {
                // One transaction: Job is read in the snapshot taken before the hook's commit, so
                // N's job is missing and the lists agree.
                out.read = data.modelsAndJobs(models, jobs);
            } else {
                bool modelsRead = false;
                // Two reads: Model is read before the commit and Job after it, so the job list
                // names N while the model list lacks it.
                models = data.models(&modelsRead);
                jobs = data.jobs(&out.read);
                out.read = out.read && modelsRead;
            }
            out.models = names(models, &Data::Model::name);
            out.jobs = names(jobs, &Data::Job::model);
            // The read has ended: this connection writes, and the next read sees both.
            out.removed = data.removeJob(QStringLiteral("A"), QString());
            out.readAgain = data.modelsAndJobs(models, jobs);
            out.modelsAgain = names(models, &Data::Model::name);
            out.jobsAgain = names(jobs, &Data::Job::model);
            return out;
        }).get();
        QVERIFY(r.read);
        QVERIFY(committed);
        QCOMPARE(r.models, QStringList{QStringLiteral("A")});
        QCOMPARE(r.jobs, together ? QStringList{QStringLiteral("A")}
                                  : (QStringList{QStringLiteral("A"), QStringLiteral("N")}));
        QVERIFY(r.removed);
        QVERIFY(r.readAgain);
        QCOMPARE(r.modelsAgain, (QStringList{QStringLiteral("A"), QStringLiteral("N")}));
        // Both lists now contain N, so the second read saw the commit that the first one missed.
        QCOMPARE(r.jobsAgain, QStringList{QStringLiteral("N")});
    }

    // Jobs judged orphans on an earlier read go only while the Model table
    // still says what that read did; a mash is compared as a hash, not as text.
    void orphanJobsRemovedAsRead_data()
    {
        // read is model m's mash when modelsAndJobs runs and now is its mash when removeOrphanJobs
        // runs; removed tells whether m's two jobs are deleted.
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("now");
        QTest::addColumn<bool>("removed");
        const QString a = HN::Hash::fromString(QStringLiteral("a")).toHex();
        const QString b = HN::Hash::fromString(QStringLiteral("b")).toHex();
        // The mash of model m's row, "-" for no row.
        QTest::newRow("no row, none since") << QStringLiteral("-") << QStringLiteral("-") << true;
        QTest::newRow("no row, registered since") << QStringLiteral("-") << a << false;
        QTest::newRow("same mash") << a << a << true;
        // Capital hex parses to the same hash, so the row counts as unchanged and the jobs go.
        QTest::newRow("same mash in capitals") << a << a.toUpper() << true;
        QTest::newRow("other mash since") << a << b << false;
        // 'x' is not hex and reads as an empty hash, so a real hash arriving later counts as a
        // change.
        QTest::newRow("no hash, a hash since") << QStringLiteral("x") << a << false;
        QTest::newRow("row removed since") << a << QStringLiteral("-") << false;
    }

    void orphanJobsRemovedAsRead()
    {
        QFETCH(QString, read);
        QFETCH(QString, now);
        QFETCH(bool, removed);
        DataManager data(*m_repo);
        Other other(m_dbPath);
        // m gets two jobs and 'gone' one; 'gone' never has a Model row, so its job is deleted in
        // every case and never appears in the expected rows.
        insertJob(other, QStringLiteral("m"), QString(), QStringLiteral("1, 0, 0, 0, 0"));
        insertJob(other, QStringLiteral("m"), QStringLiteral("v"), QStringLiteral("1, 0, 0, 0, 0"));
        insertJob(other, QStringLiteral("gone"), QString(), QStringLiteral("1, 0, 0, 0, 0"));
        if (read != QLatin1String("-"))
            QVERIFY(other.exec(QStringLiteral("INSERT INTO Model VALUES ('m', %1);").arg(quoted(read))));
        std::vector<Data::Model> models;
        std::vector<Data::Job> jobs;
        QVERIFY(data.modelsAndJobs(models, jobs));
        // Every Model row is dropped and m is written again only as now says, so m's row alone
        // differs from what was read.
        QVERIFY(other.exec(QStringLiteral("DELETE FROM Model;")));
        if (now != QLatin1String("-"))
            QVERIFY(other.exec(QStringLiteral("INSERT INTO Model VALUES ('m', %1);").arg(quoted(now))));

        // All read jobs are passed as orphans together with the earlier model list; a job is
        // deleted only if its model's current row agrees with that list, absent both times or
        // present with an equal hash.
        QVERIFY(data.removeOrphanJobs(jobs, models));
        QCOMPARE(other.rows(QStringLiteral("SELECT model, vertex FROM Job ORDER BY model, vertex;")),
                 removed ? QStringList() : (QStringList{QStringLiteral("m|"), QStringLiteral("m|v")}));
        // One log line for each kept job of m, so two when they stay.
        QCOMPARE(logCount(QStringLiteral("Model m changed since it was read, its job is kept")), removed ? 0 : 2);
    }

    void jobOrderAndNulls()
    {
        DataManager data(*m_repo);
        Other other(m_dbPath);
        // Inserted out of order; the byte order of UTF-8 puts "B" before "a" and "z" before "Ä".
        insertJob(other, QStringLiteral("nulls"), QString(), QStringLiteral("NULL, NULL, NULL, NULL, NULL"));
        insertJob(other, QStringLiteral("a"), QStringLiteral("v"), QStringLiteral("1, 0, 100, 3, 2"));
        insertJob(other, QStringLiteral("Ä"), QString(), QStringLiteral("1, 0, 50, 0, 0"));
        insertJob(other, QStringLiteral("z"), QString(), QStringLiteral("1, 0, 50, 0, 0"));
        insertJob(other, QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("1, 1, 100, 0, 0"));
        insertJob(other, QStringLiteral("B"), QStringLiteral("v"), QStringLiteral("1, 0, 100, 0, 0"));
        insertJob(other, QStringLiteral("late"), QString(), QStringLiteral("5, 7, 900, 0, 0"));
        insertJob(other, QStringLiteral("early"), QString(), QStringLiteral("5, 0, 10, 0, 0"));

        bool ok = false;
        const std::vector<Data::Job> jobs = data.jobs(&ok);
        QVERIFY(ok);
        QStringList order;
        for (const Data::Job &job : jobs)
            order << job.model + QLatin1Char('/') + job.vertex;
        // Higher priority first (5 before 1, NULL last), then earlier timestamp (10 before 900, 50
        // before 100), then model and vertex in byte order; paused moves nothing, as late and a/B
        // show.
        QCOMPARE(order, QStringList({"early/", "late/", "z/", "Ä/", "B/v", "a/B", "a/v", "nulls/"}));

        // late and a/B were inserted with paused 1.
        QVERIFY(jobs.at(1).paused);
        QVERIFY(jobs.at(5).paused);
        QVERIFY(!jobs.at(6).paused);
        QCOMPARE(jobs.at(6).priority, 1);
        // timestamp is read as milliseconds since the epoch, so 100 becomes 100 ms.
        QCOMPARE(jobs.at(6).timestamp, QDateTime::fromMSecsSinceEpoch(100, Qt::UTC));
        QCOMPARE(jobs.at(6).size, 3);
        QCOMPARE(jobs.at(6).complete, 2);
        // A row of NULLs reads as priority 0, not paused, the epoch, and zero counts.
        const Data::Job &nulls = jobs.back();
        QCOMPARE(nulls.priority, 0);
        QVERIFY(!nulls.paused);
        QCOMPARE(nulls.timestamp, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        QCOMPARE(nulls.size, 0);
        QCOMPARE(nulls.complete, 0);
    }

    // Texts that would change or break a statement if pasted into SQL text, the placeholder forms
    // of QString::arg and SQLite parameters, a LIKE wildcard, and non-ASCII text.
    void boundWrites_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("quote") << QStringLiteral("it's");
        QTest::newRow("double quote") << QStringLiteral("say \"hi\"");
        QTest::newRow("semicolon") << QStringLiteral("a;b");
        QTest::newRow("placeholder") << QStringLiteral("%1 and %2");
        QTest::newRow("parameter") << QStringLiteral("?1");
        QTest::newRow("injection") << QStringLiteral("x'); DROP TABLE Job; --");
        QTest::newRow("wildcard") << QStringLiteral("%");
        QTest::newRow("non-ASCII") << QStringLiteral("Modèle ∑");
    }

    // Each write must treat the model, vertex and text fields as values: only the row keyed
    // exactly (text, text) changes, while neighbours sharing one of the two keys stay.
    void boundWrites()
    {
        QFETCH(QString, text);
        DataManager data(*m_repo);
        Other other(m_dbPath);
        insertJob(other, text, text, QStringLiteral("1, 0, 0, 0, 0"));
        insertJob(other, text, QString(), QStringLiteral("1, 0, 0, 0, 0"));
        // Three rows share text in one key or both, so a write matching too loosely would touch
        // more than one.
        insertJob(other, QStringLiteral("plain"), text, QStringLiteral("1, 0, 0, 0, 0"));

        Data::Job job;
        job.model = text;
        job.vertex = text;
        job.priority = 99;
        job.size = 12;
        job.complete = 4;
        // Only size and complete are written; priority stays 1 despite the 99 in job.
        QVERIFY(data.updateJobInfo(job));
        QCOMPARE(other.rows(QStringLiteral("SELECT priority, size, complete FROM Job WHERE model = %1 AND vertex = %1;")
                                .arg(quoted(text))),
                 QStringList{QStringLiteral("1|12|4")});
        // Exactly one row has size 12, so neither neighbour was updated.
        QCOMPARE(other.value(QStringLiteral("SELECT COUNT(*) FROM Job WHERE size = 12;")), QStringLiteral("1"));

        Data::TaskInfo info = taskInfo(text);
        info.nodeId = text;
        info.lastError = text;
        QVERIFY(data.upsert(info));
        // nodeId and lastError come back verbatim, joined with '|' as in the other rows() results.
        QCOMPARE(other.rows(QStringLiteral("SELECT nodeId, lastError FROM TaskInfo WHERE tash = '%1';")
                                .arg(info.tash.toHex())),
                 QStringList{text + QLatin1Char('|') + text});

        QVERIFY(data.removeJob(text, text));
        // Exactly the (text, text) row is deleted, the other two remain, and the Job table itself
        // is still there for jobs() to read.
        QCOMPARE(other.value(QStringLiteral("SELECT COUNT(*) FROM Job;")), QStringLiteral("2"));
        QCOMPARE(other.value(QStringLiteral("SELECT COUNT(*) FROM Job WHERE model = %1 AND vertex = %1;").arg(quoted(text))),
                 QStringLiteral("0"));
        bool ok = false;
        QCOMPARE(data.jobs(&ok).size(), size_t(2));
        QVERIFY(ok);
    }

    void taskInfoRecords()
    {
        DataManager data(*m_repo);
        Other other(m_dbPath);

        // An unknown tash gives false together with a default-constructed record.
        const auto unknown = data.taskInfo(ZR::Tash(HN::Hash::fromString(QStringLiteral("never"))));
        QVERIFY(!unknown.first);
        QCOMPARE(unknown.second.tash, HN::Hash());
        QVERIFY(unknown.second.start.isNull());
        QVERIFY(unknown.second.lastPoll.isNull());
        QVERIFY(unknown.second.nodeId.isEmpty());
        QVERIFY(unknown.second.lastError.isEmpty());
        QCOMPARE(unknown.second.resultSize, qint64(0));

        Data::TaskInfo first = taskInfo(QStringLiteral("t"));
        QVERIFY(data.upsert(first));
        // Same tash, so the second upsert replaces both the first row, through ON CONFLICT
        // REPLACE, and the cached entry.
        Data::TaskInfo second = first;
        second.start = QDateTime();
        second.lastPoll = QDateTime::fromMSecsSinceEpoch(1, Qt::UTC);
        second.nodeId.clear();
        second.resultSize = -3;
        QVERIFY(data.upsert(second));

        // The stored row: null start as -1, empty nodeId as empty text, lastPoll of 1 ms as 1,
        // resultSize -3 kept negative, lastError still from the seed.
        QCOMPARE(other.rows(QStringLiteral("SELECT * FROM TaskInfo;")),
                 QStringList{second.tash.toHex() + QStringLiteral("|-1||1|Error: t|-3")});
        // The cache holds what was written, including the null start.
        const auto cached = data.taskInfo(second.tash);
        QVERIFY(cached.first);
        QVERIFY(cached.second.start.isNull());
        QCOMPARE(cached.second.lastPoll, second.lastPoll);
        QCOMPARE(cached.second.resultSize, qint64(-3));

        bool ok = false;
        // Reading the file gives the same values, so -1 turns back into a null QDateTime.
        const std::vector<Data::TaskInfo> read = data.taskInfos(&ok);
        QVERIFY(ok);
        QCOMPARE(read.size(), size_t(1));
        QCOMPARE(read.front().tash, second.tash);
        QVERIFY(read.front().start.isNull());
        QCOMPARE(read.front().lastPoll, QDateTime::fromMSecsSinceEpoch(1, Qt::UTC));
        QVERIFY(read.front().nodeId.isEmpty());

        Data::TaskInfo big = taskInfo(QStringLiteral("big"));
        QVERIFY(data.upsert(big));
        // 64-bit storage: start keeps its milliseconds, and resultSize is 2^40.
        QCOMPARE(other.value(QStringLiteral("SELECT start || '|' || resultSize FROM TaskInfo WHERE tash = '%1';")
                                 .arg(big.tash.toHex())),
                 QStringLiteral("1700000000123|1099511627776"));

        // Removal clears both the row and the cached entry, leaving only the 'big' row.
        QVERIFY(data.removeTaskInfo(second.tash));
        QVERIFY(!data.taskInfo(second.tash).first);
        QCOMPARE(other.value(QStringLiteral("SELECT COUNT(*) FROM TaskInfo;")), QStringLiteral("1"));
    }

    // updateJobInfo writes only size and complete of an existing (model, vertex) row, and succeeds
    // without inserting when no row matches.
    void updateJobInfoChangesOnlyCounts()
    {
        DataManager data(*m_repo);
        Other other(m_dbPath);
        insertJob(other, QStringLiteral("m"), QStringLiteral("v"), QStringLiteral("3, 1, 77, 0, 0"));

        Data::Job missing;
        missing.model = QStringLiteral("m");
        missing.vertex = QStringLiteral("other");
        missing.size = 5;
        // No row has vertex 'other': the call still returns true, and the single row checked below
        // shows none was created.
        QVERIFY(data.updateJobInfo(missing));

        Data::Job job;
        job.model = QStringLiteral("m");
        job.vertex = QStringLiteral("v");
        job.priority = 9;
        job.paused = false;
        job.timestamp = QDateTime::fromMSecsSinceEpoch(1, Qt::UTC);
        job.size = 8;
        job.complete = 6;
        QVERIFY(data.updateJobInfo(job));
        // priority 3, paused 1 and timestamp 77 are untouched; size 8 and complete 6 replaced the
        // zeros.
        QCOMPARE(other.rows(QStringLiteral("SELECT * FROM Job;")), QStringList{QStringLiteral("m|v|3|1|77|8|6")});
    }

    // Another program holds the write lock: writes wait out the busy timeout,
    // then report failure; reads go on (WAL) and nothing committed is lost.
    void writerHoldingTheLock()
    {
        // Set before the manager is built; a short busy timeout makes each blocked write below
        // fail after a brief wait.
        m_settings->setValue(QStringLiteral("DataManager.DBTimeout"), 200);
        DataManager data(*m_repo);
        Other other(m_dbPath);
        insertJob(other, QStringLiteral("m"), QStringLiteral("v"), QStringLiteral("1, 0, 0, 0, 0"));
        const Data::TaskInfo kept = taskInfo(QStringLiteral("kept"));
        QVERIFY(data.upsert(kept));

        // BEGIN IMMEDIATE takes the write lock at once and holds it until COMMIT.
        QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE;")));
        insertJob(other, QStringLiteral("held"), QString(), QStringLiteral("1, 0, 0, 0, 0"));

        const Data::TaskInfo blocked = taskInfo(QStringLiteral("blocked"));
        QVERIFY(!data.upsert(blocked));
        QVERIFY(!data.removeTaskInfo(kept.tash));
        QVERIFY(!data.removeJob(QStringLiteral("m"), QStringLiteral("v")));
        Data::Job job;
        job.model = QStringLiteral("m");
        job.vertex = QStringLiteral("v");
        job.size = 3;
        QVERIFY(!data.updateJobInfo(job));
        // With no models read, job m/v would be deleted as an orphan; the held lock stops that
        // too.
        QVERIFY(!data.removeOrphanJobs({job}, {}));
        // Five writes failed above, and at least four locked errors must appear in the log.
        QVERIFY(logCount(QStringLiteral("HNSchemaTools::doExec(): database is locked")) >= 4);

        // The cache follows the writes that were asked for.
        QVERIFY(data.taskInfo(blocked.tash).first);
        QVERIFY(!data.taskInfo(kept.tash).first);

        bool ok = false;
        // Under WAL the read is not blocked by the writer and sees only committed rows, so the
        // uncommitted 'held' job is not counted.
        QCOMPARE(data.jobs(&ok).size(), size_t(1));
        QVERIFY(ok);

        QVERIFY(other.exec(QStringLiteral("COMMIT;")));
        // After COMMIT the held row is present, m's size is still 0 and kept's row remains,
        // because the failed writes never reached the file.
        QCOMPARE(other.rows(QStringLiteral("SELECT model, size FROM Job ORDER BY model;")),
                 QStringList({QStringLiteral("held|0"), QStringLiteral("m|0")}));
        QCOMPARE(other.rows(QStringLiteral("SELECT tash FROM TaskInfo;")), QStringList{kept.tash.toHex()});
        QCOMPARE(data.jobs(&ok).size(), size_t(2));

        // With the lock gone the same writes succeed.
        QVERIFY(data.upsert(blocked));
        QVERIFY(data.updateJobInfo(job));
        QCOMPARE(other.value(QStringLiteral("SELECT COUNT(*) FROM TaskInfo;")), QStringLiteral("2"));
    }

    // A write that meets a briefly held lock waits within the busy timeout and succeeds instead of
    // failing at once.
    void writeWaitsForAShortLock()
    {
        // 20 s, far longer than the holder keeps the lock.
        m_settings->setValue(QStringLiteral("DataManager.DBTimeout"), 20000);
        Test::LockWaitWatch waits;
        DataManager data(*m_repo);
        std::promise<void> locked;
        bool waited = false;
        // Held until the write waits for it: a write that would not wait
        // meets the lock and fails.
        std::thread holder([this, &locked, &waits, &waited] {
            Other other(m_dbPath);
            other.exec(QStringLiteral("BEGIN IMMEDIATE;"));
            other.exec(QStringLiteral("INSERT INTO Job VALUES ('held', '', 1, 0, 0, 0, 0);"));
            // Signals the test thread only once the lock is held, so the upsert below is sure to
            // meet it.
            locked.set_value();
            // Returns once a write is waiting on the lock, so the lock is released only after the
            // write has met it.
            waited = waits.waitForWaiting();
            other.exec(QStringLiteral("COMMIT;"));
        });
        locked.get_future().wait();
        const bool written = data.upsert(taskInfo(QStringLiteral("waited")));
        waits.stop();
        holder.join();
        // waited shows the write met the lock; written shows it got through after the release.
        QVERIFY(waited);
        QVERIFY(written);
        // Both the holder's job and the waited task info are now in the file.
        QCOMPARE(data.jobs().size(), size_t(1));
        QCOMPARE(data.taskInfos().size(), size_t(1));
    }

    // A database that cannot be opened or read must not look like an empty one.
    void failedReadIsNotEmpty()
    {
        // A plain file named blocker makes every path under blocker/ impossible to create, so this
        // repo's database can never be opened.
        QFile blocker(m_dir->filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        HN::RepoManager repo(m_dir->filePath(QStringLiteral("blocker/repo")));
        const QString path = repo.path(DataManager::databaseHash(), false);
        const QString cantOpen = QStringLiteral("DataManager::I::getConnection() Can't open DB File: %1").arg(path);

        DataManager data(repo);
        // The constructor already tries to open the file once and logs the failure.
        QCOMPARE(logCount(cantOpen), 1);
        bool ok = true;
        QVERIFY(data.models(&ok).empty());
        QVERIFY(!ok);
        ok = true;
        QVERIFY(data.jobs(&ok).empty());
        QVERIFY(!ok);
        ok = true;
        QVERIFY(data.taskInfos(&ok).empty());
        QVERIFY(!ok);
        QVERIFY(data.models().empty());
        // Each call tries to open again: one at construction plus four reads gives five.
        QCOMPARE(logCount(cantOpen), 5);
        // models() logs its read error for both of its calls.
        QCOMPARE(logCount(QStringLiteral("DataManager::I::models() Error: can't read the Model table")), 2);

        const Data::TaskInfo info = taskInfo(QStringLiteral("x"));
        QVERIFY(!data.upsert(info));
        // The cache follows the failed upsert, as in writerHoldingTheLock.
        QVERIFY(data.taskInfo(info.tash).first);
        QVERIFY(!data.removeTaskInfo(info.tash));
        QVERIFY(!data.taskInfo(info.tash).first);
        QVERIFY(!data.removeJob(QStringLiteral("m"), QString()));
        QVERIFY(!data.updateJobInfo(Data::Job()));
        // Four failed writes, each trying to open again: five plus four gives nine.
        QCOMPARE(logCount(cantOpen), 9);

        // An empty table reads as empty and succeeds.
        DataManager fresh(*m_repo);
        ok = false;
        QVERIFY(fresh.models(&ok).empty());
        QVERIFY(ok);
    }

    void unreadableFile()
    {
        // 8192 bytes of 'x' sit where the database should be, so the file exists but SQLite
        // rejects it as not a database when it is queried.
        QVERIFY(QDir().mkpath(QFileInfo(m_dbPath).path()));
        QFile garbage(m_dbPath);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(8192, 'x'));
        garbage.close();

        DataManager data(*m_repo);
        bool ok = true;
        QVERIFY(data.models(&ok).empty());
        QVERIFY(!ok);
        ok = true;
        QVERIFY(data.jobs(&ok).empty());
        QVERIFY(!ok);
        // Writes fail on the unreadable file as reads do.
        QVERIFY(!data.removeJob(QStringLiteral("m"), QString()));
        QCOMPARE(logCount(QStringLiteral("lvl:1 DataManager::I::jobs() Error: can't read the Job table")), 1);
        // The cache load, models() and jobs().
        QCOMPARE(logCount(QStringLiteral("lvl:1 HNSchemaTools::select(): file is not a database")), 3);
        std::vector<Data::Model> models;
        std::vector<Data::Job> jobs;
        // The combined read fails too and leaves both lists empty.
        QVERIFY(!data.modelsAndJobs(models, jobs));
        QVERIFY(models.empty() && jobs.empty());
    }

    // The manager keeps one SQLite connection per thread that uses it, each seen here as one open
    // descriptor on the file.
    void connectionPerThread()
    {
#ifndef Q_OS_LINUX
        QSKIP("counts open descriptors through /proc");
#else
        std::unique_ptr<DataManager> data = std::make_unique<DataManager>(*m_repo);
        // One descriptor right after construction, owned by this thread's connection.
        QCOMPARE(openDescriptors(m_dbPath), 1);
        data->jobs();
        data->upsert(taskInfo(QStringLiteral("main")));
        // Further reads and writes on the same thread reuse that connection.
        QCOMPARE(openDescriptors(m_dbPath), 1);

        constexpr int threadCount = 4;
        constexpr int writes = 50;
        std::vector<std::thread> threads;
        // One counter per thread, so no two threads write the same element.
        std::vector<int> failures(threadCount, 0);
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < writes; ++i) {
                    // Seeds "t-i" are distinct, e.g. thread 2's write 7 uses "2-7", so every
                    // upsert adds a new row.
                    if (!data->upsert(taskInfo(QStringLiteral("%1-%2").arg(t).arg(i))))
                        ++failures[t];
                    bool ok = false;
                    data->taskInfos(&ok);
                    if (!ok)
                        ++failures[t];
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(failures, std::vector<int>(threadCount, 0));
        // Ended threads keep their connections until the data manager goes.
        QCOMPARE(openDescriptors(m_dbPath), 1 + threadCount);
        // 1 + 4 × 50 = 201 rows: the main thread's one and every thread's fifty.
        QCOMPARE(data->taskInfos().size(), size_t(1 + threadCount * writes));
        data.reset();
        // Destroying the manager closes all five connections.
        QCOMPARE(openDescriptors(m_dbPath), 0);
#endif
    }
};

// Runs the tests without a GUI application object; the moc include supplies the Q_OBJECT code for
// a class defined in this .cpp file.
QTEST_GUILESS_MAIN(TestDataManager)
#include "tst_datamanager.moc"
