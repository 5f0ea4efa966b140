#pragma once

#include <memory>

// Base of an object that owns one background thread. The subclass supplies
// doWork(); the base counts work requests and runs doWork() on its thread
// once per request (Queue) or once per burst of requests (Coalesce).
//
// A subclass must call stopThread() in its own destructor: once the base
// destructor runs, the subclass's members are gone while its thread may
// still be inside doWork().
class HNWorker
{
public:
    enum Mode { Coalesce = 0, Queue = 1 };

    explicit HNWorker(Mode mode);
    virtual ~HNWorker();
    HNWorker(const HNWorker &) = delete;
    HNWorker &operator=(const HNWorker &) = delete;

    void startThread();
    void startWork();
    // Throws std::system_error (resource_deadlock_would_occur) when called
    // on the worker's own thread; the thread then ends after its doWork().
    void stopThread();
    // Returns at once when a stop is requested; startWork() does not cut it short.
    void sleep(int seconds);

    bool isBusy() const;
    bool isStopping() const;

protected:
    virtual void threadStarted();
    // Called with the worker's lock held: must not call startWork() or stopThread().
    virtual void threadStopped();
    virtual void doWork() = 0;

private:
    class I;
    std::unique_ptr<I> d;
};
