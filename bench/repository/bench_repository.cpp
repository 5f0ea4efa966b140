// Times one clean pass of the repository over 100 000 files while 1 000 000
// hashes are in use, beside a bare listing of the same tree, and counts
// exists() calls per second from 8 threads beside 1 thread.

#include "framework/core/hnhash.h"
#include "framework/repo/hnrepomanager.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using HN::Hash;
using HN::RepoManager;

namespace {

// With these sizes, the threaded run makes 8 × 1 000 000 = 8 000 000 exists() calls.
constexpr int Files = 100000;
constexpr int HashesInUse = 1000000;
constexpr int Threads = 8;
constexpr int CallsPerThread = 1000000;

// Hashes the text "kind i", so "file" and "elsewhere" hashes come from different strings, and the
// same i gives the same hash on every run.
Hash numbered(const char *kind, int i)
{
    return Hash::fromString(QStringLiteral("%1 %2").arg(QLatin1String(kind)).arg(i));
}

// Each thread steps through hashes in strides of 7919, starting from its own offset t, so the
// threads begin on different entries. Each thread adds its count to the atomic only once, at the
// end, and not on every call. Every hash passed in is expected to exist, so a total below threads
// × CallsPerThread prints a warning; the rate counts every call, whether it answered true or
// false.
double existsPerSecond(const RepoManager &repo, const std::vector<Hash> &hashes, int threads)
{
    std::atomic<long long> found{0};
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            long long local = 0;
            for (int i = 0; i < CallsPerThread; ++i)
                local += repo.exists(hashes[(size_t(i) * 7919 + size_t(t)) % hashes.size()]);
            found += local;
        });
    for (std::thread &w : workers)
        w.join();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (found != (long long)threads * CallsPerThread)
        std::printf("warning: %lld of %lld exists() calls answered true\n", found.load(),
                    (long long)threads * CallsPerThread);
    return threads * double(CallsPerThread) / seconds;
}

} // namespace

int main()
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::printf("cannot create a temporary directory\n");
        return 1;
    }
    RepoManager repo(dir.path());

    // Every other file is in use; the rest of the in-use set names no file.
    std::unordered_set<Hash, Hash::Hasher> inUse;
    inUse.reserve(HashesInUse);
    std::vector<Hash> present;
    // Writes a one-byte file for each of the Files hashes; even i are kept in use and also
    // collected for the exists() test, 50 000 of each.
    for (int i = 0; i < Files; ++i) {
        const Hash hash = numbered("file", i);
        QFile file(repo.path(hash, true));
        if (!file.open(QIODevice::WriteOnly)) {
            std::printf("cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        file.write("x");
        if (i % 2 == 0) {
            inUse.insert(hash);
            present.push_back(hash);
        }
    }
    // Fills the in-use set with "elsewhere" hashes until it holds HashesInUse entries, which is
    // 950 000 more when all of them are distinct.
    for (int i = 0; int(inUse.size()) < HashesInUse; ++i)
        inUse.insert(numbered("elsewhere", i));

    QElapsedTimer timer;
    timer.start();
    int listed = 0;
    // Counts every file and directory under bin, as the baseline to set a clean pass beside.
    QDirIterator it(dir.path() + QStringLiteral("/bin"), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++listed;
    }
    const double listMs = timer.nsecsElapsed() / 1e6;

    // The two passes are timed separately; the printout labels the first as building watch-lists
    // and the second as removing the 50 000 files that are not in use.
    timer.restart();
    repo.clean(inUse, false);
    const double firstMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    repo.clean(inUse, false);
    const double secondMs = timer.nsecsElapsed() / 1e6;

    std::printf("repository: %d files, %d hashes in use\n", Files, int(inUse.size()));
    std::printf("  listing the tree (%d entries):   %10.1f ms\n", listed, listMs);
    std::printf("  clean, first pass (watch-lists):  %10.1f ms\n", firstMs);
    std::printf("  clean, second pass (removes %d):  %10.1f ms\n", Files / 2, secondMs);

    // Only in-use hashes are queried, so they are expected to survive both clean passes.
    const double one = existsPerSecond(repo, present, 1);
    const double many = existsPerSecond(repo, present, Threads);
    std::printf("  exists() of present hashes, 1 thread:  %12.0f calls/s\n", one);
    std::printf("  exists() of present hashes, %d threads: %12.0f calls/s\n", Threads, many);
    return 0;
}
