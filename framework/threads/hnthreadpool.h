#pragma once

#include <memory>

namespace HN {

// Threads running queued tasks first in, first out. Destroying the pool drops
// the queued tasks, cancels the running ones and waits for every thread.
// Not polymorphic: the engine owner derives from it but is never deleted
// through it.
class ThreadPool
{
public:
    class Task
    {
    public:
        virtual ~Task();
        // 0 idle, 1 below normal, 2 normal, 3 above normal, 4 time critical.
        virtual int priority() const;
        virtual void run() = 0;
        // Called with the pool's lock held, from the destroying thread, while
        // run() may be executing: must not queue tasks.
        virtual void cancel();
    };

    // A negative count counts as 0.
    explicit ThreadPool(int threadCount);
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    void queueTask(std::shared_ptr<Task> task);
    void setThreadCount(int count);

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace HN
