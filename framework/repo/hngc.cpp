/*
 * Runs collection as a queued job on a worker thread. start launches the thread and queues the
 * first pass; each pass gathers the pinned hashes and every providor's list, hands them to
 * RepoManager::clean without forcing, sleeps for the configured period and queues itself again.
 * The one mutex guards the pins and providors and is held while providors are called, so
 * removeProvidor waits for a pass that is listing. The destructor stops the thread.
 */
#include "framework/repo/hngc.h"

#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"
#include "framework/core/hnsettings.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/repo/hnrepomanager.h"
#include "framework/threads/hnworker.h"

#include <exception>
#include <limits>
#include <mutex>
#include <set>

namespace HN {

namespace {
constexpr int Sys = Logger::SysRepository;
} // namespace

class GC::I : public HNWorker
{
public:
    explicit I(RepoManager &r)
        : HNWorker(HNWorker::Queue)
        , repo(r)
    {
        Logger::send(Sys, Logger::Level::Info, [] { return QStringLiteral("GC::I::I()"); });
    }

    ~I() override
    {
        Logger::send(Sys, Logger::Level::Info, [] { return QStringLiteral("GC::I::~I()"); });
        stopThread();
    }

    std::mutex mutex;
    RepoManager &repo;
    // Nothing here unpins, so a pinned hash counts as in use for the collector's whole life.
    std::set<Hash> pinned;
    // Raw pointers that are never deleted here; the set keeps a providor registered twice only
    // once.
    std::set<HashListProvidor *> providors;

protected:
    void doWork() override;

private:
    bool gather(std::unordered_set<Hash, Hash::Hasher> &inUse);
};

// Returns false when any providor throws; inUse may then be partial, and the caller discards it.
bool GC::I::gather(std::unordered_set<Hash, Hash::Hasher> &inUse)
{
    std::lock_guard<std::mutex> lock(mutex);
    inUse.insert(pinned.begin(), pinned.end());
    // An incomplete list would have files in use removed: a providor that
    // fails cancels the whole pass.
    try {
        for (HashListProvidor *providor : providors) {
            const std::unordered_set<Hash, Hash::Hasher> list = providor->getHashList();
            inUse.insert(list.begin(), list.end());
        }
        return true;
    } catch (const Exception &e) {
        Logger::send(Sys, Logger::Level::Error, [&] {
            return QStringLiteral("GC::I::doWork() Error: no clean-up, a hash list failed: %1").arg(e.message());
        });
    } catch (const std::exception &e) {
        Logger::send(Sys, Logger::Level::Error, [&] {
            return QStringLiteral("GC::I::doWork() Error: no clean-up, a hash list failed: %1")
                .arg(QString::fromLocal8Bit(e.what()));
        });
    } catch (...) {
        Logger::send(Sys, Logger::Level::Error,
                     [] { return QStringLiteral("GC::I::doWork() Error: no clean-up, a hash list failed"); });
    }
    return false;
}

void GC::I::doWork()
{
    Logger::send(Sys, Logger::Level::Info, [] { return QStringLiteral("GC::I::doWork()"); });
    // At least a minute between passes: a file is removed only by the second
    // pass that finds it unused, which must leave its writer time to finish.
    const int minutes =
        qBound(1, HNSettingsStore::read(HN::Settings::EngineGCPeriodMinutes), std::numeric_limits<int>::max() / 60);
    // Checked after the settings read, so a stop requested meanwhile ends the loop without a pass.
    if (isStopping())
        return;
    std::unordered_set<Hash, Hash::Hasher> inUse;
    // A failed gather skips clean entirely, so no file advances toward removal in this period.
    if (gather(inUse))
        repo.clean(inUse, false);
    // The bounds keep minutes * 60 within int; a setting of 0 or below becomes 1, so the wait is
    // sleep(60).
    sleep(minutes * 60);
    // Requeues the job, so passes repeat until the worker stops.
    startWork();
}

GC::GC(RepoManager &repo)
    : d(std::make_unique<I>(repo))
{
}

GC::~GC() = default;

void GC::addProvidor(HashListProvidor *providor)
{
    if (!providor)
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->providors.insert(providor);
}

void GC::removeProvidor(HashListProvidor *providor)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->providors.erase(providor);
}

void GC::pin(const Hash &hash)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->pinned.insert(hash);
}

void GC::start()
{
    // The thread must run before work is queued; the first pass then starts without waiting a
    // period.
    d->startThread();
    d->startWork();
}

} // namespace HN
