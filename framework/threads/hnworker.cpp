/*
 * Runs a subclass's doWork() on one owned thread, driven by a request counter kept under a mutex.
 * startWork() increments pending and wakes the thread, which runs doWork() with the lock released,
 * then clears the count (Coalesce) or decrements it (Queue). stopThread() sets stop, wakes both
 * the work wait and any sleep(), then joins the thread. Requests made before startThread() are
 * counted and run once the thread waits.
 */
#include "framework/threads/hnworker.h"

#include "framework/core/hnlogger.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

class HNWorker::I
{
public:
    I(HNWorker &owner, Mode mode)
        : owner(owner)
        , mode(mode)
    {
    }

    void log(const char *what)
    {
        HN::Logger::send(HN::Logger::SysThreads, HN::Logger::Level::Info, [&] {
            return QStringLiteral("HNWorker::I::%1 this: 0x%2")
                .arg(QLatin1String(what), QString::number(quintptr(this), 16));
        });
    }

    void run();

    std::mutex mutex;
    std::condition_variable wake;
    // Separate from wake, so that only a stop cuts a sleep short.
    std::condition_variable stopWake;
    HNWorker &owner;
    const Mode mode;
    // True only while doWork() runs, and readable from other threads without the lock.
    std::atomic<bool> busy{false};
    std::atomic<bool> stop{false};
    // For example, three startWork() calls made before the thread wakes run doWork() three times
    // in Queue mode and once in Coalesce mode.
    std::atomic<int> pending{0};
    std::unique_ptr<std::thread> thread;
};

void HNWorker::I::run()
{
    log("run()");
    owner.threadStarted();
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop) {
        // The predicate means a request made before the wait started is not lost.
        wake.wait(lock, [this] { return pending > 0 || stop; });
        if (stop)
            break;
        while (pending > 0) {
            busy = true;
            // Released so that startWork(), sleep() and stopThread() can proceed while doWork()
            // runs.
            lock.unlock();
            owner.doWork();
            lock.lock();
            busy = false;
            if (mode == Coalesce)
                pending = 0;
            else
                --pending;
            // Checked after each doWork(), so any requests still pending are skipped once a stop
            // is set.
            if (stop)
                break;
        }
    }
    owner.threadStopped();
}

HNWorker::HNWorker(Mode mode)
    : d(std::make_unique<I>(*this, mode))
{
    d->log("I()");
}

HNWorker::~HNWorker()
{
    d->log("~I()");
    if (d->thread) {
        d->log("~I() Error: Thread still alive");
        // The thread may be inside the subclass's doWork() while its members
        // are being destroyed: the subclass has to stop it first.
        Q_ASSERT_X(false, "HNWorker::~HNWorker", "a subclass must call stopThread() in its own destructor");
        stopThread();
    }
}

void HNWorker::startThread()
{
    d->log("startThread()");
    // Under the lock, so the thread sees itself attached before its first doWork().
    std::lock_guard<std::mutex> lock(d->mutex);
    // The thread runs I::run(), which reaches the subclass through owner.
    d->thread = std::make_unique<std::thread>([this] { d->run(); });
}

void HNWorker::startWork()
{
    d->log("startWork()");
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        ++d->pending;
    }
    d->wake.notify_all();
}

void HNWorker::stopThread()
{
    d->log("stopThread()");
    if (!d->thread)
        return;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stop = true;
    }
    d->wake.notify_all();
    d->stopWake.notify_all();
    if (d->thread->get_id() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    d->thread->join();
    // Reset so that a later stopThread() or the destructor finds no thread and returns early.
    d->thread.reset();
}

void HNWorker::sleep(int seconds)
{
    d->log("sleep()");
    if (seconds <= 0)
        return;
    std::unique_lock<std::mutex> lock(d->mutex);
    // Returns at once if stop is already set; otherwise only a stopWake notification or the
    // timeout ends the wait.
    d->stopWake.wait_for(lock, std::chrono::seconds(seconds), [this] { return d->stop.load(); });
}

bool HNWorker::isBusy() const
{
    return d->busy;
}

bool HNWorker::isStopping() const
{
    return d->stop;
}

void HNWorker::threadStarted()
{
}

void HNWorker::threadStopped()
{
}
