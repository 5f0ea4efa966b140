/*
 * Exercises HNWorker, which runs doWork on its own thread for requests made with startWork, either
 * once per request (Queue) or with pending requests merged (Coalesce). Tests call startThread,
 * startWork and stopThread from the test thread, a helper thread and inside doWork, and poll the
 * atomic run count with QTRY macros. Worker stops its thread in its own destructor; CarelessWorker
 * leaves that to the base, whose reaction is checked through the log in release builds and through
 * a failing child process in debug builds.
 */
#include "framework/core/hnlogger.h"
#include "framework/threads/hnworker.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Stops its thread in its own destructor, as every subclass must; doWork
// uses a member, so a late stop would show up as a use-after-free.
class Worker : public HNWorker
{
public:
    // work gets the worker itself, so a test body can call startWork, stopThread, sleep or
    // isStopping from inside a run.
    explicit Worker(Mode mode, std::function<void(Worker &)> work = {})
        : HNWorker(mode)
        , work(std::move(work))
    {
    }
    ~Worker() override { stopThread(); }

    std::atomic<int> runs{0};
    std::function<void(Worker &)> work;
    std::vector<int> seen;

protected:
    void doWork() override
    {
        // runs is raised before work is called, so a body sees 1 during the first run.
        seen.push_back(++runs);
        if (work)
            work(*this);
    }
};

// Leaves the stop to the base destructor: the fault the base reports.
class CarelessWorker : public HNWorker
{
public:
    CarelessWorker() : HNWorker(Queue) {}

protected:
    void doWork() override {}
};

// An empty list when the log cannot be opened makes the any_of checks fail instead of the read.
QStringList readLog(const QString &dir)
{
    QFile file(dir + QStringLiteral("/vornick-01.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestWorker : public QObject
{
    Q_OBJECT

private slots:
    // Queue runs once per request, Coalesce once for all made before start; a request made inside
    // the first run gives Queue a second run and Coalesce none.
    void modes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("requestsBeforeStart");
        QTest::addColumn<bool>("rearmFromWork");
        QTest::addColumn<int>("expectedRuns");
        QTest::newRow("queue, three before start") << int(HNWorker::Queue) << 3 << false << 3;
        QTest::newRow("coalesce, three before start") << int(HNWorker::Coalesce) << 3 << false << 1;
        QTest::newRow("queue, re-armed from doWork") << int(HNWorker::Queue) << 1 << true << 2;
        QTest::newRow("coalesce, re-armed from doWork") << int(HNWorker::Coalesce) << 1 << true << 1;
    }
    void modes()
    {
        QFETCH(int, mode);
        QFETCH(int, requestsBeforeStart);
        QFETCH(bool, rearmFromWork);
        QFETCH(int, expectedRuns);
        // Requests once more, only during the first run.
        Worker worker(HNWorker::Mode(mode), [&](Worker &w) {
            if (rearmFromWork && w.runs == 1)
                w.startWork();
        });
        for (int i = 0; i < requestsBeforeStart; ++i)
            worker.startWork();
        worker.startThread();
        QTRY_COMPARE(worker.runs.load(), expectedRuns);
        // A later request gives exactly one more run: nothing was left over.
        worker.startWork();
        QTRY_COMPARE(worker.runs.load(), expectedRuns + 1);
        worker.stopThread();
        // Once stopThread has returned, no further run starts.
        QCOMPARE(worker.runs.load(), expectedRuns + 1);
    }

    // stopThread must block while doWork is still inside and return once it leaves.
    void stopWaitsForRunningWork()
    {
        QSemaphore entered;
        QSemaphore release;
        std::atomic<bool> busyInside{false};
        Worker worker(HNWorker::Queue, [&](Worker &w) {
            busyInside = w.isBusy();
            entered.release();
            release.acquire();
        });
        QVERIFY(!worker.isBusy());
        worker.startThread();
        worker.startWork();
        QVERIFY(entered.tryAcquire(1, 5000));
        worker.startWork();
        worker.startWork();
        std::atomic<bool> stopped{false};
        // stopThread blocks until the run ends, so it goes on another thread while this one holds
        // the run open.
        std::thread stopper([&] {
            worker.stopThread();
            stopped = true;
        });
        // The stop is flagged while stopThread still waits, and isBusy stays true because doWork
        // has not left.
        QTRY_VERIFY(worker.isStopping());
        QVERIFY(!stopped);
        QVERIFY(worker.isBusy());
        release.release();
        stopper.join();
        QVERIFY(stopped);
        QVERIFY(busyInside);
        QVERIFY(!worker.isBusy());
        // The two requests counted during the run are dropped.
        QCOMPARE(worker.runs.load(), 1);
        // A second stopThread on a stopped worker returns, and the worker still reports stopping.
        worker.stopThread();
        QVERIFY(worker.isStopping());
    }

    // stopThread before startThread has no thread to stop and flags nothing, so a request made
    // before start still runs once started.
    void stopBeforeStartIsNoStop()
    {
        Worker worker(HNWorker::Queue);
        worker.stopThread();
        QVERIFY(!worker.isStopping());
        worker.startWork();
        worker.startThread();
        QTRY_COMPARE(worker.runs.load(), 1);
    }

    void stopFromOwnThreadThrows()
    {
        std::atomic<int> code{0};
        std::atomic<bool> done{false};
        Worker worker(HNWorker::Queue, [&](Worker &w) {
            try {
                w.stopThread();
            } catch (const std::system_error &e) {
                // 1 marks the deadlock error expected for a stop from the worker's own thread, 2
                // any other system_error.
                code = e.code() == std::errc::resource_deadlock_would_occur ? 1 : 2;
            }
            done = true;
        });
        worker.startThread();
        worker.startWork();
        // A second request, which the stop raised inside the first run keeps from running.
        worker.startWork();
        QTRY_VERIFY(done);
        QCOMPARE(code.load(), 1);
        // The throw still leaves the stop flagged.
        QVERIFY(worker.isStopping());
        worker.stopThread();
        // The stop requested from inside ends the thread after that run.
        QCOMPARE(worker.runs.load(), 1);
    }

    void sleepReturnsOnStop()
    {
        std::atomic<bool> inSleep{false};
        std::atomic<bool> slept{false};
        Worker worker(HNWorker::Queue, [&](Worker &w) {
            // Zero and negative sleeps return without waiting for a stop, or inSleep would never
            // be set.
            w.sleep(0);
            w.sleep(-3);
            inSleep = true;
            w.sleep(60);
            slept = true;
            w.sleep(60);
        });
        worker.startThread();
        worker.startWork();
        QTRY_VERIFY(inSleep);
        QElapsedTimer timer;
        timer.start();
        // stopThread returns only after the body, its second sleep included, has ended, so slept
        // is already true.
        worker.stopThread();
        QVERIFY(slept);
        // The sleep has only just begun: a stop wakes it at once, not at a
        // one-second step (which would cost most of a second here).
        QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
    }

    void destroyWhileRunning()
    {
        // The subclass's own destructor stops the thread before its members go.
        std::atomic<bool> looping{false};
        // The body spins until isStopping, writing seen each time, so it uses members right up to
        // the destructor's stop.
        auto worker = std::make_unique<Worker>(HNWorker::Coalesce, [&](Worker &w) {
            while (!w.isStopping()) {
                looping = true;
                w.seen.push_back(0);
                std::this_thread::yield();
            }
        });
        worker->startThread();
        worker->startWork();
        QTRY_VERIFY(looping);
        // ~Worker stops the thread; the loop sees isStopping and leaves before seen is destroyed.
        worker.reset();
    }

    void destroyedWithoutStop()
    {
#ifdef QT_NO_DEBUG
        QTemporaryDir dir;
        HN::Logger logger;
        logger.open(QStringLiteral("vornick"), dir.path(), 2, 4);
        HN::Logger::setInstance(&logger);
        {
            // Idle: with work under way this would be the use-after-free itself.
            CarelessWorker worker;
            worker.startThread();
        }
        HN::Logger::setInstance(nullptr);
        const QStringList lines = readLog(dir.path());
        const QString alive = QStringLiteral("HNWorker::I::~I() Error: Thread still alive this: 0x");
        QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(alive); }));
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
            return l.contains(QStringLiteral("sys:13 lvl:4 HNWorker::I::run() this: 0x"));
        }));
#else
        // Debug builds refuse it outright: run it in a child and expect the assertion.
        if (qEnvironmentVariableIsSet("HN_WORKER_CARELESS_CHILD")) {
            CarelessWorker worker;
            worker.startThread();
            return;
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HN_WORKER_CARELESS_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The test function name as argument makes QTest run only this function in the child.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("destroyedWithoutStop")});
        QVERIFY(child.waitForFinished(30000));
        // Either a crash or a non-zero exit counts as the refusal.
        QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
        // Channels are merged, so the message naming stopThread() is found whichever stream it was
        // written to.
        QVERIFY(child.readAll().contains("stopThread()"));
#endif
    }
};

QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
