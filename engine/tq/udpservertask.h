#pragma once

#include "engine/tq/requester.h"
#include "framework/threads/hnthreadpool.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include <memory>

namespace TQ {
class Responder;
}

// One request datagram served on the thread pool: the first 4 bytes are the
// serial, copied back unchanged in front of the response.
class UDPServerTask : public QObject, public TQ::Requester, public HN::ThreadPool::Task
{
    Q_OBJECT

public:
    // The largest UDP payload over IPv4.
    static constexpr qsizetype MaxDatagram = 65507;

    // Throws HN::Exception for a datagram of fewer than 4 bytes.
    UDPServerTask(const QHostAddress &address, quint16 port, const QByteArray &datagram,
                  std::unique_ptr<TQ::Responder> responder);
    ~UDPServerTask() override;

    TQ::BlockRef readRequest() override;
    int priority() const override;
    // Serves the request and emits complete(), whatever happened.
    void run() override;

    quint32 serial() const;
    QHostAddress address() const;
    quint16 port() const;
    // Only a request that was answered in full gets a reply.
    bool hasReply() const;
    // The reply datagram once hasReply() is true.
    QByteArray reply() const;

signals:
    void complete();

private:
    bool requestRead = false;
    quint32 m_serial = 0;
    QHostAddress m_address;
    quint16 m_port = 0;
    QByteArray data;
    std::unique_ptr<TQ::Responder> responder;
    bool replied = false;
};
