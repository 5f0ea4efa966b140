#pragma once

#include "engine/nodeprotocol.h"

#include <memory>

namespace TQ {
class Responder;
}

// A compute node's side of the node protocol: encodes each command, passes it
// to the node's responder and decodes the answer. Every failure leaves as
// HN::Exception.
class NodeRequester
{
public:
    // The responder is the node's own and must outlive the requester.
    explicit NodeRequester(TQ::Responder &responder);
    ~NodeRequester();
    NodeRequester(const NodeRequester &) = delete;
    NodeRequester &operator=(const NodeRequester &) = delete;

    ZR::EnrollmentResponseInfo enroll(const ZR::EnrollmentInfo &info);
    ZR::PollResponseInfo poll(const ZR::PollInfo &info);

private:
    class I;
    std::unique_ptr<I> d;
};
