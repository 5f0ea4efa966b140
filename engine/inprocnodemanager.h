#pragma once

#include <QString>

#include <memory>

namespace HN {
class CacheManager;
class RepoManager;
class ThreadPool;
} // namespace HN

namespace TQ {
class ResponderFactory;
}

namespace ZR {
class ModelFactory;
}

// The compute nodes that run inside the process, "inproc:0001" onwards. Its
// own thread asks one node a second to poll, in turn, for as long as it lives.
class InprocNodeManager
{
public:
    // Creates the nodes, each with a responder from the factory, which is not
    // kept, and starts polling at once. A count below 1 creates no node.
    InprocNodeManager(int nodeCount, TQ::ResponderFactory &factory, HN::RepoManager &repository,
                      HN::CacheManager &cache, HN::ThreadPool &pool, ZR::ModelFactory &modelFactory);
    // Stops polling (up to a second), then stops the nodes in creation order.
    ~InprocNodeManager();
    InprocNodeManager(const InprocNodeManager &) = delete;
    InprocNodeManager &operator=(const InprocNodeManager &) = delete;

    static QString nodeId(int number);

private:
    class I;
    std::unique_ptr<I> d;
};
