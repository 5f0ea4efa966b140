#pragma once

#include "engine/tq/blockref.h"

namespace TQ {

class Requester;

// The party that answers a request. One exchange: beginRequest (which reports
// failure by its result and never throws), readResponse while beginRequest
// said true, then completeRequest whatever beginRequest said.
class Responder
{
public:
    virtual ~Responder() {}
    virtual bool beginRequest(Requester &requester) = 0;
    virtual void completeRequest() = 0;
    // The empty block once the whole response has been handed out.
    virtual BlockRef readResponse() = 0;
};

} // namespace TQ
