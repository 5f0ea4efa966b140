#pragma once

#include "framework/core/hnhash.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <utility>

namespace ZR {

// The registry of compute nodes that have enrolled. It only stores and counts
// the records that the node responders hand it; it decides nothing itself.
class NodeManager
{
public:
    struct Info
    {
        QString id;
        int io = 0;
        int cpu = 0;
        QDateTime lastPoll;
        int errorCount = 0;
        int elementCount = 0;
        QString lastError;
        bool working = false;
        Mash mash;
        Tash tash;
        QDateTime start;
    };

    NodeManager();
    ~NodeManager();
    NodeManager(const NodeManager &) = delete;
    NodeManager &operator=(const NodeManager &) = delete;

    // A default record (empty id) when the node is not registered.
    Info info(const QString &id) const;
    // Throws HN::Exception for an empty id.
    void setInfo(const QString &id, const Info &info);
    // Nodes that polled within the last two poll periods, and how many of them work.
    std::pair<int, int> nodeCounts() const;
    int pollPeriod() const;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
