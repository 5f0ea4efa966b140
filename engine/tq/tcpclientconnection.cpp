#include "engine/tq/tcpclientconnection.h"

#include "framework/core/hnlogger.h"
#include "engine/tq/requester.h"
#include "framework/core/hnexception.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QSslError>
#include <QSslSocket>

#include <algorithm>
#include <limits>
#include <mutex>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace TQ {

namespace {

constexpr int Sys = HN::Logger::SysNetwork;
const HN::Logger::Level Info = HN::Logger::Level::Info;
const HN::Logger::Level Error = HN::Logger::Level::Error;

[[noreturn]] void fail(const QString &message)
{
    throw HN::Exception(QStringLiteral("TCPClientConnection::I::run()"), message, Sys, Error);
}

// Qt reads a negative wait as "for ever", so no bound may fall below zero.
TCPClientConnection::Config normalised(TCPClientConnection::Config config)
{
    if (config.timeout <= 0)
        config.timeout = TCPClientConnection::DefaultTimeout;
    if (config.connectTimeout <= 0)
        config.connectTimeout = config.timeout;
    if (config.chunkSize <= 0)
        config.chunkSize = TCPClientConnection::DefaultChunkSize;
    if (config.deadline <= 0)
        config.deadline = TCPClientConnection::DefaultDeadline;
    if (config.maxBuffered <= 0)
        config.maxBuffered = TCPClientConnection::DefaultMaxBuffered;
    // The socket's buffer is one byte larger.
    config.maxBuffered = std::min(config.maxBuffered, std::numeric_limits<qint64>::max() - 1);
    return config;
}

} // namespace

class TCPClientConnection::I
{
public:
    explicit I(const Config &config)
        : config(config)
    {
    }

    std::mutex mutex;
    Config config;
    QByteArray response;
    QString errorText;
    QSslSocket *socket = nullptr;

    QDeadlineTimer deadline;
    bool timedOut = false;
    bool closedByPeer = false;
    // What the socket reported of the peer's close, kept as it was then: a
    // TLS close_notify leaves the socket connected, and the time-out of a
    // later wait replaces its error. A reset after the close_notify does not
    // undo it.
    bool closeSeen = false;
    bool closeWasReset = false;
    QString closeText;
    // Qt reports a reset as a close and then closes its descriptor; a second
    // one keeps the socket, so that its state can still tell the two apart.
    int watch = -1;

    Config copyConfig()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return normalised(config);
    }
    int bound(int ms) const { return int(std::clamp<qint64>(deadline.remainingTime(), 0, ms)); }
    // The failure's text; null once connected.
    QString connectSocket(const Config &c);
    void sendBytes(const Config &c, const BlockRef &block);
    bool waitForBytesWritten(const Config &c);
    BlockRef recvBytes(const Config &c);
    BlockRef readFailed(const QString &text, bool timeout, bool closed = false);
    void watchSocket();
    void unwatchSocket();
    bool peerReset() const;
    void onError(QAbstractSocket::SocketError error);
};

void TCPClientConnection::I::onError(QAbstractSocket::SocketError error)
{
    if (error != QAbstractSocket::RemoteHostClosedError || closeSeen)
        return;
    closeSeen = true;
    closeWasReset = peerReset();
    closeText = socket->errorString();
}

void TCPClientConnection::I::watchSocket()
{
    unwatchSocket();
#ifdef Q_OS_UNIX
    watch = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
#endif
}

void TCPClientConnection::I::unwatchSocket()
{
#ifdef Q_OS_UNIX
    if (watch >= 0)
        ::close(watch);
#endif
    watch = -1;
}

// A clean close leaves the socket half open, and its peer still known; a
// reset leaves it closed. Without a watch every close counts as clean.
bool TCPClientConnection::I::peerReset() const
{
#ifdef Q_OS_UNIX
    if (watch < 0)
        return false;
    sockaddr_storage address;
    socklen_t size = sizeof address;
    return ::getpeername(watch, reinterpret_cast<sockaddr *>(&address), &size) != 0 && errno == ENOTCONN;
#else
    return false;
#endif
}

QString TCPClientConnection::I::connectSocket(const Config &c)
{
    const QString connectHost = c.host.isEmpty() ? c.peerName : c.host;
    if (c.port < 1 || c.port > 65535)
        return QStringLiteral("invalid port %1").arg(c.port);
    bool connected = false;
    if (c.useTls) {
        if (!c.certificate.isNull() && !c.key.isNull()) {
            socket->setLocalCertificate(c.certificate);
            socket->setPrivateKey(c.key);
        }
        socket->setPeerVerifyName(c.peerName.isEmpty() ? c.host : c.peerName);
        socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
        // Logged only: the errors are never ignored, so any of them fails the handshake.
        QObject::connect(
            socket, &QSslSocket::sslErrors, socket,
            [](const QList<QSslError> &errors) {
                for (const QSslError &error : errors)
                    HN::Logger::send(Sys, Error, [&] {
                        return QStringLiteral("TCPClientConnection::I::sslErrors() Error: %1").arg(error.errorString());
                    });
            },
            Qt::DirectConnection);
        socket->connectToHostEncrypted(connectHost, quint16(c.port), QIODevice::ReadWrite,
                                       QAbstractSocket::AnyIPProtocol);
        connected = socket->waitForEncrypted(bound(c.connectTimeout));
    } else {
        socket->connectToHost(connectHost, quint16(c.port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
        connected = socket->waitForConnected(bound(c.connectTimeout));
    }
    if (connected)
        return QString();
    const QString text = socket->errorString();
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

void TCPClientConnection::I::sendBytes(const Config &c, const BlockRef &block)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("TCPClientConnection::I::sendBytes()"); });
    qint64 sent = 0;
    while (sent < block.size) {
        const qint64 n = std::min(block.size - sent, c.chunkSize);
        HN::Logger::send(Sys, HN::Logger::Level::Debug,
               [&] { return QStringLiteral("TCPClientConnection::sendBytes() Writing %1 bytes").arg(n); });
        const qint64 written = socket->write(block.data + sent, n);
        if (written < 0)
            fail(QStringLiteral("Error sending data (%1)").arg(socket->errorString()));
        if (!waitForBytesWritten(c)) {
            HN::Logger::send(Sys, Error, [&] {
                return QStringLiteral("TCPClientConnection::sendBytes() Error: timeout waiting for bytes written (%1)")
                    .arg(c.timeout);
            });
            fail(QStringLiteral("Error sending data (%1)").arg(socket->errorString()));
        }
        sent += written;
    }
}

// The socket also reads while it writes, and nothing takes those bytes until
// the request is out: the wait is cut into slices so that a peer streaming
// past the bound fails the exchange at once rather than after the time-out.
bool TCPClientConnection::I::waitForBytesWritten(const Config &c)
{
    QDeadlineTimer wait(bound(c.timeout));
    for (;;) {
        if (socket->bytesAvailable() > c.maxBuffered)
            fail(QStringLiteral("Error: more than %1 bytes received while sending").arg(c.maxBuffered));
        // Qt reports a failed wait also when the write went out at once.
        if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState)
            return true;
        if (wait.hasExpired())
            return false;
        if (socket->waitForBytesWritten(int(std::min<qint64>(wait.remainingTime(), 50))))
            return true;
        if (socket->error() != QAbstractSocket::SocketTimeoutError || socket->state() != QAbstractSocket::ConnectedState)
            return socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState;
    }
}

BlockRef TCPClientConnection::I::readFailed(const QString &text, bool timeout, bool closed)
{
    timedOut = timeout;
    closedByPeer = closed;
    errorText = text;
    HN::Logger::send(Sys, Error, [&] { return QStringLiteral("TCPClientConnection::I::readResponse Error reading (%1)").arg(text); });
    return {};
}

BlockRef TCPClientConnection::I::recvBytes(const Config &c)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("TCPClientConnection::I::recvBytes()"); });
    if (!socket)
        return readFailed(QStringLiteral("not connected"), false);
    if (deadline.hasExpired())
        return readFailed(QStringLiteral("deadline of %1 ms reached").arg(c.deadline), true);
    // Bytes may have arrived while the request was still being written. A
    // close that comes within a slice ends the wait with the next one.
    QDeadlineTimer wait(bound(c.timeout));
    while (socket->bytesAvailable() == 0 && socket->state() == QAbstractSocket::ConnectedState && !closeSeen
           && !wait.hasExpired()) {
        if (!socket->waitForReadyRead(int(std::min<qint64>(wait.remainingTime(), 50)))
            && socket->error() != QAbstractSocket::SocketTimeoutError)
            break;
    }
    if (socket->bytesAvailable() > 0) {
        response = socket->readAll();
        return {response.constData(), response.size()};
    }
    // A TLS peer's close_notify leaves the socket connected: the peer waits
    // for our close, which completeRequest gives.
    if (!closeSeen && socket->state() == QAbstractSocket::ConnectedState) {
        if (deadline.hasExpired())
            return readFailed(QStringLiteral("deadline of %1 ms reached").arg(c.deadline), true);
        return readFailed(QStringLiteral("nothing received within %1 ms").arg(c.timeout), true);
    }
    if (closeSeen ? closeWasReset : peerReset())
        return readFailed(QStringLiteral("connection reset by peer"), false);
    return readFailed(closeSeen ? closeText : socket->errorString(), false, closeSeen);
}

TCPClientConnection::TCPClientConnection(const Config &config)
    : d(std::make_unique<I>(config))
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("TCPClientConnection::I::I()"); });
}

TCPClientConnection::~TCPClientConnection()
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("TCPClientConnection::I::~I()"); });
    if (d->socket) {
        HN::Logger::send(Sys, Error, [] {
            return QStringLiteral("TCPClientConnection::I::~I() Socket not deleted completeRequest() not called");
        });
        delete d->socket;
    }
    d->unwatchSocket();
}

bool TCPClientConnection::beginRequest(Requester &requester)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("TCPClientConnection::I::beginRequest()"); });
    const Config c = d->copyConfig();
    d->unwatchSocket();
    delete d->socket;
    d->socket = new QSslSocket;
    // One byte over the bound, so that passing it can be seen.
    d->socket->setReadBufferSize(c.maxBuffered + 1);
    d->errorText = QString();
    d->timedOut = false;
    d->closedByPeer = false;
    d->closeSeen = false;
    d->closeWasReset = false;
    d->closeText = QString();
    QObject::connect(
        d->socket, &QAbstractSocket::errorOccurred, d->socket,
        [i = d.get()](QAbstractSocket::SocketError error) { i->onError(error); }, Qt::DirectConnection);
    d->response.clear();
    d->deadline = QDeadlineTimer(c.deadline);
    try {
        const QString failure = d->connectSocket(c);
        if (!failure.isNull()) {
            if (c.noThrow)
                return false;
            fail(QStringLiteral("Error connecting (%1)").arg(failure));
        }
        d->watchSocket();
        for (BlockRef block = requester.readRequest(); block.size > 0; block = requester.readRequest())
            d->sendBytes(c, block);
        return true;
    } catch (const HN::Exception &e) {
        d->errorText = QStringLiteral("%1 %2").arg(e.context(), e.message());
    } catch (...) {
        d->errorText = QStringLiteral("Unknown Error");
    }
    return false;
}

void TCPClientConnection::completeRequest()
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("TCPClientConnection::I::completeRequest()"); });
    delete d->socket;
    d->socket = nullptr;
    d->unwatchSocket();
}

BlockRef TCPClientConnection::readResponse()
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("TCPClientConnection::I::readResponse()"); });
    const Config c = d->copyConfig();
    return d->recvBytes(c);
}

QString TCPClientConnection::errorText() const
{
    return d->errorText;
}

bool TCPClientConnection::timedOut() const
{
    return d->timedOut;
}

bool TCPClientConnection::closedByPeer() const
{
    return d->closedByPeer;
}

} // namespace TQ
