#pragma once

#include "engine/tq/responder.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <memory>

namespace TQ {

// Forwards a request over one TCP connection, plain or TLS, and hands back
// what the server sends. Every operation blocks its thread with bounded
// waits. TLS always verifies the server's certificate and name against the
// default configuration's CA certificates.
class TCPClientConnection : public Responder
{
public:
    static constexpr int DefaultTimeout = 60000;
    static constexpr int DefaultDeadline = 600000;
    static constexpr qint64 DefaultChunkSize = 65535;
    // The HTTP requester's default header and body caps together.
    static constexpr qint64 DefaultMaxBuffered = (qint64(64) << 20) + 64 * 1024;

    struct Config
    {
        QSslCertificate certificate; // presented only together with key
        QSslKey key;
        QString host;     // when empty, peerName is connected to
        QString peerName; // when empty, host is verified
        int port = 0;
        bool useTls = false;
        bool noThrow = false;        // a failed connect records no error
        int timeout = DefaultTimeout; // ms, each wait; 0 or less: the default
        int connectTimeout = 0;      // ms; 0 or less: timeout
        qint64 chunkSize = DefaultChunkSize; // 0 or less: the default
        // ms from beginRequest on, bounding the whole exchange so that a peer
        // trickling bytes cannot hold the thread; 0 or less: the default.
        int deadline = DefaultDeadline;
        // Bytes received and not yet handed out that the connection holds at
        // most; it reads no further until they are. Past it while the request
        // is still being sent, nothing reads them, and the exchange fails.
        // 0 or less: the default.
        qint64 maxBuffered = DefaultMaxBuffered;
    };

    explicit TCPClientConnection(const Config &config);
    ~TCPClientConnection() override;
    TCPClientConnection(const TCPClientConnection &) = delete;
    TCPClientConnection &operator=(const TCPClientConnection &) = delete;

    bool beginRequest(Requester &requester) override;
    void completeRequest() override;
    // Bytes already received first; the empty block once the peer has closed
    // the connection or nothing came within the bounds (see timedOut).
    BlockRef readResponse() override;

    // The last failure's text; null when there was none.
    QString errorText() const;
    // Why readResponse last gave the empty block: nothing came within the
    // time-out or the deadline, or the peer closed the connection cleanly, a
    // TLS peer also by its close_notify alone (neither for a reset or another
    // failure).
    bool timedOut() const;
    bool closedByPeer() const;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace TQ
