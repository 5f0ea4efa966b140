#pragma once

#include "framework/core/hnhash.h"

#include <QString>
#include <QtGlobal>

namespace ZR {

// The task hand-out as a node responder uses it; the task manager provides it.
// Within one poll a responder reports first (poll) and then asks (task).
class TaskSource
{
public:
    // Both hashes all zero: nothing to do.
    struct Task
    {
        Mash mash;
        Tash tash;
    };

    struct PollInfo
    {
        Tash tash;
        QString nodeId;
        QString error; // empty when the node reports no error
        qint64 resultSize = 0; // 0 when the node reports none
    };

    virtual ~TaskSource() {}
    // The next element for the node; the node gives up the one it held.
    virtual Task task(const QString &nodeId) = 0;
    // Records what a node reports about the element it holds.
    virtual void poll(const PollInfo &info) = 0;
};

} // namespace ZR
