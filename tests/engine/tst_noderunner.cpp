/*
 * Tests NodeRunner by giving it a repo manager, a cache, a thread pool and a Controller that
 * records each error or complete callback as a Report. Each test posts a StepVertex whose JSON
 * properties choose a row count, a failure kind or blocking on the shared Gate. It then waits for
 * the reports and checks the runner's state. init builds a fresh repo in the temporary directory
 * and opens the Gate. cleanup opens the Gate again so that a step left blocked by a failed test
 * can return before the repo is dropped.
 */
#include "engine/noderunner.h"
#include "engine/noderunnercontroller.h"
#include "framework/repo/hncachemanager.h"
#include "framework/repo/hnrepomanager.h"
#include "framework/threads/hnthreadpool.h"
#include "tests/engine/nodetestsupport.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using NodeTest::Gate;
using NodeTest::StepVertex;

namespace {

// One controller callback: complete tells the two kinds apart; finish and rows are set only by
// complete, and error only by the error callback.
struct Report
{
    bool complete = false;
    QDateTime finish;
    qint64 rows = 0;
    QString error;
};

class Controller : public NodeRunnerController
{
public:
    void error(const QString &text) override { add({false, QDateTime(), 0, text}); }
    // The report is stored and waiters are woken before onComplete runs, and the mutex is not held
    // during the hook, so a hook that posts more work can produce the next report without
    // deadlocking.
    void complete(const QDateTime &finish, qint64 rows) override
    {
        add({true, finish, rows, QString()});
        if (onComplete)
            onComplete();
    }

    // Gives up after ten seconds and returns false if fewer than count reports have arrived; the
    // predicate also covers reports that came before the wait began.
    bool waitFor(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return int(reports.size()) >= count; });
    }
    // Returns a copy, so callers can read the reports without holding the lock while the runner's
    // thread keeps adding.
    std::vector<Report> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reports;
    }

    std::function<void()> onComplete;

private:
    // The lock is released before notifying, so a woken waiter can take the mutex at once.
    void add(const Report &report)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            reports.push_back(report);
        }
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Report> reports;
};

// Every test element comes from here: StepVertex::create with a first argument of 1 and the id "v"
// unless one is given.
std::unique_ptr<ZR::Vertex> step(const QJsonObject &properties, const QString &id = QStringLiteral("v"))
{
    return StepVertex::create(1, properties, id);
}

} // namespace

class TestNodeRunner : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        repo = std::make_unique<HN::RepoManager>(dir.path());
        Gate::instance().open();
    }
    void cleanup()
    {
        Gate::instance().open();
        repo.reset();
    }

    void reportsOutcome_data()
    {
        QTest::addColumn<QJsonObject>("properties");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<QString>("error");
        // "fail" set to "hn" makes the step fail with its own message, while "std" gets the
        // runner's generic text; a missing "rows" reports 0.
        QTest::newRow("rows") << QJsonObject{{"rows", 1234}} << true << qint64(1234) << QString();
        QTest::newRow("no rows") << QJsonObject{} << true << qint64(0) << QString();
        QTest::newRow("exception") << QJsonObject{{"fail", "hn"}} << false << qint64(0)
                                   << QStringLiteral("Error: step failed");
        QTest::newRow("foreign exception")
            << QJsonObject{{"fail", "std"}} << false << qint64(0) << QStringLiteral("Unknown Exception Running Element");
    }

    void reportsOutcome()
    {
        QFETCH(QJsonObject, properties);
        QFETCH(bool, complete);
        QFETCH(qint64, rows);
        QFETCH(QString, error);

        Controller controller;
        auto element = step(properties);
        NodeRunner runner(*repo, cache, pool, controller);
        QCOMPARE(runner.state(), NodeRunner::State::Idle);
        // before and after bracket the run, so the finish time must lie between them.
        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY(runner.postWork(element.get()));
        QVERIFY(controller.waitFor(1));
        const QDateTime after = QDateTime::currentDateTime();

        const Report report = controller.all().front();
        QCOMPARE(report.complete, complete);
        QCOMPARE(report.rows, rows);
        QCOMPARE(report.error, error);
        if (complete) {
            QVERIFY(report.finish >= before && report.finish <= after);
            QCOMPARE(report.finish.timeSpec(), Qt::LocalTime);
        }
        QCOMPARE(runner.state(), NodeRunner::State::Finished);
        // Exactly one report per post, with no duplicate callback.
        QCOMPARE(int(controller.all().size()), 1);
    }

    // The state is Running from the post on, before the thread has even
    // started the computation, and a second post is refused until the
    // computation has returned.
    void postWhileRunningIsIgnored()
    {
        NodeTest::LogCapture log;
        Controller controller;
        auto blocking = step(QJsonObject{{"rows", 11}, {"block", true}}, QStringLiteral("a"));
        auto other = step(QJsonObject{{"rows", 22}}, QStringLiteral("b"));
        NodeRunner runner(*repo, cache, pool, controller);

        // With the Gate closed the blocking step waits inside the computation; waitForWaiting(1)
        // makes sure the thread has reached it before the second post is tried.
        Gate::instance().close();
        QVERIFY(runner.postWork(blocking.get()));
        QCOMPARE(runner.state(), NodeRunner::State::Running);
        QVERIFY(Gate::instance().waitForWaiting(1));
        QVERIFY(!runner.postWork(other.get()));
        // The refused post logs the busy count, which must be 1 while the first computation runs.
        QVERIFY(log.waitFor(QStringLiteral("NodeRunner::postWork() busy: 1")));
        QCOMPARE(runner.state(), NodeRunner::State::Running);
        Gate::instance().open();

        QVERIFY(controller.waitFor(1));
        QCOMPARE(controller.all().front().rows, qint64(11));
        // Once the computation returns the count drops back to 0, and the constructor has been
        // logged only once.
        QVERIFY(log.waitFor(QStringLiteral("NodeRunner::postWork() busy: 0")));
        QCOMPARE(log.count(QStringLiteral("NodeRunner::NodeRunner()")), 1);
    }

    // A node may be handed its next element while the runner is still
    // returning from its report; that post must run, not be swallowed.
    void postFromInsideTheReportRuns()
    {
        // Everything the runner's thread touches is declared before the
        // runner, so that its destructor joins the thread before they go.
        Controller controller;
        auto first = step(QJsonObject{{"rows", 1}}, QStringLiteral("a"));
        auto second = step(QJsonObject{{"rows", 2}}, QStringLiteral("b"));
        std::atomic<bool> accepted{false};
        NodeRunner runner(*repo, cache, pool, controller);
        // Runs on the runner's thread inside complete; the flag lets only the first completion
        // post, so the second report's callback posts nothing more.
        controller.onComplete = [&] {
            if (!accepted)
                accepted = runner.postWork(second.get());
        };
        QVERIFY(runner.postWork(first.get()));
        QVERIFY(controller.waitFor(2));
        QVERIFY(accepted);
        const auto reports = controller.all();
        QCOMPARE(reports[0].rows, qint64(1));
        QCOMPARE(reports[1].rows, qint64(2));
    }

    void destructionWaitsForTheComputation()
    {
        Controller controller;
        auto element = step(QJsonObject{{"rows", 5}, {"block", true}});
        // Closed before the runner exists so that the step is blocked when the runner's scope
        // ends.
        Gate::instance().close();
        // Opens the gate while the runner is being destroyed; joined before the test ends.
        std::thread opener;
        bool blocked = false;
        {
            NodeRunner runner(*repo, cache, pool, controller);
            QVERIFY(runner.postWork(element.get()));
            blocked = Gate::instance().waitForWaiting(1);
            // If the step never reached the Gate, the Gate is opened so the destructor cannot
            // hang, and the test fails at QVERIFY(blocked) below.
            if (!blocked)
                Gate::instance().open();
            // Opens the Gate about 100 ms later, while the runner's destructor must still be
            // waiting for the blocked computation to finish and report.
            opener = std::thread([] {
                QThread::msleep(100);
                Gate::instance().open();
            });
        }
        // Read before the opener is joined: the report must be there once the runner is gone.
        const auto reports = controller.all();
        opener.join();
        QVERIFY(blocked);
        QCOMPARE(int(reports.size()), 1);
        QCOMPARE(reports.front().rows, qint64(5));
    }

private:
    QTemporaryDir dir;
    std::unique_ptr<HN::RepoManager> repo;
    // Both are built with the argument 0 and shared by every runner in the test object.
    HN::CacheManager cache{0};
    HN::ThreadPool pool{0};
};

QTEST_GUILESS_MAIN(TestNodeRunner)
#include "tst_noderunner.moc"
