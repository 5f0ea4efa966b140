// Prints the framework's figures: the cost of a disabled log line, the file
// hash beside sha256sum on the same file, and the thread pool's throughput.
#include "framework/core/hnhash.h"
#include "framework/core/hnlogger.h"
#include "framework/threads/hnthreadpool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>
#include <vector>

namespace {

// Counts every call to the replaced global operator new in the whole program, Qt's included;
// benchDisabledLog reads the difference across its loops. Relaxed ordering is enough because only
// the total is read.
std::atomic<quint64> g_allocations{0};

} // namespace

// Replaces global operator new for the whole program. A zero size is turned into 1 because
// malloc(0) may return null, which would otherwise throw for a valid request.
void *operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Pairs with the malloc above. The sized form below ignores the size.
void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

void benchDisabledLog()
{
    QTemporaryDir dir;
    HN::Logger logger;
    logger.open(QStringLiteral("bench"), dir.path(), 1, 3);
    HN::Logger::setInstance(&logger);
    constexpr int Calls = 200'000'000;
    volatile int sink = 0;

    const quint64 before = g_allocations.load();
    QElapsedTimer timer;
    timer.start();
    // Fetched once, so the first loop times log() on a held pointer, while the second goes through
    // the static send() on every call.
    HN::Logger *held = HN::Logger::instance();
    for (int i = 0; i < Calls; ++i)
        held->log(HN::Logger::SysDomain, HN::Logger::Level::Debug, [&] { sink = i; return QString::number(i); });
    const double heldNs = double(timer.nsecsElapsed()) / Calls;

    timer.restart();
    for (int i = 0; i < Calls; ++i)
        HN::Logger::send(HN::Logger::SysDomain, HN::Logger::Level::Debug, [&] { sink = i; return QString::number(i); });
    const double siteNs = double(timer.nsecsElapsed()) / Calls;
    // Covers both loops, hence the 2 * Calls printed beside it.
    const quint64 allocations = g_allocations.load() - before;
    // Cleared before the local logger is destroyed at the end of the function.
    HN::Logger::setInstance(nullptr);

    std::printf("disabled HN::Logger::log: %.2f ns per call (logger held), %.2f ns per call site "
                "(through HN::Logger::send), %llu allocations in %d calls\n",
                heldNs, siteNs, static_cast<unsigned long long>(allocations), 2 * Calls);
}

// Fills the file with 1 MiB blocks (1 << 17 words of 8 bytes) from a fixed seed, so every run
// hashes the same bytes. The last block is cut to fit, and false means the open or a write came up
// short.
bool writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::vector<quint64> block(1 << 17);
    std::mt19937_64 random(20);
    for (qint64 written = 0; written < size;) {
        for (quint64 &word : block)
            word = random();
        const qint64 n = std::min<qint64>(size - written, qint64(block.size() * sizeof(quint64)));
        if (file.write(reinterpret_cast<const char *>(block.data()), n) != n)
            return false;
        written += n;
    }
    return file.flush();
}

void benchFileHash()
{
    constexpr qint64 Size = qint64(1) << 30;
    // The process id in the name keeps concurrent runs from sharing a file.
    const QString path = QStringLiteral("/tmp/vornick-bench-hash-%1.bin").arg(QCoreApplication::applicationPid());
    if (!writeFile(path, Size)) {
        QFile::remove(path);
        std::printf("file hash: could not write %s\n", qPrintable(path));
        return;
    }
    // 1 << 30 bytes is 1073.741824 MB.
    const double mb = double(Size) / 1e6;
    QString ours;
    QString theirs;
    double bestOurs = 0;
    double bestTheirs = 0;
    // Alternate, twice each, so both see the same page cache.
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer timer;
        timer.start();
        QProcess sha;
        sha.start(QStringLiteral("sha256sum"), {path});
        if (!sha.waitForFinished(-1) || sha.exitCode() != 0) {
            std::printf("file hash: sha256sum failed to run\n");
            break;
        }
        // Keeps the faster of the two rounds. sha256sum's time includes starting its process.
        bestTheirs = std::max(bestTheirs, mb / (double(timer.nsecsElapsed()) / 1e9));
        // sha256sum prints the 64 hex digits first, then the file name.
        theirs = QString::fromLatin1(sha.readAllStandardOutput().left(64));

        timer.restart();
        ours = HN::Hash::fromFileContents(path).toHex();
        bestOurs = std::max(bestOurs, mb / (double(timer.nsecsElapsed()) / 1e9));
    }
    QFile::remove(path);
    // Prints a ratio of 0 if sha256sum never completed a round.
    std::printf("HN::Hash::fromFileContents on 1 GiB: %.0f MB/s; sha256sum on the same file: %.0f MB/s; "
                "ratio %.2f (goal at least 0.90); digests %s\n",
                bestOurs, bestTheirs, bestTheirs > 0 ? bestOurs / bestTheirs : 0.0,
                ours == theirs ? "agree" : "DIFFER");
}

// Its run only bumps a shared counter, so the figure is the pool's own per-task cost.
class EmptyTask : public HN::ThreadPool::Task
{
public:
    explicit EmptyTask(std::atomic<int> &done) : done(done) {}
    void run() override { done.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<int> &done;
};

void benchThreadPool(int threads)
{
    constexpr int Tasks = 200'000;
    std::atomic<int> done{0};
    // Tasks are allocated before the timer starts, so allocation is not part of the throughput.
    std::vector<std::shared_ptr<HN::ThreadPool::Task>> tasks;
    tasks.reserve(Tasks);
    for (int i = 0; i < Tasks; ++i)
        tasks.push_back(std::make_shared<EmptyTask>(done));
    HN::ThreadPool pool(threads);
    QElapsedTimer timer;
    timer.start();
    for (const auto &task : tasks)
        pool.queueTask(task);
    // Spins until every task has run; the pool is destroyed only after the rate is printed.
    while (done.load(std::memory_order_relaxed) < Tasks)
        std::this_thread::yield();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("HN::ThreadPool with %d thread(s): %.0f empty tasks per second\n", threads, Tasks / seconds);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchDisabledLog();
    benchFileHash();
    for (const int threads : {1, 4})
        benchThreadPool(threads);
    return 0;
}
