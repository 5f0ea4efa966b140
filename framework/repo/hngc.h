#pragma once

#include "framework/core/hnhash.h"

#include <memory>
#include <unordered_set>

namespace HN {

class RepoManager;

// The repository's garbage collector. Its own thread gathers the hashes in
// use (the pinned ones and those its providors list) and hands them to
// RepoManager::clean once a period ("Engine.GC.PeriodMinutes").
class GC
{
public:
    // Lists the repository hashes its owner still needs. Called on the
    // collector's thread with the collector's lock held: it must be safe to
    // call from there and must not call back into the collector.
    class HashListProvidor
    {
    public:
        virtual std::unordered_set<Hash, Hash::Hasher> getHashList() = 0;

    protected:
        // The collector never owns a providor.
        ~HashListProvidor() = default;
    };

    explicit GC(RepoManager &repo);
    // Stops the thread, waiting for a clean-up under way.
    ~GC();
    GC(const GC &) = delete;
    GC &operator=(const GC &) = delete;

    // A providor registered twice is held once.
    void addProvidor(HashListProvidor *providor);
    // Once this returns, no pass calls the providor any more.
    void removeProvidor(HashListProvidor *providor);
    void pin(const Hash &hash);

    // Starts the thread; the first pass runs at once.
    void start();

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace HN
