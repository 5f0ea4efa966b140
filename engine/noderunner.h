#pragma once

#include "framework/threads/hnworker.h"

#include <memory>

namespace HN {
class CacheManager;
class RepoManager;
class ThreadPool;
} // namespace HN

namespace ZR {
class Element;
}

class NodeRunnerController;

// Computes one element at a time on its own thread, so that its node stays
// free to poll while the element runs, and reports the outcome to its
// controller.
class NodeRunner : public HNWorker
{
public:
    // Set by the runner itself: Running from an accepted post until the
    // computation has returned, Finished from then until the next post.
    enum class State { Idle, Running, Finished };

    NodeRunner(const HN::RepoManager &repository, HN::CacheManager &cache, HN::ThreadPool &pool,
               NodeRunnerController &controller);
    // Cancels a computation in progress (HN::Cancel) and waits for it to
    // return: module expressions give up at once, other steps at their end.
    ~NodeRunner() override;
    NodeRunner(const NodeRunner &) = delete;
    NodeRunner &operator=(const NodeRunner &) = delete;

    // The element must stay alive until the runner has reported on it. A post
    // while an element is Running is ignored and answered false.
    bool postWork(const ZR::Element *element);

    State state() const;

protected:
    void doWork() override;

private:
    class I;
    std::unique_ptr<I> d;
};
