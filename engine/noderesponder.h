#pragma once

#include "engine/tq/responder.h"

#include <memory>

class HNDataStream;

namespace ZR {
class NodeManager;
class TaskSource;
} // namespace ZR

// The engine's side of the node protocol for one compute node: answers every
// enrol and poll command in a request, keeps the node's record in the node
// registry and passes reports and requests for work to the task hand-out.
// Used by one thread at a time; the registry and the hand-out lock themselves.
class NodeResponder : public TQ::Responder
{
public:
    // Both must outlive the responder.
    NodeResponder(ZR::NodeManager &nodeManager, ZR::TaskSource &taskManager);
    ~NodeResponder() override;
    NodeResponder(const NodeResponder &) = delete;
    NodeResponder &operator=(const NodeResponder &) = delete;

    // Never throws: a command that fails makes it return false.
    bool beginRequest(TQ::Requester &requester) override;
    void completeRequest() override;
    TQ::BlockRef readResponse() override;

private:
    void handleEnroll(HNDataStream &in, HNDataStream &out);
    void handlePoll(HNDataStream &in, HNDataStream &out);

    class I;
    std::unique_ptr<I> d;
};
