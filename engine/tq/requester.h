#pragma once

#include "engine/tq/blockref.h"

namespace TQ {

// The source of a request. It hands the request out block by block, then the
// empty block on every later call until it is given a new request.
class Requester
{
public:
    virtual ~Requester() {}
    virtual BlockRef readRequest() = 0;
};

} // namespace TQ
