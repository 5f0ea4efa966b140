#pragma once

#include "framework/threads/hnthreadpool.h"

#include <memory>

namespace HN {
class GC;
class RepoManager;
} // namespace HN

// The one owner of the compute engine: repository, cache, job database, the
// model, task and node managers, the model factory, the garbage collector and
// the in-process compute nodes. It is also the application's thread pool.
// Built and destroyed on the GUI thread; the engine runs on its own threads
// in between.
class AppDriver : public HN::ThreadPool
{
public:
    // Reads "AppDriver.ThreadCount" (taken as 1 to 256), "AppDriver.RepoDir"
    // and "AppDriver.NodeCount" once. Whatever an engine object throws leaves
    // here, with everything built so far taken down again.
    AppDriver();
    // Stops the nodes first and the pool last; waits for an element being
    // computed.
    ~AppDriver();
    AppDriver(const AppDriver &) = delete;
    AppDriver &operator=(const AppDriver &) = delete;

    HN::RepoManager &repoManager() const;
    // A providor registered here must be removed (HN::GC::removeProvidor)
    // before it is destroyed.
    HN::GC &gc() const;

private:
    void initEngine();
    void initNodes();

    class I;
    std::unique_ptr<I> d;
};
