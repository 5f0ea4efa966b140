/*
 * Serves one request datagram on a pool thread. The constructor splits off the first 4 bytes as a
 * little-endian serial and keeps the rest as the request. run() passes the request to the
 * responder through readRequest() and builds the reply: the same serial followed by every response
 * block. The data member holds the request until run() succeeds, and the reply after that. A
 * failure at any step leaves no reply, yet completeRequest() and complete() still follow.
 */
#include "engine/tq/udpservertask.h"

#include "framework/core/hnlogger.h"
#include "engine/tq/responder.h"
#include "framework/core/hnexception.h"

#include <QtEndian>

namespace {

constexpr int Sys = HN::Logger::SysNetwork;

} // namespace


UDPServerTask::UDPServerTask(const QHostAddress &address, quint16 port, const QByteArray &datagram,
                             std::unique_ptr<TQ::Responder> responder)
    : m_address(address)
    , m_port(port)
    , responder(std::move(responder))
{
    if (datagram.size() < 4)
        throw HN::Exception(QStringLiteral("UDPServerTask::UDPServerTask()"), QStringLiteral("Not enough request data"));
    // Example: the leading bytes 01 00 00 00 give serial 1.
    m_serial = qFromLittleEndian<quint32>(datagram.constData());
    // A datagram of exactly 4 bytes leaves an empty request.
    data = datagram.mid(4);
    HN::Logger::send(Sys, HN::Logger::Level::Info,
           [&] { return QStringLiteral("UDPServerTask::UDPServerTask() UDP Serial: %1").arg(m_serial); });
}

UDPServerTask::~UDPServerTask() = default;

TQ::BlockRef UDPServerTask::readRequest()
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("UDPServerTask::readRequest()"); });
    // The request is given once; the empty block that follows tells the responder it has all of
    // it.
    if (requestRead)
        return {};
    requestRead = true;
    return {data.constData(), data.size()};
}

int UDPServerTask::priority() const
{
    return 3;
}

void UDPServerTask::run()
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [&] {
        return QStringLiteral("UDPServerTask::run() Client address: %1, port: %2").arg(m_address.toString()).arg(m_port);
    });
    try {
        if (!responder || !responder->beginRequest(*this))
            throw HN::Exception(QStringLiteral("UDPServerTask::run()"), QStringLiteral("Error beginning request"));
        QByteArray answer(4, Qt::Uninitialized);
        // The serial is written back in the same little-endian order it was read in, so the client
        // can match the reply to its request.
        qToLittleEndian<quint32>(m_serial, answer.data());
        // A null or empty block ends the response.
        for (TQ::BlockRef block = responder->readResponse(); block.data && block.size > 0;
             block = responder->readResponse()) {
            // Example: 4 serial bytes plus a 65503-byte block make 65507, which still fits; one
            // byte more throws, and no reply is sent.
            if (answer.size() + block.size > MaxDatagram)
                throw HN::Exception(QStringLiteral("UDPServerTask::run()"),
                                    QStringLiteral("Error: response does not fit in a datagram"));
            answer.append(block.data, block.size);
        }
        HN::Logger::send(Sys, HN::Logger::Level::Debug,
               [&] { return QStringLiteral("UDPServerTask::run() Response %1 bytes").arg(answer.size()); });
        // Replaced only after every block fitted, so reply() never hands out a partial answer.
        data = answer;
        replied = true;
    } catch (const HN::Exception &) {
        // logged when it was raised
    } catch (...) {
        HN::Logger::send(Sys, HN::Logger::Level::Error,
               [] { return QStringLiteral("UDPServerTask::run() Error processing request (Unknown)"); });
    }
    // Called after failures too, including a refused beginRequest.
    if (responder)
        responder->completeRequest();
    emit complete();
}

quint32 UDPServerTask::serial() const
{
    return m_serial;
}

QHostAddress UDPServerTask::address() const
{
    return m_address;
}

quint16 UDPServerTask::port() const
{
    return m_port;
}

bool UDPServerTask::hasReply() const
{
    return replied;
}

QByteArray UDPServerTask::reply() const
{
    return replied ? data : QByteArray();
}
