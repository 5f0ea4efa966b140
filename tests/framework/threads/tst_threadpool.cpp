/*
 * Exercises HN::ThreadPool with a recording Task that counts its runs, finishes and cancels and
 * notes the thread and thread priority it ran on. Tests queue tasks, then poll the task's atomics
 * with QTRY macros, so checks only read what the pool's threads have already written. Load
 * supplies bodies that hold tasks open on a semaphore and track how many run at once, which lets a
 * test resize the pool while its threads are busy. One test installs a file-backed HN::Logger and
 * counts the pool's own log lines, so it depends on that wording.
 */
#include "framework/core/hnlogger.h"
#include "framework/platform/hnplatform.h"
#include "framework/threads/hnthreadpool.h"

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

using HN::ThreadPool;

namespace {

// Records what the pool did with it; run() optionally blocks until released
// or cancelled.
class Task : public ThreadPool::Task
{
public:
    // The default priority 2 is one the priorities table pairs with a thread priority of 0.
    explicit Task(std::function<void()> body = {}, int priority = 2)
        : body(std::move(body))
        , m_priority(priority)
    {
    }

    int priority() const override { return m_priority; }
    // Priority and thread are taken before the body, so a body that blocks has already left them
    // for the test to read.
    void run() override
    {
        seenPriority = HN::Platform::currentThreadPriority();
        thread = HN::Platform::currentThreadId();
        ++runs;
        if (body)
            body();
        ++finished;
        done = true;
    }
    // Releasing gate lets a body blocked on gate.acquire() return, so run() can still finish after
    // a cancel.
    void cancel() override
    {
        ++cancels;
        gate.release();
    }

    std::function<void()> body;
    QSemaphore gate;
    std::atomic<int> runs{0};
    // Counted after the body: what the body wrote may be read once it moves.
    std::atomic<int> finished{0};
    std::atomic<int> cancels{0};
    // Set last, so once a test sees it true every other counter of this run is in place.
    std::atomic<bool> done{false};
    // No row of the priorities table expects this starting value, so a task that never ran fails
    // that comparison.
    std::atomic<int> seenPriority{-100};
    std::atomic<quint32> thread{0};

private:
    int m_priority;
};

// Counts tasks under way at once and blocks each until the gate opens.
struct Load
{
    std::atomic<int> active{0};
    std::atomic<int> maxActive{0};
    QSemaphore started;
    QSemaphore gate;

    // The lambda captures this, so the Load must outlive every task given one. Each body counts
    // itself in, raises maxActive, signals started, then waits on gate; once started yields N, N
    // bodies are running at once.
    std::function<void()> blocking()
    {
        return [this] {
            const int now = ++active;
            int seen = maxActive;
            // On failure compare_exchange_weak reloads seen, so the loop stops once maxActive
            // holds at least now: with active at 3 and maxActive at 2, seen starts at 2 and the
            // exchange stores 3.
            while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
            }
            started.release();
            gate.acquire();
            --active;
        };
    }
};

// Counts occurrences of text anywhere in the file; the -1 for an unreadable file never equals an
// expected count.
int countLines(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return int(QString::fromUtf8(file.readAll()).count(text));
}

} // namespace

class TestThreadPool : public QObject
{
    Q_OBJECT

private slots:
    void fifoWithOneThread()
    {
        std::mutex mutex;
        std::vector<int> order;
        std::atomic<int> active{0};
        std::atomic<bool> overlapped{false};
        std::vector<std::shared_ptr<Task>> tasks;
        {
            ThreadPool pool(1);
            for (int i = 0; i < 50; ++i) {
                tasks.push_back(std::make_shared<Task>([&, i] {
                    if (++active > 1)
                        overlapped = true;
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        order.push_back(i);
                    }
                    --active;
                }));
                pool.queueTask(tasks.back());
            }
            // With one thread taking tasks in order, the last task being done means all 49 before
            // it are.
            QTRY_VERIFY(tasks.back()->done);
        }
        QVERIFY(!overlapped);
        QCOMPARE(order.size(), size_t(50));
        for (int i = 0; i < 50; ++i)
            QCOMPARE(order[i], i);
        for (const auto &task : tasks) {
            QCOMPARE(task->runs.load(), 1);
            QCOMPARE(task->cancels.load(), 0);
        }
    }

    void tasksWaitForThreads_data()
    {
        QTest::addColumn<int>("initialCount");
        QTest::newRow("no threads") << 0;
        QTest::newRow("negative count") << -1;
    }
    // With a zero or negative count the pool holds the tasks but runs none until setThreadCount(1)
    // adds a thread.
    void tasksWaitForThreads()
    {
        QFETCH(int, initialCount);
        // Declared before the pool, so they outlive its threads.
        std::vector<int> order;
        std::vector<std::shared_ptr<Task>> tasks;
        ThreadPool pool(initialCount);
        for (int i = 0; i < 3; ++i) {
            tasks.push_back(std::make_shared<Task>([&order, i] { order.push_back(i); }));
            pool.queueTask(tasks.back());
        }
        // A task may queue another; it goes to the back.
        tasks.push_back(std::make_shared<Task>([&] { pool.queueTask(tasks.front()); }));
        pool.queueTask(tasks.back());
        QCOMPARE(tasks.front()->runs.load(), 0);
        pool.setThreadCount(1);
        // The first task runs twice: at the start and again when the fourth task queues it, giving
        // 0, 1, 2, 0.
        QTRY_COMPARE(tasks.front()->finished.load(), 2);
        QCOMPARE(order, (std::vector<int>{0, 1, 2, 0}));
    }

    void priorities()
    {
        // Each run sets its own priority; it stays until the next run sets one.
        const std::vector<std::pair<int, int>> table{{4, 15}, {2, 0}, {7, 0}, {0, -15}, {1, -1}, {3, 1}, {-1, 0}};
        ThreadPool pool(1);
        std::vector<std::shared_ptr<Task>> tasks;
        for (const auto &[priority, expected] : table) {
            tasks.push_back(std::make_shared<Task>(std::function<void()>(), priority));
            pool.queueTask(tasks.back());
        }
        QTRY_VERIFY(tasks.back()->done);
        // Row by row, priority 4 gives 15, 2 and 7 give 0, 0 gives -15, 1 gives -1, 3 gives 1 and
        // -1 gives 0.
        for (size_t i = 0; i < table.size(); ++i)
            QCOMPARE(tasks[i]->seenPriority.load(), table[i].second);
    }

    void growAndShrinkUnderLoad()
    {
        QTemporaryDir dir;
        HN::Logger logger;
        logger.open(QStringLiteral("vornick"), dir.path(), 2, 5);
        // Routes the pool's log lines into the file named below in the temporary directory, which
        // countLines reads.
        HN::Logger::setInstance(&logger);
        const QString log = dir.filePath(QStringLiteral("vornick-01.log"));
        {
            // Outlive the pool: its threads touch them until they leave.
            Load load;
            Load after;
            Load grown;
            ThreadPool pool(4);
            std::vector<std::shared_ptr<Task>> tasks;
            for (int i = 0; i < 4; ++i) {
                tasks.push_back(std::make_shared<Task>(load.blocking()));
                pool.queueTask(tasks.back());
            }
            // All four started means four threads run at once, which maxActive confirms.
            QVERIFY(load.started.tryAcquire(4, 5000));
            QCOMPARE(load.maxActive.load(), 4);

            // Shrinking to 2 while four tasks block logs a single notification and stops none of
            // them.
            pool.setThreadCount(2);
            QCOMPARE(countLines(log, QStringLiteral("notifying all threads")), 1);
            // Running tasks are never cut short by a shrink.
            QCOMPARE(load.active.load(), 4);
            load.gate.release(4);
            // Once freed, the two surplus threads each log that they are killed.
            QTRY_COMPARE(countLines(log, QStringLiteral("threadFunc() killing thread")), 2);
            for (const auto &task : tasks)
                QTRY_VERIFY(task->done);

            // The current count again: no thread added, nobody woken.
            pool.setThreadCount(2);
            QCOMPARE(countLines(log, QStringLiteral("notifying all threads")), 1);

            // Two threads serve the queue now.
            std::vector<std::shared_ptr<Task>> more;
            for (int i = 0; i < 6; ++i) {
                more.push_back(std::make_shared<Task>(after.blocking()));
                pool.queueTask(more.back());
            }
            // Only two of the six can start, since two threads remain; the gate then frees all
            // six.
            QVERIFY(after.started.tryAcquire(2, 5000));
            after.gate.release(6);
            for (const auto &task : more)
                QTRY_VERIFY(task->done);
            QCOMPARE(after.maxActive.load(), 2);
            std::set<quint32> threads;
            for (const auto &task : more)
                threads.insert(task->thread);
            QVERIFY(threads.size() <= 2);

            // Growing to 3: three blocking tasks can only all start if a third thread was added.
            pool.setThreadCount(3);
            for (int i = 0; i < 3; ++i)
                pool.queueTask(std::make_shared<Task>(grown.blocking()));
            QVERIFY(grown.started.tryAcquire(3, 5000));
            grown.gate.release(3);
        }
        HN::Logger::setInstance(nullptr);
        // Totals for the test: two threads killed by the shrink, the three left at destruction
        // each logging exit, and one destructor exit.
        QCOMPARE(countLines(log, QStringLiteral("HN::ThreadPool::I::threadFunc() killing thread")), 2);
        QCOMPARE(countLines(log, QStringLiteral("HN::ThreadPool::I::threadFunc() exit")), 3);
        QCOMPARE(countLines(log, QStringLiteral("HN::ThreadPool::I::~I() exit")), 1);
    }

    // Two tasks block until cancelled and five wait behind them; destroying the pool must cancel
    // the running two once each and release the five without running or cancelling them.
    void destructionWithQueuedAndRunning()
    {
        std::vector<std::shared_ptr<Task>> running;
        std::vector<std::shared_ptr<Task>> queued;
        QSemaphore started;
        {
            ThreadPool pool(2);
            for (int i = 0; i < 2; ++i) {
                auto task = std::make_shared<Task>();
                // A raw pointer, since the body is stored in the task and a captured shared_ptr
                // would keep the task alive through itself.
                Task *raw = task.get();
                // Runs until cancelled.
                task->body = [raw, &started] {
                    started.release();
                    raw->gate.acquire();
                };
                running.push_back(task);
                pool.queueTask(task);
            }
            // Both threads now block, so the five tasks below can only wait in the queue.
            QVERIFY(started.tryAcquire(2, 5000));
            for (int i = 0; i < 5; ++i) {
                queued.push_back(std::make_shared<Task>());
                pool.queueTask(queued.back());
            }
        }
        for (const auto &task : running) {
            QCOMPARE(task->cancels.load(), 1);
            // The cancel freed the body, so run() completed.
            QVERIFY(task->done);
        }
        for (const auto &task : queued) {
            QCOMPARE(task->runs.load(), 0);
            QCOMPARE(task->cancels.load(), 0);
            // The pool let go; the submitter's reference still holds.
            QCOMPARE(task.use_count(), 1L);
        }
    }
};

QTEST_GUILESS_MAIN(TestThreadPool)
#include "tst_threadpool.moc"
