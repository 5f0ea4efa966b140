/*
 * Checks that InprocNodeManager formats node ids, creates one responder per node through the
 * factory it is given, and lets its nodes ask the task source for work in turn. A counting factory
 * wraps the real InprocNodeResponderFactory, and a task source that never hands out work records
 * each asking node in order. Each manager lives in an inner scope, so it is destroyed before the
 * recorded requests and the node registry are checked.
 */
#include "engine/inprocnodemanager.h"
#include "engine/inprocnoderesponderfactory.h"
#include "engine/modelfactory.h"
#include "engine/nodemanager.h"
#include "engine/tasksource.h"
#include "framework/repo/hncachemanager.h"
#include "framework/repo/hnrepomanager.h"
#include "framework/threads/hnthreadpool.h"

#include <QDeadlineTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <mutex>

namespace {

// Nothing to hand out; remembers which node asked, in order.
class AskedTasks : public ZR::TaskSource
{
public:
    // May be called while the test thread reads askers, hence the lock. The empty Task means no
    // work, so nodes keep asking.
    Task task(const QString &nodeId) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        asked << nodeId;
        return {};
    }
    void poll(const PollInfo &) override {}

    // Returns a copy made under the lock.
    QStringList askers()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return asked;
    }

private:
    std::mutex mutex;
    QStringList asked;
};

class CountingFactory : public TQ::ResponderFactory
{
public:
    // Keeps a reference to inner, which must outlive this factory.
    explicit CountingFactory(TQ::ResponderFactory &inner) : inner(inner) {}
    std::unique_ptr<TQ::Responder> create() override
    {
        ++created;
        return inner.create();
    }
    TQ::ResponderFactory &inner;
    int created = 0;
};

} // namespace

class TestInprocNodeManager : public QObject
{
    Q_OBJECT

private slots:
    void nodeIds_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("id");
        // Numbers are padded to four digits, and longer numbers are written in full.
        QTest::newRow("first") << 1 << QStringLiteral("inproc:0001");
        QTest::newRow("twelfth") << 12 << QStringLiteral("inproc:0012");
        QTest::newRow("five digits") << 12345 << QStringLiteral("inproc:12345");
    }
    void nodeIds()
    {
        QFETCH(int, number);
        QFETCH(QString, id);
        QCOMPARE(InprocNodeManager::nodeId(number), id);
    }

    void nodesPollInTurn()
    {
        AskedTasks tasks;
        ZR::NodeManager nodes;
        ZR::InprocNodeResponderFactory responders(nodes, tasks);
        CountingFactory factory(responders);
        {
            // Two nodes mean two responders at construction. The loop then waits up to ten
            // seconds, checking every 20 ms, for three requests.
            InprocNodeManager manager(2, factory, repo, cache, pool, models);
            QCOMPARE(factory.created, 2);
            QDeadlineTimer deadline(10000);
            while (tasks.askers().size() < 3 && !deadline.hasExpired())
                QThread::msleep(20);
        }
        const QStringList asked = tasks.askers();
        QVERIFY(asked.size() >= 3);
        // Requests alternate between the nodes, starting with the first.
        QCOMPARE(asked.mid(0, 3), (QStringList{"inproc:0001", "inproc:0002", "inproc:0001"}));
        QCOMPARE(nodes.info(QStringLiteral("inproc:0002")).id, QStringLiteral("inproc:0002"));
        // Only created nodes are known to the NodeManager; an unknown id gives an info with an
        // empty id.
        QVERIFY(nodes.info(QStringLiteral("inproc:0003")).id.isEmpty());
    }

    void noNodesNoWork_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -3;
    }
    void noNodesNoWork()
    {
        QFETCH(int, count);
        AskedTasks tasks;
        ZR::NodeManager nodes;
        ZR::InprocNodeResponderFactory responders(nodes, tasks);
        CountingFactory factory(responders);
        {
            InprocNodeManager manager(count, factory, repo, cache, pool, models);
            QThread::msleep(50);
        }
        // A zero or negative count creates no responder, and no node asks for work.
        QCOMPARE(factory.created, 0);
        QVERIFY(tasks.askers().isEmpty());
    }

private:
    // dir is declared before repo, and members are built in declaration order, so its path exists
    // when repo is built.
    QTemporaryDir dir;
    HN::RepoManager repo{dir.path()};
    HN::CacheManager cache{0};
    HN::ThreadPool pool{0};
    ZR::ModelFactory models;
};

QTEST_GUILESS_MAIN(TestInprocNodeManager)
#include "tst_inprocnodemanager.moc"
