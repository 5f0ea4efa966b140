/*
 * Tests TaskManager, which hands out elements of the models held by a ModelManager to nodes, takes
 * their polls, counts errors and runs background passes over the job database. The Engine fixture
 * stores models A and B (chains), S (one source) and P (a source piped and linked into a join)
 * through a second connection, Test::Other. It creates the TaskManager with a clock that reads
 * Epoch plus an atomic offset, so tests move time by writing offset. Tests add Job and TaskInfo
 * rows, mark elements complete through the database and send polls through report. They then check
 * which element task() returns, the task state and the stored rows. waitForPass uses a paused
 * sentinel job to tell when a full pass has run.
 */
#include "tests/engine/jobdatabasefixture.h"
#include "tests/engine/statementhook.h"
#include "tests/common/smallstack.h"

#include "engine/element.h"
#include "engine/model.h"
#include "engine/modelmanager.h"
#include "engine/taskmanager.h"
#include "engine/vertex.h"

#include <QTemporaryFile>
#include <QTest>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <unordered_set>
#include <vector>

using State = ZR::TaskStateManager::State;
using ZR::TaskManager;

namespace {

// Serial numbers: x 1, a 2, the link a-b 3, b 4, the link b-c 5, c 6. The
// model property keeps the tashes of two models apart.
QByteArray chain(const QString &name)
{
    // QString::arg replaces every %1, so the name goes both into "name" and into the model
    // property.
    return QStringLiteral("{\"name\":\"%1\",\"properties\":{\"model\":\"%1\"},\"vertices\":["
                          "{\"class\":\"TestSource\",\"id\":\"x\",\"properties\":{\"p\":\"x\"}},"
                          "{\"class\":\"TestSource\",\"id\":\"a\",\"properties\":{\"p\":\"a\"}},"
                          "{\"class\":\"TestJoin\",\"id\":\"b\",\"edges\":[{\"class\":\"TestLink\",\"remote\":\"a\"}]},"
                          "{\"class\":\"TestJoin\",\"id\":\"c\",\"edges\":[{\"class\":\"TestLink\",\"remote\":\"b\"}]}"
                          "]}")
        .arg(name)
        .toUtf8();
}

// Serial numbers: s 1, the pipe from s 2, the link from s 3, j 4.
QByteArray piped(const QString &name)
{
    return QStringLiteral("{\"name\":\"%1\",\"properties\":{\"model\":\"%1\"},\"vertices\":["
                          "{\"class\":\"TestSource\",\"id\":\"s\"},"
                          "{\"class\":\"TestJoin\",\"id\":\"j\",\"edges\":["
                          "{\"class\":\"Pipe\",\"remote\":\"s\"},{\"class\":\"TestLink\",\"remote\":\"s\"}]}"
                          "]}")
        .arg(name)
        .toUtf8();
}

QByteArray single(const QString &name)
{
    return QStringLiteral("{\"name\":\"%1\",\"properties\":{\"model\":\"%1\"},\"vertices\":["
                          "{\"class\":\"TestSource\",\"id\":\"s\"}]}")
        .arg(name)
        .toUtf8();
}

// Vertices v0 to v<length - 1>, each fed by the one before, through a pipe
// and a link in turn; serial numbers run up the chain, v0 being 1.
QByteArray longChain(const QString &name, int length)
{
    // For length 4: v1 is fed by v0 through a Pipe, v2 by v1 through a TestLink, and v3 by v2
    // through a Pipe.
    QString text = QStringLiteral("{\"name\":\"%1\",\"properties\":{\"model\":\"%1\"},\"vertices\":["
                                  "{\"class\":\"TestSource\",\"id\":\"v0\"}")
                       .arg(name);
    for (int i = 1; i < length; ++i)
        text += QStringLiteral(",{\"class\":\"TestJoin\",\"id\":\"v%1\","
                               "\"edges\":[{\"class\":\"%2\",\"remote\":\"v%3\"}]}")
                    .arg(i)
                    .arg(i % 2 ? QStringLiteral("Pipe") : QStringLiteral("TestLink"))
                    .arg(i - 1);
    return (text + QStringLiteral("]}")).toUtf8();
}

// The hash a descriptor will be stored under, without storing it.
HN::Hash hashOf(const QByteArray &bytes)
{
    // Writes the bytes to a temporary file and hashes that file; if writing fails the default Hash
    // is returned, which no stored descriptor matches.
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return HN::Hash();
    return HN::Hash::fromFileContents(file.fileName());
}

// Fixed base time of the fake clock; every expected timestamp in the TaskInfo rows is Epoch or
// Epoch plus offset.
constexpr qint64 Epoch = Q_INT64_C(1700000000000);

// The job database with models A and B (chains) and S (one source), a moved
// clock and the task manager on top.
class Engine
{
public:
    Engine()
    {
        db = std::make_unique<Test::JobDatabase>();
        data = std::make_unique<ZR::DataManager>(*db->repo);
        other = std::make_unique<Test::Other>(db->dbPath);
        for (const QString &name : {QStringLiteral("A"), QStringLiteral("B")})
            QVERIFY(other->addModel(name, db->store(chain(name))));
        QVERIFY(other->addModel(QStringLiteral("S"), db->store(single(QStringLiteral("S")))));
        QVERIFY(other->addModel(QStringLiteral("P"), db->store(piped(QStringLiteral("P")))));
        // A long poll period; the tests that need passes to come round quickly set it to 1 before
        // start.
        setSetting("Engine.TaskManager.PollPeriodSec", 3600);
    }

    ~Engine()
    {
        // Torn down in reverse order of building, TaskManager first, because it holds references
        // to the model manager, the data manager and the repo.
        tasks.reset();
        models.reset();
        other.reset();
        data.reset();
        db.reset();
    }

    void setSetting(const char *key, int value) { db->settings().setValue(QString::fromLatin1(key), value); }

    void start()
    {
        // The old TaskManager is destroyed before a new one is built, so only one runs passes at a
        // time, while the ModelManager is kept across restarts.
        tasks.reset();
        if (!models)
            models = std::make_unique<ZR::ModelManager>(*db->repo, *data);
        // The clock reads offset afresh on each call, so a change made by the test shows on the
        // next hand-out, poll or pass; offset is atomic because the clock may be read from another
        // thread.
        tasks = std::make_unique<TaskManager>(*db->repo, *models, *data,
                                              [this] { return QDateTime::fromMSecsSinceEpoch(Epoch + offset, Qt::UTC); });
    }

    const ZR::Element *element(const QString &model, int serialNo) const
    {
        // The map goes from serial number to element; at throws std::out_of_range for a serial the
        // model does not have.
        std::map<int, const ZR::Element *> all;
        models->model(model)->elements(all);
        return all.at(serialNo);
    }
    ZR::Tash tash(const QString &model, int serialNo) const { return element(model, serialNo)->tash(); }

    // "A:2" for element 2 of model A; empty for nothing to do.
    QString describe(const TaskManager::Task &task) const
    {
        // A default Mash and Tash is what task() returns when there is nothing to hand out;
        // "unknown" means no held model owns the pair.
        if (task.mash == ZR::Mash() && task.tash == ZR::Tash())
            return QString();
        for (const auto &model : models->models()) {
            if (model->mash() != task.mash)
                continue;
            std::map<int, const ZR::Element *> all;
            model->elements(all);
            for (const auto &entry : all) {
                if (entry.second->tash() == task.tash)
                    return QStringLiteral("%1:%2").arg(model->name()).arg(entry.first);
            }
        }
        return QStringLiteral("unknown");
    }

    void report(const ZR::Tash &tash, const QString &nodeId, const QString &error, qint64 rows = 0)
    {
        // Sends the same PollInfo a node's poll would carry.
        tasks->poll(TaskManager::PollInfo{tash, nodeId, error, rows});
    }

    // Returns once a whole pass has run after the call: the paused sentinel
    // job gets its size written by every pass.
    void waitForPass()
    {
        // The sentinel is a paused job of S on the vertex 'pass' with priority -100; being paused,
        // it is never handed out.
        if (other->value(QStringLiteral("SELECT count(*) FROM Job WHERE vertex = 'pass';")) == QLatin1String("0"))
            QVERIFY(other->addJob(QStringLiteral("S"), QStringLiteral("pass"), -100, true, 0));
        // After each write of -1 the test waits for a pass to write 0 back, because 'pass' names
        // no vertex. The first 0 may come from a pass already under way when the call was made.
        // The second round needs a further write, made after that one.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(other->exec(QStringLiteral("UPDATE Job SET size = -1 WHERE vertex = 'pass';")));
            QTRY_VERIFY_WITH_TIMEOUT(
                other->value(QStringLiteral("SELECT size FROM Job WHERE vertex = 'pass';")) == QLatin1String("0"),
                30000);
        }
    }

    QString row(const ZR::Tash &tash)
    {
        // The columns come back as one pipe-separated string, e.g. "-1|n1|<lastPoll>|first|12";
        // start reads -1 for an element that was polled but never handed out.
        return other->value(
            QStringLiteral("SELECT start, nodeId, lastPoll, lastError, resultSize FROM TaskInfo WHERE tash = '%1';")
                .arg(tash.toHex()));
    }

    std::unique_ptr<Test::JobDatabase> db;
    std::unique_ptr<ZR::DataManager> data;
    std::unique_ptr<Test::Other> other;
    std::unique_ptr<ZR::ModelManager> models;
    std::unique_ptr<TaskManager> tasks;
    // Milliseconds added to Epoch by the fake clock.
    std::atomic<qint64> offset{0};
};

} // namespace

class TestTaskManager : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Engine> m_engine;

private slots:
    void initTestCase() { Test::registerTestElements(); }
    void init() { m_engine = std::make_unique<Engine>(); }
    void cleanup() { m_engine.reset(); }

    void handOutOrder_data()
    {
        // Jobs as "model|vertex|priority|paused|timestamp"; elements as "model:serial".
        QTest::addColumn<QStringList>("jobs");
        QTest::addColumn<QStringList>("complete");
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<QString>("expected");

        QTest::newRow("no jobs") << QStringList() << QStringList() << QStringList() << QString();
        QTest::newRow("only paused") << QStringList{"A||1|1|1"} << QStringList() << QStringList() << QString();
        // Priority 5 beats priority 1 even though B's timestamp is later.
        QTest::newRow("higher priority first")
            << QStringList{"A||1|0|1", "B||5|0|2"} << QStringList() << QStringList() << "B:1";
        QTest::newRow("earlier timestamp first")
            << QStringList{"A||1|0|2", "B||1|0|1"} << QStringList() << QStringList() << "B:1";
        QTest::newRow("then model name") << QStringList{"B||1|0|1", "A||1|0|1"} << QStringList() << QStringList()
                                         << "A:1";
        QTest::newRow("paused job skipped")
            << QStringList{"B||5|1|1", "A||1|0|1"} << QStringList() << QStringList() << "A:1";
        QTest::newRow("model not held") << QStringList{"Gone||9|0|1", "A||1|0|1"} << QStringList() << QStringList()
                                        << "A:1";
        // x (1) and a (2) are complete, so the first ready element is the link a-b (3).
        QTest::newRow("first ready by serial")
            << QStringList{"A||1|0|1"} << QStringList{"A:1", "A:2"} << QStringList() << "A:3";
        QTest::newRow("waiting elements are passed over")
            << QStringList{"A||1|0|1"} << QStringList{"A:1", "A:2", "A:3"} << QStringList() << "A:4";
        // A job on b yields only elements b depends on, so x (1) is never offered and a (2) comes
        // first.
        QTest::newRow("vertex job keeps to its sub-graph")
            << QStringList{"A|b|1|0|1"} << QStringList() << QStringList() << "A:2";
        QTest::newRow("complete vertex gives nothing")
            << QStringList{"A|b|1|0|1"} << QStringList{"A:4"} << QStringList() << QString();
        // With a in error, A's job on a yields nothing, and B's job of lower priority 0 is served.
        QTest::newRow("vertex in error gives nothing")
            << QStringList{"A|a|1|0|1", "B|a|0|0|1"} << QStringList() << QStringList{"A:2"} << "B:2";
        QTest::newRow("vertex that does not exist")
            << QStringList{"A|nope|1|0|1"} << QStringList() << QStringList() << QString();
        // An element in error anywhere in A blocks A's whole-model job despite its priority 5.
        QTest::newRow("whole model blocked by an element in error")
            << QStringList{"A||5|0|1", "B||1|0|1"} << QStringList() << QStringList{"A:1"} << "B:1";
        // The job on c ignores x (1) in error and yields a (2).
        QTest::newRow("vertex job ignores an error outside its sub-graph")
            << QStringList{"A|c|1|0|1"} << QStringList() << QStringList{"A:1"} << "A:2";
        QTest::newRow("pipe of a source")
            << QStringList{"P||1|0|1"} << QStringList() << QStringList() << "P:1";
        // Once s is complete the link (3) is offered, not the pipe (2).
        QTest::newRow("pipe of a complete source")
            << QStringList{"P||1|0|1"} << QStringList{"P:1"} << QStringList() << "P:3";
        QTest::newRow("join of a pipe and a link")
            << QStringList{"P||1|0|1"} << QStringList{"P:1", "P:3"} << QStringList() << "P:4";
        // P's job on j yields nothing while s is in error, so A's job is served.
        QTest::newRow("pipe of a source in error")
            << QStringList{"P|j|1|0|1", "A||0|0|1"} << QStringList() << QStringList{"P:1"} << "A:1";
        QTest::newRow("whole model of complete elements")
            << QStringList{"S||1|0|1", "A||0|0|1"} << QStringList{"S:1"} << QStringList() << "A:1";
    }

    void handOutOrder()
    {
        QFETCH(QStringList, jobs);
        QFETCH(QStringList, complete);
        QFETCH(QStringList, failed);
        QFETCH(QString, expected);

        // With a maximum of two, the two reports from n1 and n2 for each failed element put it in
        // State::Error.
        m_engine->setSetting("Engine.TaskManager.MaxErrors", 2);
        m_engine->start();
        for (const QString &job : jobs) {
            const QStringList f = job.split(QLatin1Char('|'));
            QVERIFY(m_engine->other->addJob(f[0], f[1], f[2].toInt(), f[3] == QLatin1String("1"), f[4].toLongLong()));
        }
        auto element = [&](const QString &text) {
            const QStringList f = text.split(QLatin1Char(':'));
            return m_engine->tash(f[0], f[1].toInt());
        };
        for (const QString &text : complete)
            m_engine->db->complete(element(text));
        for (const QString &text : failed) {
            m_engine->report(element(text), QStringLiteral("n1"), QStringLiteral("boom"));
            m_engine->report(element(text), QStringLiteral("n2"), QStringLiteral("boom"));
            QCOMPARE(m_engine->tasks->state(element(text)), State::Error);
        }

        const TaskManager::Task task = m_engine->tasks->task(QStringLiteral("node"));
        QCOMPARE(m_engine->describe(task), expected);
        if (expected.isEmpty()) {
            QCOMPARE(m_engine->db->logCount(QStringLiteral("TaskManager::I::task() Nothing to do")), 1);
            return;
        }
        QCOMPARE(m_engine->tasks->state(task.tash), State::Running);
        // At hand-out both start and lastPoll take the clock time Epoch, with no error and size 0.
        QCOMPARE(m_engine->row(task.tash),
                 QStringLiteral("%1|node|%1||0").arg(Epoch));
        // The node asks again: it gives up what it held first.
        QCOMPARE(m_engine->describe(m_engine->tasks->task(QStringLiteral("node"))), expected);
    }

    void twoNodesGetDifferentElements()
    {
        m_engine->start();
        QVERIFY(m_engine->other->addJob(QStringLiteral("A"), QString(), 1, false, 1));
        QVERIFY(m_engine->other->addJob(QStringLiteral("S"), QString(), 0, false, 1));
        // A has priority 1, so its two ready elements x and a go to n1 and n2 before S's job of
        // priority 0.
        QCOMPARE(m_engine->describe(m_engine->tasks->task(QStringLiteral("n1"))), QStringLiteral("A:1"));
        QCOMPARE(m_engine->describe(m_engine->tasks->task(QStringLiteral("n2"))), QStringLiteral("A:2"));
        // Only waiting elements are left in A.
        QCOMPARE(m_engine->describe(m_engine->tasks->task(QStringLiteral("n3"))), QStringLiteral("S:1"));
        // S's only element is held by n3, and nothing else is ready.
        QCOMPARE(m_engine->describe(m_engine->tasks->task(QStringLiteral("n4"))), QString());
    }

    void oneElementReadyOneWinner()
    {
        m_engine->start();
        QVERIFY(m_engine->other->addJob(QStringLiteral("S"), QString(), 1, false, 1));
        const ZR::Tash ready = m_engine->tash(QStringLiteral("S"), 1);
        constexpr int Threads = 12;
        for (int round = 0; round < 10; ++round) {
            // Each round a shared future holds the twelve threads back and releases them together,
            // so their task() calls race.
            std::promise<void> go;
            std::shared_future<void> started = go.get_future().share();
            std::vector<std::future<TaskManager::Task>> results;
            for (int t = 0; t < Threads; ++t) {
                results.push_back(std::async(std::launch::async, [&, t] {
                    started.wait();
                    return m_engine->tasks->task(QStringLiteral("node%1").arg(t));
                }));
            }
            go.set_value();
            // A node that asks again gives up what it held, so in later rounds the previous
            // winner's request frees the element; still only one request may take it.
            int winners = 0;
            for (auto &result : results) {
                const TaskManager::Task task = result.get();
                if (task.tash == ready)
                    ++winners;
                else
                    QCOMPARE(task.tash, ZR::Tash());
            }
            QCOMPARE(winners, 1);
        }
    }

    void errorsCountUpToMaxErrors()
    {
        m_engine->setSetting("Engine.TaskManager.MaxErrors", 3);
        m_engine->start();
        QVERIFY(m_engine->other->addJob(QStringLiteral("S"), QString(), 1, false, 1));
        const ZR::Tash tash = m_engine->tash(QStringLiteral("S"), 1);
        // Each round: hand-out, a Running poll, then an error with 5 rows. If the repeated poll
        // counted too, the element would reach the maximum of three in round two, and the task()
        // check in round three would fail.
        for (int failure = 1; failure <= 3; ++failure) {
            QCOMPARE(m_engine->tasks->task(QStringLiteral("n1")).tash, tash);
            m_engine->report(tash, QStringLiteral("n1"), QStringLiteral("Running"));
            m_engine->report(tash, QStringLiteral("n1"), QStringLiteral("Error: failure %1").arg(failure), 5);
            // The same failure reported again, as a node does when its poll got no answer.
            m_engine->report(tash, QStringLiteral("n1"), QStringLiteral("Error: failure %1").arg(failure));
        }
        // After three distinct failures the element is no longer handed out.
        QCOMPARE(m_engine->tasks->task(QStringLiteral("n1")).tash, ZR::Tash());
        QCOMPARE(m_engine->tasks->state(tash), State::Error);
        // resultSize stays 5 because the repeated report carried 0 rows, which does not overwrite
        // it.
        QCOMPARE(m_engine->row(tash), QStringLiteral("%1|n1|%1|Error: failure 3|5").arg(Epoch));

        // The result appearing outweighs the errors.
        m_engine->db->complete(tash);
        QCOMPARE(m_engine->tasks->state(tash), State::Complete);
    }

    void errorCountsStartAgainWithTheProgram()
    {
        // With a maximum of one, one error report is enough for State::Error.
        m_engine->setSetting("Engine.TaskManager.MaxErrors", 1);
        m_engine->start();
        const ZR::Tash tash = m_engine->tash(QStringLiteral("S"), 1);
        m_engine->report(tash, QStringLiteral("n1"), QStringLiteral("boom"));
        QCOMPARE(m_engine->tasks->state(tash), State::Error);
        // A new TaskManager over the same models starts with no error counts, although the last
        // error stays stored in TaskInfo.
        m_engine->start();
        QCOMPARE(m_engine->tasks->state(tash), State::Unknown);
        QCOMPARE(m_engine->data->taskInfo(tash).second.lastError, QStringLiteral("boom"));
    }

    void pollKeepsWhatIsNotReported()
    {
        m_engine->start();
        const ZR::Tash tash = m_engine->tash(QStringLiteral("S"), 1);
        m_engine->report(tash, QStringLiteral("n1"), QStringLiteral("first"), 12);
        m_engine->offset = 1000;
        // An empty error and 0 rows keep the stored "first" and 12; only lastPoll moves, to Epoch
        // + 1000.
        m_engine->report(tash, QStringLiteral("n1"), QString(), 0);
        QCOMPARE(m_engine->row(tash), QStringLiteral("-1|n1|%1|first|12").arg(Epoch + 1000));
        QCOMPARE(m_engine->db->logCount(QStringLiteral("wrong node")), 0);
        m_engine->report(tash, QStringLiteral("n2"), QString(), 0);
        QCOMPARE(m_engine->db->logCount(
                     QStringLiteral("TaskManager::I::poll Error: wrong node working on tash node: n2, tash: %1")
                         .arg(tash.toHex())),
                 1);
        // The poll from the wrong node is logged, yet the row's nodeId becomes n2.
        QCOMPARE(m_engine->data->taskInfo(tash).second.nodeId, QStringLiteral("n2"));
    }

    void lostNodeAtTheBoundary_data()
    {
        QTest::addColumn<qint64>("silentMs");
        QTest::addColumn<bool>("nullLastPoll");
        QTest::addColumn<bool>("takenBack");
        // With a poll period of 1 s, 120.9 s of silence leaves the node its element, and exactly
        // 121 s takes it back.
        QTest::newRow("120.9 s") << Q_INT64_C(120900) << false << false;
        QTest::newRow("121 s") << Q_INT64_C(121000) << false << true;
        // A row without a last poll is never taken back, even after 10,000 s.
        QTest::newRow("no last poll") << Q_INT64_C(10000000) << true << false;
    }

    void lostNodeAtTheBoundary()
    {
        QFETCH(qint64, silentMs);
        QFETCH(bool, nullLastPoll);
        QFETCH(bool, takenBack);

        m_engine->setSetting("Engine.TaskManager.PollPeriodSec", 1);
        m_engine->setSetting("Engine.TaskManager.MaxErrors", 1);
        m_engine->start();
        QVERIFY(m_engine->other->addJob(QStringLiteral("S"), QString(), 1, false, 1));
        const ZR::Tash tash = m_engine->tash(QStringLiteral("S"), 1);
        QCOMPARE(m_engine->tasks->task(QStringLiteral("n1")).tash, tash);
        m_engine->report(tash, QStringLiteral("n1"), QString(), 33);
        // Clears lastPoll in the stored row, for the "no last poll" case.
        if (nullLastPoll) {
            ZR::Data::TaskInfo row = m_engine->data->taskInfo(tash).second;
            row.lastPoll = QDateTime();
            QVERIFY(m_engine->data->upsert(row));
        }

        m_engine->offset = silentMs;
        m_engine->waitForPass();
        const QString removed =
            QStringLiteral("TaskManager::I::cleanUp() Removing assigned tash %1 from node n1").arg(tash.toHex());
        if (!takenBack) {
            QCOMPARE(m_engine->tasks->state(tash), State::Running);
            QCOMPARE(m_engine->db->logCount(removed), 0);
            return;
        }
        QCOMPARE(m_engine->db->logCount(removed), 1);
        // When taken back: start -1, no node, lastPoll still Epoch from the report, the
        // reassignment message as lastError, and the 33 rows kept.
        QCOMPARE(m_engine->row(tash),
                 QStringLiteral("-1||%1|Node n1 stopped communicating. Task will be reassigned|33").arg(Epoch));
        // One error record: with a maximum of one the task is now in error.
        QCOMPARE(m_engine->tasks->state(tash), State::Error);
    }

    void lateReportFromTheOriginalNode()
    {
        m_engine->setSetting("Engine.TaskManager.PollPeriodSec", 1);
        m_engine->setSetting("Engine.TaskManager.MaxErrors", 3);
        m_engine->start();
        QVERIFY(m_engine->other->addJob(QStringLiteral("S"), QString(), 1, false, 1));
        const ZR::Tash tash = m_engine->tash(QStringLiteral("S"), 1);
        QCOMPARE(m_engine->tasks->task(QStringLiteral("n1")).tash, tash);
        // 200 s of silence is past the 121 s at which a node is taken back under a poll period of
        // 1 s.
        m_engine->offset = 200000;
        m_engine->waitForPass();
        QVERIFY(m_engine->tasks->state(tash) != State::Running);
        QCOMPARE(m_engine->tasks->task(QStringLiteral("n2")).tash, tash);

        // n1 comes back and reports the failure of the run it was taken off:
        // that failure was counted when it was taken back.
        m_engine->report(tash, QStringLiteral("n1"), QStringLiteral("Error: late"));
        QCOMPARE(m_engine->db->logCount(QStringLiteral("wrong node working on tash node: n1")), 1);
        // The late report from n1 is logged as coming from the wrong node and leaves n2's run as
        // it was.
        QCOMPARE(m_engine->tasks->state(tash), State::Running);
        m_engine->report(tash, QStringLiteral("n2"), QStringLiteral("Error: second"));
        // Two failures so far, below the maximum of three.
        QCOMPARE(m_engine->tasks->task(QStringLiteral("n2")).tash, tash);
        m_engine->report(tash, QStringLiteral("n2"), QStringLiteral("Error: third"));
        QCOMPARE(m_engine->tasks->task(QStringLiteral("n2")).tash, ZR::Tash());
        QCOMPARE(m_engine->tasks->state(tash), State::Error);
    }

    void cleanupLimit_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("limit"); // -1: the default
        QTest::addColumn<int>("firstPass");
        QTest::addColumn<bool>("limitLogged");
        // 1500 orphan rows with the default limit leave 500 after the first pass, so that default
        // is 1000 rows a pass.
        QTest::newRow("1500 rows, default limit") << 1500 << -1 << 500 << true;
        // Reaching the limit exactly is logged even though no rows are left.
        QTest::newRow("exactly the limit") << 1000 << -1 << 0 << true;
        QTest::newRow("limit 0 never stops") << 1500 << 0 << 0 << false;
        QTest::newRow("below the limit") << 7 << 10 << 0 << false;
    }

    void cleanupLimit()
    {
        QFETCH(int, rows);
        QFETCH(int, limit);
        QFETCH(int, firstPass);
        QFETCH(bool, limitLogged);
        if (limit >= 0)
            m_engine->setSetting("Engine.TaskManager.MaxTaskCleanup", limit);
        // No models: every row is an orphan, apart from the two kept below.
        QVERIFY(m_engine->other->exec(QStringLiteral("DELETE FROM Model;")));
        // A single transaction keeps up to 1500 inserts quick.
        QVERIFY(m_engine->other->exec(QStringLiteral("BEGIN;")));
        for (int r = 0; r < rows; ++r) {
            QVERIFY(m_engine->other->exec(QStringLiteral("INSERT INTO TaskInfo VALUES ('%1', -1, 'n', -1, '', 0);")
                                              .arg(HN::Hash::fromString(QString::number(r)).toHex())));
        }
        QVERIFY(m_engine->other->exec(QStringLiteral("COMMIT;")));

        const QString countRows = QStringLiteral("SELECT count(*) FROM TaskInfo;");
        const QString reached = QStringLiteral("TaskManager::I::cleanupTasks() Max cleanup reached");
        m_engine->start();
        // The first pass must remove rows down to firstPass; the updateStats log line marks that
        // the pass has finished.
        QTRY_COMPARE_WITH_TIMEOUT(m_engine->other->value(countRows), QString::number(firstPass), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->db->logCount(QStringLiteral("TaskManager::I::updateStats()")) == 1, 30000);
        QCOMPARE(m_engine->db->logCount(reached), limitLogged ? 1 : 0);

        // A fresh start runs another pass, which removes what the first one left.
        m_engine->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->db->logCount(QStringLiteral("TaskManager::I::updateStats()")) == 2, 30000);
        QCOMPARE(m_engine->other->value(countRows), QStringLiteral("0"));
        // The rest goes in the next pass, within the limit.
        QCOMPARE(m_engine->db->logCount(reached), limitLogged ? 1 : 0);
    }

    void tasksOfHeldModelsStay()
    {
        m_engine->start();
        // A:4 (b) belongs to a held model, so its row must stay while the orphan's row goes.
        const ZR::Tash kept = m_engine->tash(QStringLiteral("A"), 4);
        const ZR::Tash orphan(HN::Hash::fromString(QStringLiteral("orphan")));
        m_engine->report(kept, QStringLiteral("n1"), QStringLiteral("kept"));
        m_engine->report(orphan, QStringLiteral("n1"), QStringLiteral("gone"));
        m_engine->start();
        QTRY_COMPARE_WITH_TIMEOUT(m_engine->other->rows(QStringLiteral("SELECT lastError FROM TaskInfo;")),
                                  QStringList{QStringLiteral("kept")}, 30000);
        QVERIFY(!m_engine->data->taskInfo(orphan).first);
    }

    void failedReadPrunesNothing()
    {
        // No start yet: the rows go in before any TaskManager runs.
        QVERIFY(m_engine->other->addJob(QStringLiteral("A"), QString(), 1, false, 1));
        QVERIFY(m_engine->other->exec(QStringLiteral("INSERT INTO TaskInfo VALUES ('%1', -1, 'n', -1, '', 0);")
                                          .arg(HN::Hash::fromString(QStringLiteral("t")).toHex())));
        // Unreadable for every connection: a missing table would be created anew.
        QVERIFY(m_engine->other->exec(QStringLiteral("ALTER TABLE Model RENAME TO Hidden;")));
        // A view over a table that does not exist keeps every read of Model failing, where a
        // dropped table could be created anew.
        QVERIFY(m_engine->other->exec(QStringLiteral("CREATE VIEW Model AS SELECT name, mash FROM Gone;")));
        m_engine->start();
        QVERIFY(!m_engine->models->modelTableRead());
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->db->logCount(QStringLiteral("TaskManager::I::updateStats()")) == 1, 30000);
        // Stopping the TaskManager ensures no later pass runs before the counts are read.
        m_engine->tasks.reset();
        QCOMPARE(m_engine->other->value(QStringLiteral("SELECT count(*) FROM Job;")), QStringLiteral("1"));
        QCOMPARE(m_engine->other->value(QStringLiteral("SELECT count(*) FROM TaskInfo;")), QStringLiteral("1"));
        QCOMPARE(m_engine->db->logCount(QStringLiteral("no job is removed")), 1);
        QCOMPARE(m_engine->db->logCount(QStringLiteral("no task row is removed")), 1);
    }

    // Another program commits a model and its jobs while a pass reads the
    // tables: the jobs are never pruned against a Model table older than they are.
    void jobsWrittenWithTheirModelMidPass()
    {
        Test::Other writer(m_engine->db->dbPath);
        const HN::Hash mash = m_engine->db->store(chain(QStringLiteral("N")));
        std::atomic<bool> committed{false};
        // The hook fires as the pass begins reading Job, so the model and its two jobs are
        // committed after the pass has read Model.
        Test::StatementHook hook(QStringLiteral("SELECT * FROM Job"), [&] {
            committed = writer.exec(QStringLiteral("BEGIN; INSERT INTO Model VALUES ('N', '%1');"
                                               "INSERT INTO Job VALUES ('N', '', 1, 0, 1, NULL, NULL);"
                                               "INSERT INTO Job VALUES ('N', 'b', 1, 0, 1, NULL, NULL); COMMIT;")
                                    .arg(mash.toHex()));
        });
        m_engine->setSetting("Engine.TaskManager.PollPeriodSec", 1);
        m_engine->start();
        m_engine->waitForPass();
        QVERIFY(hook.fired());
        QVERIFY(committed);
        // Sizes count elements: 6 for the whole chain and 3 for b's sub-graph (a, the link a-b and
        // b).
        QCOMPARE(m_engine->other->rows(QStringLiteral("SELECT vertex, size FROM Job WHERE model = 'N' ORDER BY vertex;")),
                 (QStringList{QStringLiteral("|6"), QStringLiteral("b|3")}));
        QVERIFY(m_engine->models->model(QStringLiteral("N")));
    }

    // A job the pass's snapshot finds without a usable model, while another
    // program commits its Model row (and the job again) after that snapshot:
    // the job is deleted only while the table still says what the snapshot
    // did, so a model registered again or mended keeps its job and is
    // computed at the next pass.
    void pruneHoldsAgainstTheSnapshot_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("midPass");
        QTest::addColumn<bool>("kept");
        // before: the Model row when the engine starts; midPass: what the
        // other program commits just after the snapshot.
        QTest::newRow("model registered again") << QStringLiteral("none") << QStringLiteral("model and job") << true;
        QTest::newRow("broken row replaced with a good one")
            << QStringLiteral("broken") << QStringLiteral("model and job") << true;
        QTest::newRow("null-mash row replaced with a good one")
            << QStringLiteral("no hash") << QStringLiteral("model") << true;
        QTest::newRow("job written again without a model") << QStringLiteral("none") << QStringLiteral("job") << false;
        QTest::newRow("broken row left as it was") << QStringLiteral("broken") << QStringLiteral("job") << false;
    }

    void pruneHoldsAgainstTheSnapshot()
    {
        QFETCH(QString, before);
        QFETCH(QString, midPass);
        QFETCH(bool, kept);
        Test::Other &other = *m_engine->other;
        if (before == QLatin1String("broken"))
            QVERIFY(other.addModel(QStringLiteral("N"), m_engine->db->store("{\"vertices\":")));
        else if (before == QLatin1String("no hash"))
            QVERIFY(other.exec(QStringLiteral("INSERT INTO Model VALUES ('N', '');")));
        QVERIFY(other.addJob(QStringLiteral("N"), QString(), 1, false, 1));

        // A chain whose descriptor is stored, for the Model row committed during the pass.
        const HN::Hash good = m_engine->db->store(chain(QStringLiteral("N")));
        QString sql;
        if (midPass.contains(QLatin1String("model")))
            sql += QStringLiteral("INSERT INTO Model VALUES ('N', '%1');").arg(good.toHex());
        if (midPass.contains(QLatin1String("job")))
            sql += QStringLiteral("INSERT INTO Job VALUES ('N', '', 1, 0, 2, NULL, NULL);");
        Test::Other writer(m_engine->db->dbPath);
        std::atomic<bool> committed{false};
        // The pass's snapshot is taken by its read of the Model table: what
        // is committed as the Job table's read begins lies after it.
        Test::StatementHook hook(QStringLiteral("SELECT * FROM Job"),
                                 [&] { committed = writer.exec(QStringLiteral("BEGIN;%1COMMIT;").arg(sql)); });
        m_engine->setSetting("Engine.TaskManager.PollPeriodSec", 1);
        m_engine->start();
        m_engine->waitForPass();
        QVERIFY(hook.fired());
        QVERIFY(committed);
        QCOMPARE(other.value(QStringLiteral("SELECT count(*) FROM Job WHERE model = 'N';")),
                 kept ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(m_engine->db->logCount(QStringLiteral("Model N changed since it was read, its job is kept")),
                 kept ? 1 : 0);
        if (!kept)
            return;
        m_engine->waitForPass();
        QVERIFY(m_engine->models->model(QStringLiteral("N")));
        // Once a later pass reads the mended row, the model loads and its job gets the chain's 6
        // elements.
        QCOMPARE(other.value(QStringLiteral("SELECT size FROM Job WHERE model = 'N';")), QStringLiteral("6"));
    }

    void jobsPrunedAgainstTheirModelRow_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<bool>("kept");
        // "none": no Model row; "later": a row whose descriptor is not stored yet.
        QTest::newRow("held model") << QStringLiteral("stored") << true;
        QTest::newRow("no model row") << QStringLiteral("none") << false;
        QTest::newRow("descriptor not stored yet") << QStringLiteral("later") << true;
        QTest::newRow("descriptor that does not load") << QStringLiteral("broken") << false;
        QTest::newRow("mash that is no hash") << QStringLiteral("no hash") << false;
    }

    void jobsPrunedAgainstTheirModelRow()
    {
        QFETCH(QString, descriptor);
        QFETCH(bool, kept);
        Test::Other &other = *m_engine->other;
        const QByteArray text = chain(QStringLiteral("W"));
        if (descriptor == QLatin1String("stored"))
            QVERIFY(other.addModel(QStringLiteral("W"), m_engine->db->store(text)));
        else if (descriptor == QLatin1String("later"))
            QVERIFY(other.addModel(QStringLiteral("W"), hashOf(text)));
        else if (descriptor == QLatin1String("broken"))
            QVERIFY(other.addModel(QStringLiteral("W"), m_engine->db->store("{\"vertices\":")));
        else if (descriptor == QLatin1String("no hash"))
            QVERIFY(other.exec(QStringLiteral("INSERT INTO Model VALUES ('W', 'not a hash');")));
        QVERIFY(other.addJob(QStringLiteral("W"), QString(), 1, false, 1));
        m_engine->setSetting("Engine.TaskManager.PollPeriodSec", 1);
        m_engine->start();
        m_engine->waitForPass();
        QCOMPARE(other.value(QStringLiteral("SELECT count(*) FROM Job WHERE model = 'W';")),
                 kept ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(m_engine->db->logCount(QStringLiteral("is not stored yet, its jobs are kept")) > 0,
                 descriptor == QLatin1String("later"));
        if (descriptor != QLatin1String("later"))
            return;

        // Once the descriptor arrives the job is computed like any other.
        QCOMPARE(m_engine->db->store(text), hashOf(text));
        m_engine->waitForPass();
        QVERIFY(m_engine->models->model(QStringLiteral("W")));
        QCOMPARE(other.value(QStringLiteral("SELECT size FROM Job WHERE model = 'W';")), QStringLiteral("6"));
    }

    // Another program writes a descriptor in place at its hash path, and a
    // pass finds it half-way: the file is not stored yet, so the jobs stay
    // and the model is loaded once the whole file is there.
    void descriptorWrittenInPlace_data()
    {
        QTest::addColumn<int>("cut");
        // One more than the chain's length, for the trailing newline added in the test.
        const int size = int(chain(QStringLiteral("W")).size()) + 1;
        QTest::newRow("half the document") << size / 2;
        // What is there already reads as a whole document.
        QTest::newRow("all but the last newline") << size - 1;
    }

    void descriptorWrittenInPlace()
    {
        QFETCH(int, cut);
        const QByteArray text = chain(QStringLiteral("W")) + "\n";
        const HN::Hash mash = hashOf(text);
        // The partial text is written straight to the repo path for the descriptor's hash.
        QFile file(m_engine->db->repo->path(mash, true));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text.left(cut)), qint64(cut));
        QVERIFY(file.flush());
        Test::Other &other = *m_engine->other;
        QVERIFY(other.addModel(QStringLiteral("W"), mash));
        QVERIFY(other.addJob(QStringLiteral("W"), QString(), 1, false, 1));
        m_engine->setSetting("Engine.TaskManager.PollPeriodSec", 1);
        m_engine->start();
        m_engine->waitForPass();
        QVERIFY(!m_engine->models->model(QStringLiteral("W")));
        // The model is neither held nor recorded as failed to load, so later passes keep trying
        // it.
        QVERIFY(!m_engine->models->loadFailed(ZR::Data::Model{QStringLiteral("W"), ZR::Mash(mash)}));
        QCOMPARE(other.value(QStringLiteral("SELECT count(*) FROM Job WHERE model = 'W';")), QStringLiteral("1"));
        QVERIFY(m_engine->db->logCount(QStringLiteral("descriptor %1 is not stored yet, its jobs are kept")
                                           .arg(mash.toHex()))
                > 0);
        // At start and at every pass since.
        QVERIFY(m_engine->db->logCount(QStringLiteral("the descriptor file does not hash to its name")) > 1);

        // Writing the rest makes the file hash to its name, and the next pass loads the model.
        QCOMPARE(file.write(text.mid(cut)), qint64(text.size() - cut));
        file.close();
        m_engine->waitForPass();
        const std::shared_ptr<const ZR::Model> model = m_engine->models->model(QStringLiteral("W"));
        QVERIFY(model);
        QCOMPARE(HN::Hash(model->mash()), mash);
        QCOMPARE(other.value(QStringLiteral("SELECT size FROM Job WHERE model = 'W';")), QStringLiteral("6"));
        // The job is now served, handing out an element of W.
        QVERIFY(m_engine->tasks->task(QStringLiteral("node")).mash == model->mash());
    }

    // A chain that overflows a small stack when walked by recursion, as a
    // chain of a hundred thousand overflows a thread's default stack: the
    // worker's clean-up and statistics, the hand-out and the collector's
    // list walk it on small stacks. The model M has no job at all.
    void longChainOnSmallStacks()
    {
        constexpr int length = 5000;
        const QString top = QStringLiteral("v%1").arg(length - 1);
        Test::Other &other = *m_engine->other;
        QVERIFY(other.addModel(QStringLiteral("L"), m_engine->db->store(longChain(QStringLiteral("L"), length))));
        QVERIFY(other.addModel(QStringLiteral("M"), m_engine->db->store(longChain(QStringLiteral("M"), length))));
        QVERIFY(other.addJob(QStringLiteral("L"), QString(), 1, false, 1));
        QVERIFY(other.addJob(QStringLiteral("L"), top, 1, false, 2));
        m_engine->setSetting("Engine.TaskManager.PollPeriodSec", 1);
        {
            SmallStack::ForNewThreads small;
            if (!small.active())
                QSKIP("the default stack of new threads cannot be changed here");
            // Started while small stacks are in force, so threads the engine creates here get
            // them; the start itself also runs on a small stack.
            SmallStack::run([&] { m_engine->start(); });
        }
        m_engine->waitForPass();
        // 5000 vertices plus 4999 edges make 9999 elements; the job on the top vertex covers the
        // same 9999, since every vertex lies below it.
        const QString size = QString::number(2 * length - 1);
        QCOMPARE(other.rows(QStringLiteral("SELECT vertex, size, complete FROM Job WHERE model = 'L' "
                                           "ORDER BY vertex;")),
                 (QStringList{QStringLiteral("|%1|0").arg(size), QStringLiteral("%1|%2|0").arg(top, size)}));

        TaskManager::Task task;
        std::unordered_set<HN::Hash, HN::Hash::Hasher> used;
        SmallStack::run([&] {
            task = m_engine->tasks->task(QStringLiteral("node"));
            used = m_engine->models->getHashList();
        });
        QCOMPARE(m_engine->describe(task), QStringLiteral("L:1"));
        // M has no job, yet the hash list includes its elements at both ends of the chain, serials
        // 9999 and 1.
        QVERIFY(used.count(m_engine->tash(QStringLiteral("M"), 2 * length - 1)));
        QVERIFY(used.count(m_engine->tash(QStringLiteral("M"), 1)));
    }

    void jobStatisticsAsAnotherConnectionSeesThem()
    {
        Test::Other &other = *m_engine->other;
        QVERIFY(other.addJob(QStringLiteral("A"), QString(), 1, false, 1));
        QVERIFY(other.addJob(QStringLiteral("A"), QStringLiteral("b"), 1, false, 1));
        QVERIFY(other.addJob(QStringLiteral("A"), QStringLiteral("missing"), 1, false, 1));
        QVERIFY(other.addJob(QStringLiteral("Gone"), QString(), 1, false, 1));
        m_engine->setSetting("Engine.TaskManager.PollPeriodSec", 1);
        m_engine->start();
        // x (1) and a (2) of A are complete before the pass counts.
        m_engine->db->complete(m_engine->tash(QStringLiteral("A"), 1));
        m_engine->db->complete(m_engine->tash(QStringLiteral("A"), 2));
        m_engine->waitForPass();
        // The whole-model job gets 6 and 2 complete; b's job gets 3 and 1 complete, a being the
        // only complete element below b; the missing vertex gets 0 and 0; Gone's job is gone, and
        // 'pass' is left out.
        QCOMPARE(other.rows(QStringLiteral("SELECT model, vertex, size, complete FROM Job WHERE vertex <> 'pass' "
                                           "ORDER BY model, vertex;")),
                 (QStringList{"A||6|2", "A|b|3|1", "A|missing|0|0"}));
    }
};

QTEST_GUILESS_MAIN(TestTaskManager)
#include "tst_taskmanager.moc"
