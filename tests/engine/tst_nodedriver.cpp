/*
 * Runs one NodeDriver in-process against a real NodeResponder and NodeManager, with FakeTasks
 * standing in for the hand-out queue. The Rig writes descriptors straight into a temporary
 * repository, a test queues a (mash, tash) pair on FakeTasks, and each driver poll goes through
 * the SwitchResponder to the responder, which asks FakeTasks for work and passes on the node's
 * reports. SwitchResponder lets a test fail exchanges or swap the registry mid-run, and NodeTest's
 * Gate holds a blocking vertex so a test can watch the node while it computes. Outcomes are
 * awaited by repeated polls under a ten-second limit.
 */
#include "engine/model.h"
#include "engine/modelfactory.h"
#include "engine/nodedriver.h"
#include "engine/nodemanager.h"
#include "engine/noderesponder.h"
#include "engine/tasksource.h"
#include "framework/core/hnsystemtools.h"
#include "framework/repo/hncachemanager.h"
#include "framework/repo/hnrepomanager.h"
#include "framework/threads/hnthreadpool.h"
#include "tests/engine/nodetestsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using NodeTest::Gate;

namespace {

// Hands out the queued tasks and keeps every report.
class FakeTasks : public ZR::TaskSource
{
public:
    // Counts every request, whether or not it hands anything out; an empty queue returns a default
    // Task.
    Task task(const QString &) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++taskCalls;
        if (queue.empty())
            return {};
        const Task next = queue.front();
        queue.pop_front();
        return next;
    }
    // Keeps every report in arrival order so tests can count how often a tash was reported.
    void poll(const PollInfo &info) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back(info);
    }

    // May run on the test thread while the node's thread calls task(), hence the lock.
    void hand(const ZR::Mash &mash, const ZR::Tash &tash)
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back({mash, tash});
    }
    int calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return taskCalls;
    }
    std::vector<PollInfo> reportsOf(const ZR::Tash &tash)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Copies the matches under the lock so callers can walk them without holding it.
        std::vector<PollInfo> out;
        for (const PollInfo &r : reports)
            if (r.tash == tash)
                out.push_back(r);
        return out;
    }
    // The first report on the tash that carries an outcome.
    bool outcome(const ZR::Tash &tash, PollInfo *out)
    {
        // A report with no error and no rows counts as progress, not an outcome, so an element
        // that ends with zero rows and no error is never found here.
        for (const PollInfo &r : reportsOf(tash))
            if (!r.error.isEmpty() || r.resultSize != 0) {
                *out = r;
                return true;
            }
        return false;
    }

private:
    std::mutex mutex;
    std::deque<Task> queue;
    std::vector<PollInfo> reports;
    int taskCalls = 0;
};

// The node's responder: passes each exchange to the responder currently set,
// or fails the next few exchanges.
class SwitchResponder : public TQ::Responder
{
public:
    explicit SwitchResponder(TQ::Responder *inner) : inner(inner) {}

    // Clears the forwarded responder first, so completeRequest() and readResponse() of a refused
    // exchange do nothing; each pending failure refuses one exchange.
    bool beginRequest(TQ::Requester &requester) override
    {
        active = nullptr;
        if (failures > 0) {
            --failures;
            return false;
        }
        active = inner.load();
        return active->beginRequest(requester);
    }
    void completeRequest() override
    {
        if (active)
            active->completeRequest();
    }
    TQ::BlockRef readResponse() override { return active ? active->readResponse() : TQ::BlockRef(); }

    // Atomic because the test thread swaps it while the driver's thread reads it in
    // beginRequest().
    std::atomic<TQ::Responder *> inner;
    std::atomic<int> failures{0};

private:
    // The responder chosen for the exchange in progress, or null after a refusal.
    TQ::Responder *active = nullptr;
};

const QString NodeId = QStringLiteral("inproc:0001");

// The decoded descriptor text, the built model's mash, and each vertex's tash keyed by vertex id.
struct StoredModel
{
    QString text;
    ZR::Mash mash;
    std::map<QString, ZR::Tash> tash;
};

// One node over a real node responder and registry and a fake hand-out.
struct Rig
{
    Rig()
    {
        // The driver takes ownership; switcher stays a raw pointer into it, valid while driver
        // lives.
        auto node = std::make_unique<SwitchResponder>(&responderA);
        switcher = node.get();
        driver = std::make_unique<NodeDriver>(NodeId, std::move(node), repo, cache, pool, factory);
    }
    // Destroys the driver before the responders, registries, pool and repository it uses.
    ~Rig() { driver.reset(); }

    // Windows-written: a byte-order mark and CRLF line ends, stored as they are.
    StoredModel store(const QString &name, const QJsonArray &vertices, bool windowsText = false)
    {
        StoredModel model;
        const QJsonDocument document(QJsonObject{{"name", name}, {"vertices", vertices}});
        // Indented output has line ends to turn into CRLF; compact output has none.
        QByteArray bytes = document.toJson(windowsText ? QJsonDocument::Indented : QJsonDocument::Compact);
        if (windowsText)
            bytes = "\xEF\xBB\xBF" + bytes.replace("\n", "\r\n");
        // The factory gets the text with the mark dropped while the file below gets the raw bytes,
        // so the node must read the marked, CRLF form back itself.
        model.text = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom)(bytes);
        auto built = factory.create(model.text);
        model.mash = built->mash();
        for (const QJsonValue &v : vertices) {
            const QString id = v.toObject().value("id").toString();
            model.tash[id] = built->vertex(id)->tash();
        }
        QFile file(repo.path(model.mash, true));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot store a descriptor");
        return model;
    }

    // Polls until the condition holds; the node's own completion poll may be
    // coalesced into one already running.
    bool pollUntil(const std::function<bool()> &condition)
    {
        // Ten-second limit; every failed check adds one driver poll and a 20 ms pause.
        QDeadlineTimer deadline(10000);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            driver->poll();
            QThread::msleep(20);
        }
        return true;
    }

    bool outcome(const ZR::Tash &tash, ZR::TaskSource::PollInfo *out)
    {
        return pollUntil([&] { return tasks.outcome(tash, out); });
    }

    // Members are built in order: dir before repo, which takes its path; the responders after the
    // registries and tasks they refer to; driver last, in the constructor.
    QTemporaryDir dir;
    HN::RepoManager repo{dir.path()};
    HN::CacheManager cache{0};
    HN::ThreadPool pool{0};
    ZR::ModelFactory factory;
    ZR::NodeManager nodesA;
    ZR::NodeManager nodesB;
    FakeTasks tasks;
    NodeResponder responderA{nodesA, tasks};
    NodeResponder responderB{nodesB, tasks};
    SwitchResponder *switcher = nullptr;
    std::unique_ptr<NodeDriver> driver;
};

QJsonObject vertex(const QString &id, const QJsonObject &properties)
{
    return QJsonObject{{"class", "NodeTestVertex"}, {"id", id}, {"properties", properties}};
}

} // namespace

class TestNodeDriver : public QObject
{
    Q_OBJECT

private slots:
    // Registered once for all tests; they steer the vertex through its rows, fail and block
    // properties.
    void initTestCase() { ZR::ModelFactory::registerVertex(QStringLiteral("NodeTestVertex"), NodeTest::StepVertex::create); }
    // Opened before and after each test so a failed test never leaves the gate closed for the
    // next.
    void init() { Gate::instance().open(); }
    void cleanup() { Gate::instance().open(); }

    void enrolsOnceThenPolls()
    {
        NodeTest::LogCapture log;
        Rig rig;
        // The node asks for work only once enrolled, so by then the registry holds its record.
        QVERIFY(rig.pollUntil([&] { return rig.tasks.calls() >= 1; }));
        const ZR::NodeManager::Info info = rig.nodesA.info(NodeId);
        QCOMPARE(info.id, NodeId);
        QVERIFY(info.io >= 0);
        QVERIFY(info.cpu >= 0);
        const int calls = rig.tasks.calls();
        // A second request shows the node keeps polling after enrolment.
        QVERIFY(rig.pollUntil([&] { return rig.tasks.calls() > calls; }));
        // Across both requests the node enrolled, measured IO and CPU, and was set up exactly
        // once.
        QCOMPARE(log.count(QStringLiteral("NodeDriver::I::handleEnrollment()")), 1);
        QCOMPARE(log.count(QStringLiteral("NodeDriver::I::calcIO()")), 1);
        QCOMPARE(log.count(QStringLiteral("NodeDriver::I::calcCPU()")), 1);
        QCOMPARE(log.count(QStringLiteral("NodeDriver::I::I()")), 1);
    }

    void failedEnrolmentIsRetried()
    {
        NodeTest::LogCapture log;
        Rig rig;
        // Refuses only the next exchange, the enrolment; later ones go through.
        rig.switcher->failures = 1;
        rig.driver->poll();
        QVERIFY(log.waitFor(QStringLiteral("NodeDriver::I::handleEnrollment() Error enrolling on server")));
        // A node that could not enrol never asks for work.
        QCOMPARE(rig.tasks.calls(), 0);
        QVERIFY(rig.nodesA.info(NodeId).id.isEmpty());

        QVERIFY(rig.pollUntil([&] { return rig.tasks.calls() >= 1; }));
        QCOMPARE(rig.nodesA.info(NodeId).id, NodeId);
        // The retried enrolment measures IO and CPU again: two of each.
        QCOMPARE(log.count(QStringLiteral("NodeDriver::I::calcIO()")), 2);
        QCOMPARE(log.count(QStringLiteral("NodeDriver::I::calcCPU()")), 2);
    }

    void reportsOutcome_data()
    {
        QTest::addColumn<QJsonObject>("properties");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<QString>("error");
        // Each row gives the vertex properties, the rows the report must carry and its error text;
        // an exception of a foreign type is reported with a fixed message.
        QTest::newRow("rows") << QJsonObject{{"rows", 7}} << qint64(7) << QString();
        QTest::newRow("exception") << QJsonObject{{"fail", "hn"}} << qint64(0) << QStringLiteral("Error: step failed");
        QTest::newRow("foreign exception")
            << QJsonObject{{"fail", "std"}} << qint64(0) << QStringLiteral("Unknown Exception Running Element");
    }

    void reportsOutcome()
    {
        QFETCH(QJsonObject, properties);
        QFETCH(qint64, rows);
        QFETCH(QString, error);

        Rig rig;
        const StoredModel model = rig.store(QStringLiteral("m"), QJsonArray{vertex("a", properties)});
        const ZR::Tash tash = model.tash.at("a");
        rig.tasks.hand(model.mash, tash);
        ZR::TaskSource::PollInfo report;
        QVERIFY(rig.outcome(tash, &report));
        QCOMPARE(report.nodeId, NodeId);
        QCOMPARE(report.resultSize, rows);
        QCOMPARE(report.error, error);

        const ZR::NodeManager::Info info = rig.nodesA.info(NodeId);
        QCOMPARE(info.elementCount, 1);
        // The element is counted either way; only a failure raises errorCount.
        QCOMPARE(info.errorCount, error.isEmpty() ? 0 : 1);
        QVERIFY(!info.working);

        // Reported once; the record is cleared and the node idles.
        const int reports = int(rig.tasks.reportsOf(tash).size());
        const int calls = rig.tasks.calls();
        // At least two more requests must pass after the outcome, showing the node idles, and the
        // tash gets no further report meanwhile.
        QVERIFY(rig.pollUntil([&] { return rig.tasks.calls() > calls + 1; }));
        QCOMPARE(int(rig.tasks.reportsOf(tash).size()), reports);
    }

    // An element the node cannot start is a failure the engine counts, not a
    // success without rows it would hand out again for ever.
    void unstartableElementIsAnError_data()
    {
        // 0 hands a mash with no file, 1 a real model with a tash it lacks, 2 a stored file that
        // is not JSON.
        QTest::addColumn<int>("fault");
        QTest::newRow("model file missing") << 0;
        QTest::newRow("element not in the model") << 1;
        QTest::newRow("bad descriptor") << 2;
    }

    void unstartableElementIsAnError()
    {
        QFETCH(int, fault);
        Rig rig;
        ZR::Mash mash;
        // Matches no vertex; in cases 0 and 2 the node fails before it looks for the element.
        ZR::Tash tash(HN::Hash::fromString(QStringLiteral("no such element")));
        QString expected;
        if (fault == 0) {
            mash = ZR::Mash(HN::Hash::fromString(QStringLiteral("no such model")));
            expected = QStringLiteral("Error: Problem opening Model mash: ") + mash.toHex();
        } else if (fault == 1) {
            const StoredModel model = rig.store(QStringLiteral("m"), QJsonArray{vertex("a", QJsonObject{})});
            mash = model.mash;
            expected = QStringLiteral("Error: Could not find element Model: m, mash: %1, tash %2")
                           .arg(mash.toHex(), tash.toHex());
        } else {
            const QString text = QStringLiteral("{not json");
            mash = ZR::Mash(HN::Hash::fromString(text));
            // Written under the hash of its own text, so the node finds the file and fails only on
            // parsing.
            HN::SystemTools::writeTextFile(text, rig.repo.path(mash, true));
            expected = QStringLiteral("Error: descriptor is not a valid Json document");
        }
        rig.tasks.hand(mash, tash);
        ZR::TaskSource::PollInfo report;
        QVERIFY(rig.outcome(tash, &report));
        QCOMPARE(report.error, expected);
        QCOMPARE(report.resultSize, qint64(0));
        QCOMPARE(rig.nodesA.info(NodeId).errorCount, 1);
        // The registry keeps the same text as the report.
        QCOMPARE(rig.nodesA.info(NodeId).lastError, expected);
    }

    // While the element computes every poll says running: the node gets no
    // new element and nothing reports the element done.
    void runningIsNotFinished()
    {
        Rig rig;
        const StoredModel model =
            rig.store(QStringLiteral("m"), QJsonArray{vertex("a", QJsonObject{{"rows", 9}, {"block", true}})});
        const ZR::Tash tash = model.tash.at("a");
        // Closed before the hand-out, so the blocking vertex waits at the gate.
        Gate::instance().close();
        rig.tasks.hand(model.mash, tash);
        // Three or more reports while the element is held, each a running report checked below.
        QVERIFY(rig.pollUntil([&] { return rig.tasks.reportsOf(tash).size() >= 3; }));
        QVERIFY(Gate::instance().waitForWaiting(1));
        const int calls = rig.tasks.calls();
        for (const auto &r : rig.tasks.reportsOf(tash)) {
            QVERIFY(r.error.isEmpty());
            QCOMPARE(r.resultSize, qint64(0));
        }
        QVERIFY(rig.nodesA.info(NodeId).working);
        QCOMPARE(rig.nodesA.info(NodeId).tash, tash);

        Gate::instance().open();
        ZR::TaskSource::PollInfo report;
        QVERIFY(rig.outcome(tash, &report));
        QCOMPARE(report.resultSize, qint64(9));
        // Read while the element ran and still 1: the node asked for work only once, the request
        // that gave it the element.
        QCOMPARE(calls, 1);
    }

    void unknownNodeEnrolsAgainAndReports()
    {
        NodeTest::LogCapture log;
        Rig rig;
        const StoredModel model =
            rig.store(QStringLiteral("m"), QJsonArray{vertex("a", QJsonObject{{"rows", 4}, {"block", true}})});
        const ZR::Tash tash = model.tash.at("a");
        Gate::instance().close();
        rig.tasks.hand(model.mash, tash);
        // The element starts under the first registry before the swap.
        rig.driver->poll();
        QVERIFY(Gate::instance().waitForWaiting(1));

        // A registry that has never seen the node.
        rig.switcher->inner = &rig.responderB;
        Gate::instance().open();
        ZR::TaskSource::PollInfo report;
        QVERIFY(rig.outcome(tash, &report));
        QCOMPARE(report.resultSize, qint64(4));
        // The node enrolled a second time, this time with B.
        QCOMPARE(log.count(QStringLiteral("NodeDriver::I::handleEnrollment()")), 2);
        const ZR::NodeManager::Info info = rig.nodesB.info(NodeId);
        QCOMPARE(info.id, NodeId);
        // B's record counts the element that finished after the switch.
        QCOMPARE(info.elementCount, 1);
    }

    void keepsOneModel_data()
    {
        QTest::addColumn<bool>("windowsText");
        QTest::newRow("plain") << false;
        QTest::newRow("byte-order mark and CRLF") << true;
    }
    void keepsOneModel()
    {
        QFETCH(bool, windowsText);
        Rig rig;
        // Two vertices in one model; in the windowsText row its file carries the mark and CRLF.
        const StoredModel one = rig.store(QStringLiteral("one"),
                                          QJsonArray{vertex("a", QJsonObject{{"rows", 1}}),
                                                     vertex("b", QJsonObject{{"rows", 2}})},
                                          windowsText);
        const StoredModel two = rig.store(QStringLiteral("two"), QJsonArray{vertex("c", QJsonObject{{"rows", 3}})});
        ZR::TaskSource::PollInfo report;

        rig.tasks.hand(one.mash, one.tash.at("a"));
        QVERIFY(rig.outcome(one.tash.at("a"), &report));
        QCOMPARE(report.resultSize, qint64(1));

        // Not read again for a second element of the same model.
        QVERIFY(QFile::remove(rig.repo.path(one.mash, false)));
        rig.tasks.hand(one.mash, one.tash.at("b"));
        QVERIFY(rig.outcome(one.tash.at("b"), &report));
        QCOMPARE(report.resultSize, qint64(2));
        QVERIFY(report.error.isEmpty());

        // Another model replaces it.
        rig.tasks.hand(two.mash, two.tash.at("c"));
        QVERIFY(rig.outcome(two.tash.at("c"), &report));
        QCOMPARE(report.resultSize, qint64(3));

        // one was replaced by two, so asking for one's element again needs the removed file and
        // fails with this error.
        const QString missing = QStringLiteral("Error: Problem opening Model mash: ") + one.mash.toHex();
        rig.tasks.hand(one.mash, one.tash.at("a"));
        QVERIFY(rig.pollUntil([&] {
            for (const auto &r : rig.tasks.reportsOf(one.tash.at("a")))
                if (r.error == missing)
                    return true;
            return false;
        }));
    }

    void destructionWaitsForTheComputation()
    {
        // runs is shared across tests, so only its change during this test is checked.
        const int before = NodeTest::StepVertex::runs;
        // Opens the gate while the rig is being destroyed; joined before the test ends.
        std::thread opener;
        bool blocked = false;
        {
            Rig rig;
            const StoredModel model =
                rig.store(QStringLiteral("m"), QJsonArray{vertex("a", QJsonObject{{"rows", 4}, {"block", true}})});
            Gate::instance().close();
            rig.tasks.hand(model.mash, model.tash.at("a"));
            rig.driver->poll();
            // If the element never reached the gate, it is opened at once so destruction cannot
            // wait for ever; the QVERIFY below still fails.
            blocked = Gate::instance().waitForWaiting(1);
            if (!blocked)
                Gate::instance().open();
            // Opens the gate 100 ms on, while the closing brace is destroying the rig, which must
            // wait for the blocked element.
            opener = std::thread([] {
                QThread::msleep(100);
                Gate::instance().open();
            });
        }
        opener.join();
        QVERIFY(blocked);
        // The element ran once: neither dropped nor started again by destruction.
        QCOMPARE(NodeTest::StepVertex::runs - before, 1);
    }
};

QTEST_GUILESS_MAIN(TestNodeDriver)
#include "tst_nodedriver.moc"
