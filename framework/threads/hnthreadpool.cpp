/*
 * Runs shared tasks on worker threads that all wait on one condition variable for a queued task, a
 * lower wanted count or the stop flag. Each thread files itself in the thread map under its
 * platform id and records its task in running while run() executes. Before returning, each thread
 * removes and detaches itself. setThreadCount grows the pool by starting threads and shrinks it by
 * waking all of them so surplus ones leave. The destructor sets stopping, drops the queue, cancels
 * running tasks and polls until the map is empty; all shared state sits under the one mutex.
 */
#include "framework/threads/hnthreadpool.h"

#include "framework/core/hnlogger.h"
#include "framework/platform/hnplatform.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace HN {

namespace {

constexpr int Sys = Logger::SysThreads;
constexpr Logger::Level Debug = Logger::Level::Debug;

// The task's priority on the platform scale (the Windows thread priorities).
int platformPriority(int priority)
{
    // For example, 3 maps to 1, while 2 and any value outside 0 to 4 map to 0.
    switch (priority) {
    case 0:
        return -15;
    case 1:
        return -1;
    case 3:
        return 1;
    case 4:
        return 15;
    default:
        return 0;
    }
}

} // namespace

class ThreadPool::I
{
public:
    void threadFunc(std::promise<quint32> started);
    void setThreadCount(int count);
    void leave(quint32 id);

    // Atomic so the loop's top check can read it without the lock; it is set under the lock, so a
    // waiting thread cannot miss it.
    std::atomic<bool> stopping{false};
    // Compared with threads.size(): while it is lower, each thread that wakes and sees this
    // leaves, one at a time.
    quint64 wanted = 0;
    std::mutex mutex;
    std::condition_variable wake;
    // Keyed by the id each thread reports, so that leave() can find the calling thread's own
    // entry.
    std::map<quint32, std::thread> threads;
    std::deque<std::shared_ptr<Task>> queue;
    // One entry per thread currently inside run(), so that the destructor can cancel exactly those
    // tasks.
    std::map<quint32, std::shared_ptr<Task>> running;
};

// Requires the lock. After it the thread must not touch the private state:
// the destructor may release it as soon as the thread map is empty.
void ThreadPool::I::leave(quint32 id)
{
    const auto it = threads.find(id);
    if (it != threads.end()) {
        // A thread cannot join itself, and destroying a joinable std::thread would terminate the
        // program, so the entry is detached before it is erased.
        it->second.detach();
        threads.erase(it);
    }
}

void ThreadPool::I::threadFunc(std::promise<quint32> started)
{
    const quint32 id = Platform::currentThreadId();
    // setThreadCount blocks on this value before it files the thread, while still holding the
    // lock.
    started.set_value(id);
    Logger::send(Sys, Debug, [] { return QStringLiteral("HN::ThreadPool::I::threadFunc() enter"); });
    for (;;) {
        if (stopping) {
            // Logged before leaving: once the destructor returns, the logger
            // may go, and this thread must not be writing to it then.
            std::lock_guard<std::mutex> lock(mutex);
            Logger::send(Sys, Debug, [] { return QStringLiteral("HN::ThreadPool::I::threadFunc() exit"); });
            leave(id);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        // For example, with wanted 2 and 3 threads, the first thread to get here leaves; the size
        // drops to 2 and the rest carry on.
        if (wanted < threads.size()) {
            Logger::send(Sys, Debug, [] { return QStringLiteral("HN::ThreadPool::I::threadFunc() killing thread"); });
            leave(id);
            return;
        }
        if (!queue.empty()) {
            std::shared_ptr<Task> task = std::move(queue.front());
            queue.pop_front();
            running[id] = task;
            // Unlocked so that other threads can take tasks and queueTask is not blocked while
            // run() executes.
            lock.unlock();
            Logger::send(Sys, Debug, [] { return QStringLiteral("HN::ThreadPool::I::threadFunc() running task"); });
            // Stays on the thread until its next task sets its own.
            Platform::setCurrentThreadPriority(platformPriority(task->priority()));
            task->run();
            lock.lock();
            Logger::send(Sys, Debug, [&] {
                return QStringLiteral("HN::ThreadPool::I::threadFunc() task complete (use count: %1)")
                    .arg(running[id].use_count());
            });
            // Erased under the lock, so the destructor's cancel loop never reaches a task that has
            // already finished.
            running.erase(id);
            lock.unlock();
            // If this is the last reference, the task is destroyed here, without the pool's lock
            // held.
            task.reset();
        } else {
            Logger::send(Sys, Debug, [] { return QStringLiteral("HN::ThreadPool::I::threadFunc() waiting"); });
            // The predicate covers spurious wakeups and notifications sent before the wait began.
            wake.wait(lock, [this] { return wanted < threads.size() || !queue.empty() || stopping; });
            Logger::send(Sys, Debug, [] { return QStringLiteral("HN::ThreadPool::I::threadFunc() wait complete"); });
        }
    }
}

void ThreadPool::I::setThreadCount(int count)
{
    Logger::send(Sys, Debug, [count] { return QStringLiteral("HN::ThreadPool::I::setThreadCount() enter threadCount: %1").arg(count); });
    std::unique_lock<std::mutex> lock(mutex);
    // A negative count would widen to an absurd number of threads.
    wanted = count < 0 ? 0 : quint64(count);
    // A new thread cannot pass its own lock until this loop releases the mutex, so it is always in
    // the map before it checks the counts.
    while (threads.size() < wanted) {
        Logger::send(Sys, Debug, [] { return QStringLiteral("HN::ThreadPool::I::setThreadCount() adding thread"); });
        std::promise<quint32> started;
        std::future<quint32> id = started.get_future();
        std::thread thread(&I::threadFunc, this, std::move(started));
        // The new thread reports its id before it first takes the lock.
        threads.emplace(id.get(), std::move(thread));
    }
    // Shrinking needs no more than a wakeup: waiting threads re-check wanted and leave while they
    // outnumber it.
    if (wanted < threads.size()) {
        lock.unlock();
        Logger::send(Sys, Debug, [] { return QStringLiteral("HN::ThreadPool::I::setThreadCount() notifying all threads"); });
        wake.notify_all();
    }
}

ThreadPool::Task::~Task() = default;

int ThreadPool::Task::priority() const
{
    // Normal priority, which maps to platform priority 0.
    return 2;
}

void ThreadPool::Task::cancel()
{
}

ThreadPool::ThreadPool(int threadCount)
    : d(std::make_unique<I>())
{
    Logger::send(Sys, Debug, [threadCount] { return QStringLiteral("HN::ThreadPool::I::I() enter threadCount: %1").arg(threadCount); });
    d->setThreadCount(threadCount);
}

ThreadPool::~ThreadPool()
{
    Logger::send(Sys, Debug, [] { return QStringLiteral("HN::ThreadPool::I::~I() enter"); });
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // Set under the lock, so a thread between its stopping check and its wait still sees the
        // flag in the wait's predicate.
        d->stopping = true;
        // Queued tasks are dropped without being run or cancelled.
        d->queue.clear();
        for (const auto &[id, task] : d->running)
            task->cancel();
    }
    d->wake.notify_all();
    // The threads are detached, so they cannot be joined; the map is polled every 10 ms until the
    // last thread has removed itself.
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->threads.empty())
            break;
    }
    Logger::send(Sys, Debug, [] { return QStringLiteral("HN::ThreadPool::I::~I() exit"); });
}

void ThreadPool::queueTask(std::shared_ptr<Task> task)
{
    Logger::send(Sys, Debug, [] { return QStringLiteral("HN::ThreadPool::I::queueTask() enter task"); });
    std::size_t queued = 0;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->queue.push_back(std::move(task));
        queued = d->queue.size();
        Logger::send(Sys, Debug, [queued] {
            return QStringLiteral("HN::ThreadPool::I::queueTask() notifying one thread. Total queued tasks: %1").arg(queued);
        });
    }
    // One task needs only one waiting thread, and notifying outside the lock lets the woken thread
    // take the task at once.
    d->wake.notify_one();
}

void ThreadPool::setThreadCount(int count)
{
    d->setThreadCount(count);
}

} // namespace HN
