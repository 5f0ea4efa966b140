#pragma once

#include <QHostAddress>

#include <memory>

namespace HN {
class ThreadPool;
}

namespace TQ {

class ResponderFactory;

// Receives request datagrams on the address it is given, serves each on the
// thread pool through a fresh responder and sends the reply back to the
// sender. Lives on one thread, whose event loop delivers the datagrams and
// the finished tasks. The pool and the factory must outlive it.
class UDPServerConnection
{
public:
    // Requests served at once; datagrams beyond it are dropped.
    static constexpr int MaxTasksInFlight = 64;

    UDPServerConnection(const QHostAddress &address, quint16 port, HN::ThreadPool &pool, ResponderFactory &factory);
    ~UDPServerConnection();
    UDPServerConnection(const UDPServerConnection &) = delete;
    UDPServerConnection &operator=(const UDPServerConnection &) = delete;

    bool isBound() const;
    // The port bound, useful when port 0 asked for any free one.
    quint16 localPort() const;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace TQ
