#pragma once

#include "engine/tq/responder.h"

#include <QHostAddress>

#include <memory>

namespace TQ {

// Sends a request as one datagram, serial first, and waits a bounded time
// for the reply with the same serial from the server's address and port.
// Serials start at a random value. Blocks its thread while it waits.
class UDPClientConnection : public Responder
{
public:
    static constexpr int DefaultTimeout = 10000;

    // A timeout of 0 or less means the default.
    UDPClientConnection(const QHostAddress &server, quint16 port, int timeoutMs = DefaultTimeout);
    ~UDPClientConnection() override;
    UDPClientConnection(const UDPClientConnection &) = delete;
    UDPClientConnection &operator=(const UDPClientConnection &) = delete;

    // False when the request does not fit in a datagram, cannot be sent or
    // has no reply in time.
    bool beginRequest(Requester &requester) override;
    void completeRequest() override;
    // The reply's payload once, then the empty block.
    BlockRef readResponse() override;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace TQ
