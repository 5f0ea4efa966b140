#pragma once

#include "engine/tq/responderfactory.h"

#include <memory>

namespace ZR {

class NodeManager;
class TaskSource;

// Creates the node responders of the in-process compute nodes. The responders
// refer to the two managers, not to the factory, which may go first.
class InprocNodeResponderFactory : public TQ::ResponderFactory
{
public:
    InprocNodeResponderFactory(NodeManager &nodeManager, TaskSource &taskManager);
    ~InprocNodeResponderFactory() override;
    InprocNodeResponderFactory(const InprocNodeResponderFactory &) = delete;
    InprocNodeResponderFactory &operator=(const InprocNodeResponderFactory &) = delete;

    std::unique_ptr<TQ::Responder> create() override;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace ZR
