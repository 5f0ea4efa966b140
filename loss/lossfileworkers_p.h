#pragma once

// The loss file's own worker threads, used by its loads, saves and summary.
// Their own, not the thread pool's: loads and saves run on pool threads, and
// waiting there for tasks queued behind them would deadlock.

#include <cstddef>
#include <functional>
#include <memory>

namespace ZR {

namespace LossFileThreads {

constexpr unsigned MaxThreads = 8;
// The default size of a piece of parallel work.
constexpr size_t DefaultPieceBytes = 4 * 1024 * 1024;

// The machine's cores, at most MaxThreads, or the count forced below.
unsigned threadCount();
// 1 keeps all work on the calling thread; 0 restores the machine's count.
void setThreadCount(unsigned threads);

// Work is cut into pieces of about this many bytes of input: a CSV load's
// line ranges, a summary's row ranges (16 bytes a row); a binary load or
// save of less stays on the calling thread. Tests and fuzz targets lower it
// to run small files through the parallel path; 0 restores the default.
size_t pieceBytes();
void setPieceBytes(size_t bytes);

} // namespace LossFileThreads

// A group of threads, the calling one included, that runs the items of one
// job after another. Not for use by two threads at once.
class LossFileWorkers
{
public:
    // Starts threads - 1 threads; fewer when the system refuses more.
    explicit LossFileWorkers(unsigned threads);
    ~LossFileWorkers();
    LossFileWorkers(const LossFileWorkers &) = delete;
    LossFileWorkers &operator=(const LossFileWorkers &) = delete;

    unsigned size() const;
    // Runs work(i) for each i below count, handed out in ascending order, and
    // returns once all are done. When items throw, the exception of the
    // lowest is rethrown, and items above it may have been skipped.
    void run(size_t count, const std::function<void(size_t)> &work);
    // As above, with the worker that runs the item: 0 the calling thread,
    // then 1 up to size() - 1.
    void run(size_t count, const std::function<void(size_t, unsigned)> &work);

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
