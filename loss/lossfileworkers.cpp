/*
 * Keeps the process-wide thread-count and piece-size settings as relaxed atomics, and implements a
 * reusable group of worker threads. Each run stores the job, bumps a generation counter under the
 * mutex and wakes the workers. The workers and the calling thread then draw item indices from one
 * shared atomic counter. The caller waits until every worker has counted itself out of busy, then
 * rethrows the exception of the lowest failing item.
 */
#include "loss/lossfileworkers_p.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ZR {

namespace {

// 0 means no forced count, so threadCount falls back to the hardware count.
std::atomic<unsigned> g_threads{0};
std::atomic<size_t> g_pieceBytes{LossFileThreads::DefaultPieceBytes};

} // namespace

unsigned LossFileThreads::threadCount()
{
    const unsigned forced = g_threads.load(std::memory_order_relaxed);
    // hardware_concurrency may report 0, which the clamp lifts to 1; 16 cores give MaxThreads, 8.
    const unsigned threads = forced != 0 ? forced : std::thread::hardware_concurrency();
    return std::clamp(threads, 1u, MaxThreads);
}

void LossFileThreads::setThreadCount(unsigned threads)
{
    g_threads.store(threads);
}

size_t LossFileThreads::pieceBytes()
{
    return g_pieceBytes.load(std::memory_order_relaxed);
}

void LossFileThreads::setPieceBytes(size_t bytes)
{
    g_pieceBytes.store(bytes == 0 ? DefaultPieceBytes : bytes);
}

class LossFileWorkers::I
{
public:
    void loop(unsigned worker)
    {
        size_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // Comparing the generation with the last one seen starts each worker once per run and
            // ignores spurious wakeups.
            start.wait(lock, [&] { return stop || generation != seen; });
            if (stop)
                return;
            seen = generation;
            lock.unlock();
            work(worker);
            lock.lock();
            // The last worker to finish wakes run(); the caller's own share of the items is not
            // counted in busy.
            if (--busy == 0)
                done.notify_all();
        }
    }

    // Takes items until none is left, the calling thread as any other.
    void work(unsigned worker)
    {
        for (;;) {
            const size_t i = next.fetch_add(1, std::memory_order_relaxed);
            // Items above a recorded failure are skipped. If item 3 failed, a thread drawing 5
            // stops, but one drawing 2 still runs it, so a lower failure can replace the stored
            // one.
            if (i >= count || i > failedAt.load(std::memory_order_relaxed))
                return;
            try {
                (*job)(i, worker);
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorMutex);
                // Checked again under the lock so that, of two items failing at once, only the
                // lower one's exception is kept.
                if (i < failedAt.load()) {
                    failedAt.store(i);
                    error = std::current_exception();
                }
            }
        }
    }

    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable start;
    std::condition_variable done;
    size_t generation = 0;
    unsigned busy = 0;
    bool stop = false;

    const std::function<void(size_t, unsigned)> *job = nullptr;
    size_t count = 0;
    std::atomic<size_t> next{0};
    std::atomic<size_t> failedAt{std::numeric_limits<size_t>::max()};
    std::mutex errorMutex;
    std::exception_ptr error;
};

LossFileWorkers::LossFileWorkers(unsigned threads)
    : d(std::make_unique<I>())
{
    // Workers are numbered from 1 because 0 is the calling thread.
    for (unsigned i = 1; i < threads; ++i) {
        try {
            d->threads.emplace_back([this, i] { d->loop(i); });
        } catch (const std::system_error &) {
            // Creation stops at the first refusal, and the group works with the threads it has,
            // down to the caller alone.
            break;
        }
    }
}

LossFileWorkers::~LossFileWorkers()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stop = true;
    }
    d->start.notify_all();
    for (std::thread &thread : d->threads)
        thread.join();
}

unsigned LossFileWorkers::size() const
{
    return unsigned(d->threads.size()) + 1;
}

void LossFileWorkers::run(size_t count, const std::function<void(size_t)> &work)
{
    run(count, [&work](size_t i, unsigned) { work(i); });
}

void LossFileWorkers::run(size_t count, const std::function<void(size_t, unsigned)> &work)
{
    // The job fields are written before the generation is bumped under the mutex, so workers woken
    // by it see them.
    d->job = &work;
    d->count = count;
    d->next.store(0);
    d->failedAt.store(std::numeric_limits<size_t>::max());
    d->error = nullptr;
    // With no threads or a single item, the caller runs everything and no worker is woken.
    if (!d->threads.empty() && count > 1) {
        {
            std::lock_guard<std::mutex> lock(d->mutex);
            ++d->generation;
            d->busy = unsigned(d->threads.size());
        }
        d->start.notify_all();
        d->work(0);
        std::unique_lock<std::mutex> lock(d->mutex);
        // The caller can finish its share first while workers still run items, so it must wait for
        // busy to reach 0 before the job goes out of scope.
        d->done.wait(lock, [&] { return d->busy == 0; });
    } else {
        d->work(0);
    }
    d->job = nullptr;
    // The error is cleared as it is rethrown, so the next run starts without it.
    if (d->error)
        std::rethrow_exception(std::exchange(d->error, nullptr));
}

} // namespace ZR
