/*
 * Keeps the latest Info given for each node id under one mutex and counts the nodes that polled
 * recently. info() returns a default Info for an unknown id, and setInfo() replaces a node's whole
 * record.
 */
#include "engine/nodemanager.h"

#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"

#include <map>
#include <mutex>

namespace ZR {

class NodeManager::I
{
public:
    mutable std::mutex lock;
    std::map<QString, Info> nodes;
    // Milliseconds between the polls that nodes are asked to keep.
    const int pollPeriod = 15000;
};

NodeManager::NodeManager()
    : d(std::make_unique<I>())
{
}

NodeManager::~NodeManager() = default;

NodeManager::Info NodeManager::info(const QString &id) const
{
    Info result;
    std::lock_guard<std::mutex> guard(d->lock);
    const auto it = d->nodes.find(id);
    if (it != d->nodes.end())
        result = it->second;
    HN::Logger::send(HN::Logger::SysDomain, HN::Logger::Level::Debug, [&] {
        return QStringLiteral("NodeManager::I::info() id: %1 working: %2").arg(result.id).arg(result.working ? 1 : 0);
    });
    return result;
}

void NodeManager::setInfo(const QString &id, const Info &info)
{
    std::unique_lock<std::mutex> guard(d->lock);
    if (id.isEmpty()) {
        // The lock is released before throwing, so the map is left unchanged.
        guard.unlock();
        throw HN::Exception(QStringLiteral("NodeManager::I::setInfo()"),
                            QStringLiteral("Error setting info for invalid node id"));
    }
    d->nodes[id] = info;
    HN::Logger::send(HN::Logger::SysDomain, HN::Logger::Level::Info, [&] {
        return QStringLiteral("NodeManager::I::setState() id: %1 working: %2").arg(info.id).arg(info.working ? 1 : 0);
    });
}

std::pair<int, int> NodeManager::nodeCounts() const
{
    // A node counts as alive when its last poll is strictly later than two poll periods ago: with
    // 15000 ms, one that polled 20 s ago counts and one that polled 31 s ago does not.
    const QDateTime cutOff = QDateTime::currentDateTimeUtc().addMSecs(-2 * qint64(d->pollPeriod));
    int alive = 0;
    int working = 0;
    std::lock_guard<std::mutex> guard(d->lock);
    for (const auto &entry : d->nodes) {
        const Info &node = entry.second;
        // A node never polled carries an invalid time and is neither alive nor working.
        if (!node.lastPoll.isValid() || !(node.lastPoll > cutOff))
            continue;
        ++alive;
        if (node.working)
            ++working;
    }
    return {alive, working};
}

int NodeManager::pollPeriod() const
{
    return d->pollPeriod;
}

} // namespace ZR
