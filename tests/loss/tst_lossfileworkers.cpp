// The loss file's worker threads: every item once, the first failure, and
// the thread count that can be forced down to one.
#include "loss/lossfileworkers_p.h"

#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using ZR::LossFileThreads::setThreadCount;
using ZR::LossFileThreads::threadCount;
using ZR::LossFileWorkers;

class TestLossFileWorkers : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function; a count of 0 hands the choice back to the machine, as
    // forcedCount checks, so a count forced by one test never carries into the next.
    void cleanup() { setThreadCount(0); }

    void everyItemOnce_data()
    {
        QTest::addColumn<unsigned>("threads");
        QTest::addColumn<int>("count");
        QTest::newRow("one thread") << 1u << 1000;
        QTest::newRow("three threads") << 3u << 1000;
        QTest::newRow("eight threads, one item") << 8u << 1;
        QTest::newRow("eight threads, no item") << 8u << 0;
    }

    // Run twice on the same workers, so that a second job finds them ready.
    void everyItemOnce()
    {
        QFETCH(unsigned, threads);
        QFETCH(int, count);
        LossFileWorkers workers(threads);
        // The pool reports exactly the thread count it was built with.
        QCOMPARE(workers.size(), threads);
        for (int job = 0; job < 2; ++job) {
            // Each slot counts the calls for its index; a fresh vector for each job keeps the
            // second job's counts apart from the first's.
            std::vector<std::atomic<int>> runs(size_t(count) + 1);
            std::mutex mutex;
            std::vector<std::thread::id> byWorker(threads);
            std::atomic<bool> outOfRange{false};
            // The callback gets the item index and the worker number; a worker number at or above
            // the requested count is only flagged, since using it to index byWorker would run past
            // the end.
            workers.run(size_t(count), [&](size_t i, unsigned w) {
                if (w >= threads) {
                    outOfRange = true;
                    return;
                }
                ++runs[i];
                // Several workers may record their thread id at once, so this write is done under
                // the mutex; the counters above are atomic and take no lock.
                std::lock_guard<std::mutex> lock(mutex);
                byWorker[w] = std::this_thread::get_id();
            });
            QVERIFY(!outOfRange);
            for (int i = 0; i < count; ++i)
                QCOMPARE(runs[size_t(i)].load(), 1);
            // Worker 0 must be the calling thread whenever it took an item; otherwise its slot
            // keeps the default id.
            if (count > 0)
                QVERIFY(byWorker[0] == std::this_thread::get_id() || byWorker[0] == std::thread::id());
        }
    }

    // The failure rethrown is the lowest item's, whichever thread met it first;
    // every item below it ran.
    void lowestFailureWins()
    {
        // The single-thread path and a pool of four must report the same failure.
        for (unsigned threads : {1u, 4u}) {
            LossFileWorkers workers(threads);
            std::vector<std::atomic<int>> runs(2000);
            int thrown = -1;
            try {
                workers.run(runs.size(), [&](size_t i) {
                    ++runs[i];
                    if (i == 900 || i == 17 || i == 1500)
                        throw int(i);
                });
            } catch (int i) {
                thrown = i;
            }
            // With four threads, 900 or 1500 may throw before 17 is reached, yet 17 must come out;
            // the loop below checks that no item below it was skipped or run twice.
            QCOMPARE(thrown, 17);
            for (size_t i = 0; i < 17; ++i)
                QCOMPARE(runs[i].load(), 1);
            // The workers stay usable.
            std::atomic<int> after{0};
            workers.run(10, [&](size_t) { ++after; });
            QCOMPARE(after.load(), 10);
        }
    }

    void forcedCount()
    {
        setThreadCount(1);
        QCOMPARE(threadCount(), 1u);
        // A count above the limit is clamped to MaxThreads rather than refused.
        setThreadCount(100);
        QCOMPARE(threadCount(), ZR::LossFileThreads::MaxThreads);
        setThreadCount(0);
        // hardware_concurrency may report 0, so the expected machine count is clamped into 1 to
        // MaxThreads.
        const unsigned machine = std::max(1u, std::min(std::thread::hardware_concurrency(), ZR::LossFileThreads::MaxThreads));
        QCOMPARE(threadCount(), machine);
    }
};

QTEST_GUILESS_MAIN(TestLossFileWorkers)
#include "tst_lossfileworkers.moc"
