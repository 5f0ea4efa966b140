/*
 * Tests the UDP server and client connections over loopback, where each datagram is a 4-byte
 * little-endian serial followed by the payload. The server side is driven through a scripted
 * responder: the factory gives every responder the same semaphore gate, so a test can hold tasks
 * on the pool and count how many the server accepts. Replies and log lines are polled on the test
 * thread while the event loop runs. The client side is checked against an external Python peer and
 * against this file's own server, which runs on a separate thread because the client blocks.
 */
#include "engine/tq/requester.h"
#include "engine/tq/responderfactory.h"
#include "engine/tq/udpclientconnection.h"
#include "engine/tq/udpserverconnection.h"
#include "framework/threads/hnthreadpool.h"
#include "tests/engine/tq/netlogcapture.h"
#include "tests/engine/tq/peerprocess.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

#include <stdexcept>

namespace {

// Answers 'ping' with 'pong' and an empty request with 'empty'; refuses
// 'refuse', fails half-way through 'fail' and answers 'big' with more than a
// datagram holds. 'hold' waits for the gate.
class TestResponder : public TQ::Responder
{
public:
    // The gate is the factory's semaphore, held by reference, so the factory must outlive every
    // responder it creates.
    explicit TestResponder(QSemaphore &gate)
        : gate(gate)
    {
    }
    // Reads the request to the end before choosing a reply, so the requester is fully drained even
    // when the request is refused.
    bool beginRequest(TQ::Requester &requester) override
    {
        request.clear();
        // Reading stops at the first zero-size block; a request with no payload leaves the text
        // empty and gets the 'empty' reply.
        for (TQ::BlockRef block = requester.readRequest(); block.size > 0; block = requester.readRequest())
            request.append(block.data, block.size);
        // The wait happens on the pool thread running this task, so each 'hold' keeps one task in
        // flight until the test releases a permit.
        if (request == "hold")
            gate.acquire();
        // Cleared before the 'refuse' check so that a refused request leaves no reply blocks from
        // an earlier request.
        blocks.clear();
        if (request == "refuse")
            return false;
        // The reply is split into two blocks, and the client sees 'pong' on the wire, so the
        // server joins the blocks into one datagram.
        if (request == "ping" || request == "hold")
            blocks = {"po", "ng"};
        else if (request.isEmpty())
            blocks = {"empty"};
        else if (request == "fail")
            blocks = {"partial", "throw"};
        else if (request == "big")
            blocks = {QByteArray(40000, 'a'), QByteArray(40000, 'b')};
        else
            blocks = {"?"};
        return true;
    }
    void completeRequest() override { blocks.clear(); }
    // Hands out the blocks in turn, then a zero-size block, which ends the response and rewinds
    // for the next request.
    TQ::BlockRef readResponse() override
    {
        if (next >= blocks.size()) {
            next = 0;
            return {};
        }
        // The copy is kept in a member so the returned pointer stays valid after this call
        // returns, even if completeRequest clears the list.
        current = blocks.at(next++);
        if (current == "throw")
            throw std::runtime_error("failed half-way");
        return {current.constData(), current.size()};
    }

private:
    QSemaphore &gate;
    QByteArray request;
    QList<QByteArray> blocks;
    qsizetype next = 0;
    QByteArray current;
};

class TestFactory : public TQ::ResponderFactory
{
public:
    // All responders share this one gate, so permits released by a test can be taken by any held
    // task.
    std::unique_ptr<TQ::Responder> create() override { return std::make_unique<TestResponder>(gate); }
    QSemaphore gate;
};

// A server whose log is read: on a pool of its own, so that the pool's
// threads, which log after each task, are joined before the capture ends.
struct LoggedServer
{
    // Port 0 lets the system pick a free port, which port() then reports.
    explicit LoggedServer(TQ::ResponderFactory &factory)
        : server(QHostAddress::LocalHost, 0, pool, factory)
    {
    }
    quint16 port() const { return server.localPort(); }

    // Members are destroyed in reverse order: the server first, then the pool with its threads
    // joined, and the log capture last.
    NetLogCapture log;
    HN::ThreadPool pool{2};
    TQ::UDPServerConnection server;
};

// For serial 1 this gives the bytes 01 00 00 00 followed by the payload, the same as
// QByteArray::fromHex("01000000").
QByteArray datagram(quint32 serial, const QByteArray &payload)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(serial, bytes.data());
    return bytes + payload;
}

// A client socket on loopback.
class Sender
{
public:
    // Bound to its own loopback port so that replies from the server come back to this socket.
    Sender() { socket.bind(QHostAddress::LocalHost, 0); }
    void send(const QByteArray &bytes, quint16 port) { socket.writeDatagram(bytes, QHostAddress::LocalHost, port); }
    // The next datagram, waiting at most 10 s while the event loop runs.
    QByteArray next()
    {
        const QDeadlineTimer deadline(10000);
        while (!socket.hasPendingDatagrams() && !deadline.hasExpired())
            QTest::qWait(5);
        // On timeout the result is empty, which the tests read as no reply.
        return socket.hasPendingDatagrams() ? socket.receiveDatagram().data() : QByteArray();
    }
    bool hasPending() { return socket.hasPendingDatagrams(); }

    QUdpSocket socket;
};

// Gives the whole payload as one block, then zero-size blocks, which end the request.
class Request : public TQ::Requester
{
public:
    explicit Request(QByteArray bytes)
        : bytes(std::move(bytes))
    {
    }
    TQ::BlockRef readRequest() override
    {
        if (given)
            return {};
        given = true;
        return {bytes.constData(), bytes.size()};
    }

private:
    QByteArray bytes;
    bool given = false;
};

} // namespace

class TestUDP : public QObject
{
    Q_OBJECT

private slots:
    // Each test gets a fresh server on a free port, sharing the test object's pool and factory.
    void init()
    {
        m_server = std::make_unique<TQ::UDPServerConnection>(QHostAddress::LocalHost, 0, m_pool, m_factory);
        QVERIFY(m_server->isBound());
    }
    void cleanup() { m_server.reset(); }

    void pingPong()
    {
        LoggedServer logged(m_factory);
        Sender sender;
        // The reply echoes serial 1; the logged 8 bytes are the 4 serial bytes plus the 4 of
        // 'pong'.
        sender.send(QByteArray::fromHex("01000000") + "ping", logged.port());
        QCOMPARE(sender.next(), QByteArray::fromHex("01000000") + "pong");
        QVERIFY(logged.log.text().contains(QStringLiteral("UDPServerTask::UDPServerTask() UDP Serial: 1")));
        QVERIFY(logged.log.text().contains(QStringLiteral("UDPServerTask::run() Response 8 bytes")));
    }

    void emptyRequest()
    {
        Sender sender;
        // A datagram of just the 4 serial bytes counts as a complete request with an empty
        // payload.
        sender.send(datagram(7, {}), m_server->localPort());
        QCOMPARE(sender.next(), datagram(7, "empty"));
    }

    // Each bad request is followed by a ping from the same sender: the first
    // reply to arrive must be the ping's.
    // The server is done with both once it has logged "done" that many times.
    void noReply_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("done");
        QTest::addColumn<int>("times");
        // The whole line: the one about a reply begins with the same words.
        const QString complete = QStringLiteral("UDPServerConnection::I::onTaskComplete()\n");
        // Three bytes are too short for the serial, so no task runs and one log line marks it
        // done; each of the other rows completes two tasks, the bad one and the ping.
        QTest::newRow("3 bytes") << QByteArray::fromHex("010000") << QStringLiteral("Not enough request data") << 1;
        QTest::newRow("refused") << datagram(2, "refuse") << complete << 2;
        QTest::newRow("failed half-way") << datagram(2, "fail") << complete << 2;
        QTest::newRow("reply too large") << datagram(2, "big") << complete << 2;
    }

    void noReply()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, done);
        QFETCH(int, times);
        LoggedServer logged(m_factory);
        Sender sender;
        sender.send(request, logged.port());
        sender.send(datagram(3, "ping"), logged.port());
        // The ping was sent second, so a reply to the bad request would have arrived first.
        QCOMPARE(sender.next(), datagram(3, "pong"));
        // Replies are written on this thread, where the log is read: a reply
        // to the bad request would be on its way before the line is seen.
        QTRY_VERIFY_WITH_TIMEOUT(logged.log.count(done) >= times, 10000);
        // Both tasks are finished by now, so any reply to the bad request would already be queued.
        QVERIFY(!sender.hasPending());
    }

    void errorLinesAreRateLimited()
    {
        LoggedServer logged(m_factory);
        Sender sender;
        // Fifty datagrams of 2 bytes each, every one too short for a serial.
        for (int i = 0; i < 50; ++i)
            sender.send(QByteArray::fromHex("0100"), logged.port());
        sender.send(datagram(4, "ping"), logged.port());
        QCOMPARE(sender.next(), datagram(4, "pong"));
        const int lines = logged.log.count(QStringLiteral("Not enough request data"));
        QVERIFY(lines >= 1);
        // Out of 50 short datagrams, at most 20 lines may be logged.
        QVERIFY2(lines <= 20, qPrintable(QString::number(lines)));
    }

    void threeSenders()
    {
        // Three sockets on three ports: each reply has to reach the socket that sent its request.
        Sender senders[3];
        for (quint32 i = 0; i < 3; ++i)
            senders[i].send(datagram(100 + i, "ping"), m_server->localPort());
        for (quint32 i = 0; i < 3; ++i)
            QCOMPARE(senders[i].next(), datagram(100 + i, "pong"));
    }

    void bindFailureIsReported()
    {
        // The port is already bound by m_server, so binding here fails.
        TQ::UDPServerConnection taken(QHostAddress::LocalHost, m_server->localPort(), m_pool, m_factory);
        QVERIFY(!taken.isBound());
    }

    void tasksInFlightAreCapped()
    {
        LoggedServer logged(m_factory);
        Sender sender;
        const int over = 6;
        // With 'hold' tasks never finishing, the first MaxTasksInFlight are accepted and the 6
        // after them are turned away.
        const int sent = TQ::UDPServerConnection::MaxTasksInFlight + over;
        for (int i = 0; i < sent; ++i)
            sender.send(datagram(quint32(i), "hold"), logged.port());
        // The server reads them all while every task waits for the gate: each
        // one past the cap is logged.
        QTRY_VERIFY_WITH_TIMEOUT(logged.log.count(QStringLiteral("Error too many requests in flight")) >= over, 10000);
        // One permit per datagram sent; only the accepted tasks take theirs, and the surplus is
        // drained at the end.
        m_factory.gate.release(sent);
        int replies = 0;
        // Stops at the cap, or early if next() times out and returns empty.
        while (replies < TQ::UDPServerConnection::MaxTasksInFlight && !sender.next().isEmpty())
            ++replies;
        QCOMPARE(replies, TQ::UDPServerConnection::MaxTasksInFlight);
        // Once the held tasks finish, the server accepts new work again.
        sender.send(datagram(999, "ping"), logged.port());
        QCOMPARE(sender.next(), datagram(999, "pong"));
        // The factory outlives this test, so leftover permits are taken back to leave the gate at
        // zero for later tests.
        m_factory.gate.acquire(m_factory.gate.available());
    }

    void client()
    {
        // The peer script picks the port that the connection is built with.
        PeerProcess peer;
        QVERIFY2(peer.start(QStringLiteral("python3"), {QStringLiteral(VORNICK_TEST_DATA "/udp_peer.py")}),
                 qPrintable(peer.output()));
        TQ::UDPClientConnection connection(QHostAddress::LocalHost, peer.port(), 300);

        Request ping("ping");
        QVERIFY(connection.beginRequest(ping));
        const TQ::BlockRef pong = connection.readResponse();
        QCOMPARE(QByteArray(pong.data, pong.size), QByteArray("pong"));
        // After the single 'pong' block, a zero-size block ends the response.
        QCOMPARE(connection.readResponse().size, 0);
        connection.completeRequest();

        // A wrong serial, a wrong sender and a short datagram come first.
        NetLogCapture log;
        Request tricky("tricky");
        QVERIFY(connection.beginRequest(tricky));
        const TQ::BlockRef real = connection.readResponse();
        QCOMPARE(QByteArray(real.data, real.size), QByteArray("real"));
        connection.completeRequest();
        // Each of the three stray datagrams is logged once, and the request still gets its real
        // reply.
        QCOMPARE(log.count(QStringLiteral("UDPClientConnection::I::onPendingDatagrams() Error unexpected datagram from: ")), 3);

        Request silent("silent");
        // With no answer, beginRequest returns false; completeRequest is still called to end the
        // request.
        QVERIFY(!connection.beginRequest(silent));
        connection.completeRequest();

        // 70000 bytes cannot fit in one datagram, so the request is refused before any reply.
        Request tooLarge(QByteArray(70000, 'x'));
        QVERIFY(!connection.beginRequest(tooLarge));
        connection.completeRequest();

        // Serials count up from a random start.
        auto serialOf = [&](TQ::UDPClientConnection &c) {
            Request serial("serial");
            if (!c.beginRequest(serial))
                return quint64(1) << 40;
            const TQ::BlockRef block = c.readResponse();
            const quint64 value = block.size == 4 ? qFromLittleEndian<quint32>(block.data) : quint64(1) << 41;
            c.completeRequest();
            return value;
        };
        const quint64 first = serialOf(connection);
        const quint64 second = serialOf(connection);
        QVERIFY(first < (quint64(1) << 32));
        // Serials wrap at 32 bits: a first serial of 0xffffffff must be followed by 0.
        QCOMPARE(second, (first + 1) & 0xffffffffu);
        TQ::UDPClientConnection other(QHostAddress::LocalHost, peer.port(), 300);
        // A second connection does not carry on the first one's count, where the next serial would
        // be first + 2.
        QVERIFY(serialOf(other) != first + 2);
    }

    // Both sides of the datagram layout agree; the server runs on its own
    // thread because the client blocks the calling one.
    void clientAndServer()
    {
        // The server is built through the anchor with a blocking call, so it is created on the
        // worker thread and its socket belongs there.
        QThread thread;
        thread.start();
        QObject anchor;
        anchor.moveToThread(&thread);
        std::unique_ptr<TQ::UDPServerConnection> server;
        quint16 port = 0;
        QMetaObject::invokeMethod(&anchor, [&] {
            server = std::make_unique<TQ::UDPServerConnection>(QHostAddress::LocalHost, 0, m_pool, m_factory);
            port = server->localPort();
        }, Qt::BlockingQueuedConnection);

        TQ::UDPClientConnection client(QHostAddress::LocalHost, port, 5000);
        for (int round = 0; round < 2; ++round) {
            Request ping("ping");
            // The result is read and completeRequest called before any check, because a failing
            // QVERIFY returns at once and would leave the request open.
            const bool answered = client.beginRequest(ping);
            const TQ::BlockRef pong = client.readResponse();
            const QByteArray got(pong.data, pong.size);
            client.completeRequest();
            QVERIFY(answered);
            QCOMPARE(got, QByteArray("pong"));
        }
        QThread *const main = QThread::currentThread();
        // The server is destroyed on the thread it was created on, and the anchor is moved back
        // from there, since only its current thread may move it.
        QMetaObject::invokeMethod(&anchor, [&] {
            server.reset();
            anchor.moveToThread(main);
        }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

private:
    // Declared before the factory and server, so the pool is destroyed after them.
    HN::ThreadPool m_pool{2};
    TestFactory m_factory;
    std::unique_ptr<TQ::UDPServerConnection> m_server;
};

QTEST_GUILESS_MAIN(TestUDP)
#include "tst_udp.moc"
