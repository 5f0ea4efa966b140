#pragma once

#include "engine/tq/responder.h"

#include <memory>

namespace TQ {

// Creates one independent responder per caller, e.g. one per compute node.
class ResponderFactory
{
public:
    virtual ~ResponderFactory() {}
    virtual std::unique_ptr<Responder> create() = 0;
};

} // namespace TQ
