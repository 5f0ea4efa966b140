/*
 * Binds a UDP socket and turns each incoming request datagram into a UDPServerTask run on the
 * thread pool, with a fresh responder from the factory. The task is held in the tasks map, keyed
 * by its own address, until its complete() signal comes back to this object's thread; the reply is
 * then written to the sender's address and port. Datagrams shorter than 4 bytes, unreadable
 * datagrams and datagrams beyond the in-flight limit are dropped without a reply. Their error
 * lines go through one rate limiter per connection.
 */
#include "engine/tq/udpserverconnection.h"

#include "framework/core/hnlogger.h"
#include "engine/tq/responderfactory.h"
#include "engine/tq/udpservertask.h"
#include "framework/threads/hnthreadpool.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QObject>
#include <QUdpSocket>

#include <map>
#include <mutex>

namespace TQ {

namespace {

constexpr int Sys = HN::Logger::SysNetwork;

// Error lines are kept to a few a second, so a flood cannot fill the log.
class ErrorLines
{
public:
    static constexpr int PerSecond = 10;

    template <typename Message>
    void log(Message &&message)
    {
        // The timer is invalid before the first call, which starts the first window. The
        // suppressed count is only reported when a later error opens a new window.
        if (!window.isValid() || window.elapsed() >= 1000) {
            if (suppressed > 0) {
                const int count = suppressed;
                HN::Logger::send(Sys, HN::Logger::Level::Error, [count] {
                    return QStringLiteral("UDPServerConnection::I %1 error lines suppressed").arg(count);
                });
            }
            window.start();
            written = 0;
            suppressed = 0;
        }
        if (written >= PerSecond) {
            ++suppressed;
            return;
        }
        ++written;
        HN::Logger::send(Sys, HN::Logger::Level::Error, std::forward<Message>(message));
    }

private:
    QElapsedTimer window;
    int written = 0;
    int suppressed = 0;
};

} // namespace

class UDPServerConnection::I : public QObject
{
    Q_OBJECT

public:
    I(HN::ThreadPool &pool, ResponderFactory &factory)
        : pool(pool)
        , factory(factory)
    {
    }

    std::mutex mutex;
    QUdpSocket socket;
    HN::ThreadPool &pool;
    ResponderFactory &factory;
    std::map<UDPServerTask *, std::shared_ptr<UDPServerTask>> tasks;
    ErrorLines errors;

public slots:
    void onPendingDatagrams();
    void onTaskComplete();

private:
    void serve(const QNetworkDatagram &datagram);
};

void UDPServerConnection::I::onPendingDatagrams()
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("UDPServerConnection::I::onPendingDatagrams()"); });
    while (socket.hasPendingDatagrams()) {
        // Asking for the pending size reads the whole datagram, so a request is never cut short.
        const QNetworkDatagram datagram = socket.receiveDatagram(socket.pendingDatagramSize());
        if (!datagram.isValid()) {
            errors.log([&] {
                return QStringLiteral("UDPServerConnection::I::onPendingDatagrams() Error %1. Address: %2:%3")
                    .arg(socket.errorString(), datagram.senderAddress().toString())
                    .arg(datagram.senderPort());
            });
            // A read that fails leaves nothing to read next time either.
            if (socket.pendingDatagramSize() < 0)
                break;
            continue;
        }
        serve(datagram);
    }
}

void UDPServerConnection::I::serve(const QNetworkDatagram &datagram)
{
    const QHostAddress address = datagram.senderAddress();
    const quint16 port = quint16(datagram.senderPort());
    // Checked before a task is made, so that short datagrams log only at the limited rate.
    if (datagram.data().size() < 4) {
        errors.log([&] {
            return QStringLiteral("UDPServerTask::UDPServerTask() Not enough request data. Address: %1:%2")
                .arg(address.toString())
                .arg(port);
        });
        return;
    }
    // The map only shrinks in onTaskComplete, so once 64 tasks are waiting, every further datagram
    // is dropped until one of them finishes.
    if (int(tasks.size()) >= MaxTasksInFlight) {
        errors.log([&] {
            return QStringLiteral("UDPServerConnection::I::onPendingDatagrams() Error too many requests in flight. Address: %1:%2")
                .arg(address.toString())
                .arg(port);
        });
        return;
    }
    std::shared_ptr<UDPServerTask> task;
    try {
        // Each request gets its own responder from the factory. The 4-byte check above means the
        // task constructor's own length check does not throw here.
        task = std::make_shared<UDPServerTask>(address, port, datagram.data(), factory.create());
    } catch (...) {
        return; // an HN::Exception has logged itself
    }
    // Connected before the task is queued, so complete() cannot be emitted before anything listens
    // to it. The task runs on a pool thread, so the signal is queued to this object's thread.
    connect(task.get(), &UDPServerTask::complete, this, &I::onTaskComplete);
    {
        std::lock_guard<std::mutex> lock(mutex);
        tasks[task.get()] = task;
    }
    // From here the task runs on a pool thread, and the map holds a reference to it until it
    // completes.
    pool.queueTask(task);
}

void UDPServerConnection::I::onTaskComplete()
{
    HN::Logger::send(Sys, HN::Logger::Level::Info, [] { return QStringLiteral("UDPServerConnection::I::onTaskComplete()"); });
    // sender() is null when this is called directly rather than through a signal. The cast then
    // gives null and nothing happens.
    auto *task = qobject_cast<UDPServerTask *>(sender());
    if (!task)
        return;
    // A task not in the map has already been handled, so it is not answered a second time.
    const auto entry = tasks.find(task);
    if (entry == tasks.end())
        return;
    // The map's entry may be the last reference to the task. It is copied first so that task stays
    // valid through the reply below.
    const std::shared_ptr<UDPServerTask> held = entry->second;
    tasks.erase(entry);
    // A refused or failed request gets no reply at all, not a partial one.
    if (!task->hasReply())
        return;
    HN::Logger::send(Sys, HN::Logger::Level::Debug, [&] {
        return QStringLiteral("UDPServerConnection::I::onTaskComplete() Replying datagram. Address: %1:%2")
            .arg(task->address().toString())
            .arg(task->port());
    });
    // writeDatagram returns -1 on failure. The request is then lost, and only a rate-limited line
    // records it.
    if (socket.writeDatagram(task->reply(), task->address(), task->port()) < 0) {
        errors.log([&] {
            return QStringLiteral("Error: %1. Server %2:%3").arg(socket.errorString(), task->address().toString()).arg(task->port());
        });
    }
}

UDPServerConnection::UDPServerConnection(const QHostAddress &address, quint16 port, HN::ThreadPool &pool,
                                         ResponderFactory &factory)
    : d(std::make_unique<I>(pool, factory))
{
    // A failed bind is only logged; callers learn of it through isBound().
    QObject::connect(&d->socket, &QUdpSocket::readyRead, d.get(), &I::onPendingDatagrams);
    if (!d->socket.bind(address, port)) {
        HN::Logger::send(Sys, HN::Logger::Level::Error, [&] {
            return QStringLiteral("UDPServerConnection::I Error binding %1:%2 (%3)")
                .arg(address.toString())
                .arg(port)
                .arg(d->socket.errorString());
        });
    }
}

UDPServerConnection::~UDPServerConnection() = default;

bool UDPServerConnection::isBound() const
{
    return d->socket.state() == QAbstractSocket::BoundState;
}

quint16 UDPServerConnection::localPort() const
{
    // Gives 0 while the socket is not bound.
    return d->socket.localPort();
}

} // namespace TQ

#include "udpserverconnection.moc"
