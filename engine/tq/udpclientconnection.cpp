/*
 * Sends a request as one datagram led by a 4-byte little-endian serial, and blocks in beginRequest
 * until the server answers with that serial or the time-out passes. onPendingDatagrams reads one
 * datagram per call. Only while waiting is set does a datagram whose serial matches fill response
 * and clear waiting; it logs and drops every other one. readResponse hands the stored payload out
 * once, then the empty block. Serials start at a random value and rise by one per request, so late
 * replies to earlier requests do not match.
 */
#include "engine/tq/udpclientconnection.h"

#include "framework/core/hnlogger.h"
#include "engine/tq/requester.h"
#include "engine/tq/udpservertask.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QRandomGenerator>
#include <QUdpSocket>
#include <QtEndian>

#include <atomic>

namespace TQ {

namespace {

constexpr int Sys = HN::Logger::SysNetwork;

} // namespace

class UDPClientConnection::I : public QObject
{
    Q_OBJECT

public:
    // A time-out of 0 or less becomes DefaultTimeout.
    I(const QHostAddress &server, quint16 port, int timeout)
        : server(server)
        , serverPort(port)
        , timeout(timeout > 0 ? timeout : DefaultTimeout)
        , nextSerial(QRandomGenerator::global()->generate())
    {
    }

    QByteArray response;
    QUdpSocket socket;
    quint32 expectedSerial = 0;
    // Set by beginRequest just before sending; cleared by the matching reply, a failed send, the
    // time-out, or completeRequest.
    std::atomic<bool> waiting{false};

    QHostAddress server;
    quint16 serverPort;
    int timeout;
    quint32 nextSerial;
    bool handedOut = false;

    bool bindSocket();

public slots:
    void onPendingDatagrams();
};

// Replies come only from the server, so a loopback server needs no socket
// on the other interfaces.
bool UDPClientConnection::I::bindSocket()
{
    // The socket is bound once, and later requests reuse its local port.
    if (socket.state() == QAbstractSocket::BoundState)
        return true;
    const bool ipv6 = server.protocol() == QAbstractSocket::IPv6Protocol;
    QHostAddress local = ipv6 ? QHostAddress(QHostAddress::AnyIPv6) : QHostAddress(QHostAddress::AnyIPv4);
    if (server.isLoopback())
        local = ipv6 ? QHostAddress(QHostAddress::LocalHostIPv6) : QHostAddress(QHostAddress::LocalHost);
    return socket.bind(local, 0);
}

void UDPClientConnection::I::onPendingDatagrams()
{
    if (!socket.hasPendingDatagrams())
        return;
    const qint64 size = socket.pendingDatagramSize();
    // A negative pending size gives an empty buffer, and read then decides the length kept.
    QByteArray datagram(qMax<qint64>(size, 0), Qt::Uninitialized);
    QHostAddress sender;
    quint16 senderPort = 0;
    const qint64 read = socket.readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
    datagram.resize(qMax<qint64>(read, 0));
    const QString from = sender.isNull() ? QStringLiteral("null") : sender.toString();
    HN::Logger::send(Sys, HN::Logger::Level::Info, [&] {
        return QStringLiteral("UDPClientConnection::I::onPendingDatagrams() Datagram from: %1:%2, waiting: %3")
            .arg(from)
            .arg(senderPort)
            .arg(waiting ? 1 : 0);
    });
    // TolerantConversion lets an IPv4-mapped IPv6 sender equal an IPv4 server address.
    const bool fromServer = sender.isEqual(server, QHostAddress::TolerantConversion) && senderPort == serverPort;
    if (waiting && fromServer && read >= 4 && qFromLittleEndian<quint32>(datagram.constData()) == expectedSerial) {
        HN::Logger::send(Sys, HN::Logger::Level::Debug, [&] {
            return QStringLiteral("UDPClientConnection::I::onPendingDatagrams() Expected datagram serial: %1, from: %2:%3")
                .arg(expectedSerial)
                .arg(from)
                .arg(senderPort);
        });
        // The payload without its 4-byte serial; a reply of exactly 4 bytes gives an empty
        // response.
        response = datagram.mid(4);
        waiting = false;
        return;
    }
    HN::Logger::send(Sys, HN::Logger::Level::Warning, [&] {
        return QStringLiteral("UDPClientConnection::I::onPendingDatagrams() Error unexpected datagram from: %1:%2")
            .arg(from)
            .arg(senderPort);
    });
}

UDPClientConnection::UDPClientConnection(const QHostAddress &server, quint16 port, int timeoutMs)
    : d(std::make_unique<I>(server, port, timeoutMs))
{
    QObject::connect(&d->socket, &QUdpSocket::readyRead, d.get(), &I::onPendingDatagrams);
}

UDPClientConnection::~UDPClientConnection() = default;

bool UDPClientConnection::beginRequest(Requester &requester)
{
    d->response.clear();
    d->handedOut = false;
    QByteArray datagram(4, Qt::Uninitialized);
    // The 4 reserved bytes count toward MaxDatagram, so the request itself may hold at most
    // MaxDatagram minus 4 bytes.
    for (BlockRef block = requester.readRequest(); block.data && block.size > 0; block = requester.readRequest()) {
        if (datagram.size() + block.size > UDPServerTask::MaxDatagram)
            return false;
        datagram.append(block.data, block.size);
    }
    if (!d->bindSocket())
        return false;
    // Replies to earlier requests that came too late are dropped here.
    while (d->socket.hasPendingDatagrams())
        d->onPendingDatagrams();

    // The serial wraps past its maximum, as unsigned arithmetic does.
    d->expectedSerial = d->nextSerial++;
    qToLittleEndian<quint32>(d->expectedSerial, datagram.data());
    d->waiting = true;
    // A short or failed write fails the request, and no reply is then awaited.
    if (d->socket.writeDatagram(datagram, d->server, d->serverPort) != datagram.size()) {
        d->waiting = false;
        return false;
    }
    const QDeadlineTimer deadline(d->timeout);
    while (d->waiting && !deadline.hasExpired()) {
        // A failed wait ends the loop early. Pending datagrams are drained first, because the wait
        // would not report them again.
        if (!d->socket.hasPendingDatagrams() && !d->socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (d->waiting && d->socket.hasPendingDatagrams())
            d->onPendingDatagrams();
    }
    // Clearing waiting makes a reply that arrives later count as unexpected.
    if (d->waiting) {
        d->waiting = false;
        return false;
    }
    return true;
}

void UDPClientConnection::completeRequest()
{
    d->waiting = false;
    d->response.clear();
    d->handedOut = false;
}

BlockRef UDPClientConnection::readResponse()
{
    // The payload goes out once per request; beginRequest and completeRequest reset this flag.
    if (d->handedOut)
        return {};
    d->handedOut = true;
    return {d->response.constData(), d->response.size()};
}

} // namespace TQ

#include "udpclientconnection.moc"
