#pragma once

#include <QString>

#include <memory>

namespace HN {
class CacheManager;
class RepoManager;
class ThreadPool;
} // namespace HN

namespace TQ {
class Responder;
}

namespace ZR {
class ModelFactory;
}

// One compute node. Each poll enrols it with the engine if it has not yet,
// reports the element it holds and takes the next one, which its runner
// computes on its own thread while the node goes on polling.
class NodeDriver
{
public:
    // The responder is taken over; the other objects must outlive the node.
    // The node's thread and its runner's start at once; nothing is polled yet.
    NodeDriver(const QString &nodeId, std::unique_ptr<TQ::Responder> responder, HN::RepoManager &repository,
               HN::CacheManager &cache, HN::ThreadPool &pool, ZR::ModelFactory &factory);
    // Waits for a poll in progress and for an element being computed.
    ~NodeDriver();
    NodeDriver(const NodeDriver &) = delete;
    NodeDriver &operator=(const NodeDriver &) = delete;

    // Asks the node's thread for one poll and returns at once; safe from any thread.
    void poll();

private:
    class I;
    std::unique_ptr<I> d;
};
