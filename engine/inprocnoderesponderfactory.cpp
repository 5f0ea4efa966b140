/*
 * Hands out a new NodeResponder on each create call, bound to the node manager and task source
 * given at construction. The factory keeps only these two references, so both managers must
 * outlive it.
 */
#include "engine/inprocnoderesponderfactory.h"

#include "engine/noderesponder.h"

namespace ZR {

class InprocNodeResponderFactory::I
{
public:
    I(NodeManager &nodeManager, TaskSource &taskManager)
        : nodeManager(nodeManager)
        , taskManager(taskManager)
    {
    }

    NodeManager &nodeManager;
    TaskSource &taskManager;
};

InprocNodeResponderFactory::InprocNodeResponderFactory(NodeManager &nodeManager, TaskSource &taskManager)
    : d(std::make_unique<I>(nodeManager, taskManager))
{
}

InprocNodeResponderFactory::~InprocNodeResponderFactory() = default;

std::unique_ptr<TQ::Responder> InprocNodeResponderFactory::create()
{
    return std::make_unique<NodeResponder>(d->nodeManager, d->taskManager);
}

} // namespace ZR
