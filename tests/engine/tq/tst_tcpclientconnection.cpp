/*
 * Tests the TCP client connection against local peer processes: an HTTP peer script started once
 * for the whole case, and a TLS server and TLS peer created on first use. BlockRequester feeds
 * fixed request blocks into beginRequest, and readAll drains readResponse until an empty block,
 * after which timedOut, closedByPeer and errorText tell why it ended. The slots cover chunked
 * writes, fallbacks for bad settings, replies that arrive while sending and the bound on them,
 * connect and port failures, deadlines and TLS verification and closing. Every beginRequest is
 * paired with completeRequest, and one connection object can run more than one exchange.
 */
#include "engine/tq/simplehttprequester.h"
#include "engine/tq/tcpclientconnection.h"
#include "tests/engine/tq/netlogcapture.h"
#include "tests/engine/tq/testtls.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

namespace {

// Hands out the given blocks, then the empty block.
class BlockRequester : public TQ::Requester
{
public:
    // Takes the blocks by value and moves them in, so the caller's list is not shared.
    explicit BlockRequester(QList<QByteArray> blocks)
        : blocks(std::move(blocks))
    {
    }
    // The returned reference points into a stored QByteArray, so it stays valid while this
    // requester lives; once every block has been handed out it returns the empty block of size 0.
    TQ::BlockRef readRequest() override
    {
        if (next >= blocks.size())
            return {};
        // next is advanced after the fetch, so each block goes out exactly once and in order.
        const QByteArray &block = blocks.at(next++);
        return {block.constData(), block.size()};
    }

private:
    QList<QByteArray> blocks;
    qsizetype next = 0;
};

// A plain TCP config for the loopback address; the default timeout is 5000 in whatever unit
// Config.timeout uses.
TQ::TCPClientConnection::Config plain(quint16 port, int timeout = 5000)
{
    TQ::TCPClientConnection::Config config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = port;
    config.timeout = timeout;
    return config;
}

// Everything the server sends, until it closes or a read fails.
QByteArray readAll(TQ::TCPClientConnection &connection)
{
    QByteArray all;
    // Any block of size 0 ends the loop, whether the peer closed, a read failed or it timed out.
    for (TQ::BlockRef block = connection.readResponse(); block.size > 0; block = connection.readResponse())
        all.append(block.data, block.size);
    return all;
}

// Port 0 lets the system pick a free port; the server closes as it goes out of scope, so the
// returned port has no listener.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

class TestTCPClientConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The peer's output becomes the failure message if it does not start.
        QVERIFY2(m_http.start(QStringLiteral("python3"), {httpPeerScript()}), qPrintable(m_http.output()));
    }

    // 150000 = 65535 + 65535 + 18930, so the log must show two full writes and then the rest, in
    // that order. The echo path answers with the body length it received.
    void writesInChunks()
    {
        NetLogCapture log;
        TQ::SimpleHTTPRequester requester;
        requester.setURL(TQ::HTTP::POST, QStringLiteral("http://127.0.0.1/echo"));
        requester.setRequestBody(QByteArray(150000, 'b'));
        TQ::TCPClientConnection connection(plain(m_http.port()));
        requester.setResponder(connection);
        QVERIFY(requester.processRequest());
        QVERIFY(requester.responseBody().endsWith("body-length: 150000"));
        const QString text = log.text();
        QCOMPARE(text.count(QStringLiteral("TCPClientConnection::sendBytes() Writing 65535 bytes")), 2);
        QCOMPARE(text.count(QStringLiteral("TCPClientConnection::sendBytes() Writing 18930 bytes")), 1);
        QVERIFY(text.indexOf(QStringLiteral("Writing 65535 bytes")) < text.indexOf(QStringLiteral("Writing 18930 bytes")));
    }

    // A chunk size of 0, a timeout of -1 and a connect timeout of -5 must all fall back to usable
    // values: 70000 = 65535 + 4465 shows that the chunk size fell back to the same 65535 the
    // default config uses.
    void chunkSizeAndTimeoutFallBack()
    {
        NetLogCapture log;
        TQ::TCPClientConnection::Config config = plain(m_http.port(), -1);
        config.chunkSize = 0;
        config.connectTimeout = -5;
        TQ::SimpleHTTPRequester requester;
        requester.setURL(TQ::HTTP::POST, QStringLiteral("http://127.0.0.1/echo"));
        requester.setRequestBody(QByteArray(70000, 'b'));
        TQ::TCPClientConnection connection(config);
        requester.setResponder(connection);
        QVERIFY(requester.processRequest());
        QCOMPARE(log.count(QStringLiteral("Writing 65535 bytes")), 1);
        QCOMPARE(log.count(QStringLiteral("Writing 4465 bytes")), 1);
    }

    // The server answers before it has read the body: the reply arrives while
    // the request is still being written and must still be handed out.
    void replyDuringSend()
    {
        // A raw head whose Content-Length matches the 150000-byte body in the second block.
        const QByteArray head = "POST /early HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 150000\r\n\r\n";
        BlockRequester requester({head, QByteArray(150000, 'b')});
        TQ::TCPClientConnection connection(plain(m_http.port()));
        QVERIFY(connection.beginRequest(requester));
        QCOMPARE(readAll(connection), QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nearly"));
        QVERIFY(!connection.timedOut());
        connection.completeRequest();

        // The same early answer through SimpleHTTPRequester, which must still succeed and return
        // the body.
        TQ::SimpleHTTPRequester http;
        http.setURL(TQ::HTTP::POST, QStringLiteral("http://127.0.0.1/early"));
        http.setRequestBody(QByteArray(150000, 'b'));
        TQ::TCPClientConnection other(plain(m_http.port()));
        http.setResponder(other);
        QVERIFY(http.processRequest());
        QCOMPARE(http.responseBody(), QByteArray("early"));
    }

    // A reply within the bound is kept while the request goes out; a peer
    // that streams past it without reading fails the send at once.
    void boundWhileSending_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ok");
        QTest::newRow("early reply within the bound") << "/early" << true;
        QTest::newRow("flood past the bound") << "/flood" << false;
    }

    void boundWhileSending()
    {
        QFETCH(QString, path);
        QFETCH(bool, ok);
        // 32 << 20 is 33554432 bytes, matching the Content-Length in the head.
        const QByteArray head = "POST " + path.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 33554432\r\n\r\n";
        BlockRequester requester({head, QByteArray(32 << 20, 'b')});
        TQ::TCPClientConnection::Config config = plain(m_http.port(), 60000);
        // maxBuffered 1000 keeps the short early reply but makes the flood fail beginRequest with
        // the error text compared below.
        config.maxBuffered = 1000;
        TQ::TCPClientConnection connection(config);
        QCOMPARE(connection.beginRequest(requester), ok);
        if (ok)
            QVERIFY(readAll(connection).endsWith("early"));
        else
            QCOMPARE(connection.errorText(), QStringLiteral("TCPClientConnection::I::run() Error: more than 1000 bytes received while sending"));
        connection.completeRequest();
    }

    // A requester with no blocks sends nothing: beginRequest still succeeds and no error text is
    // set.
    void emptyRequest()
    {
        BlockRequester requester({});
        TQ::TCPClientConnection connection(plain(m_http.port()));
        QVERIFY(connection.beginRequest(requester));
        QVERIFY(connection.errorText().isNull());
        connection.completeRequest();
    }

    void closedAndTimedOutToldApart()
    {
        NetLogCapture log;
        // With a timeout of 300 the silent peer leaves readResponse empty, marked as a time-out
        // and not as a close, with one read error logged.
        TQ::TCPClientConnection connection(plain(m_http.port(), 300));
        BlockRequester silent({"GET /silent HTTP/1.1\r\nHost: x\r\n\r\n"});
        QVERIFY(connection.beginRequest(silent));
        QCOMPARE(connection.readResponse().size, 0);
        QVERIFY(connection.timedOut());
        QVERIFY(!connection.closedByPeer());
        QCOMPARE(log.count(QStringLiteral("TCPClientConnection::I::readResponse Error reading (")), 1);
        connection.completeRequest();

        // A loaded machine may take seconds to answer: the closing peers get
        // the default bound. The same object runs a second exchange on a new
        // connection.
        TQ::TCPClientConnection waiting(plain(m_http.port(), TQ::TCPClientConnection::DefaultTimeout));
        BlockRequester closing({"GET /close HTTP/1.1\r\nHost: x\r\n\r\n"});
        // The /close peer sends a body ended by its close, so closedByPeer is set and timedOut is
        // not.
        QVERIFY(waiting.beginRequest(closing));
        QVERIFY(readAll(waiting).endsWith("until the end"));
        QVERIFY(!waiting.timedOut());
        QVERIFY(waiting.closedByPeer());
        waiting.completeRequest();

        // Qt reports a reset as a close: it is neither clean nor a time-out.
        BlockRequester reset({"GET /reset HTTP/1.1\r\nHost: x\r\n\r\n"});
        // The same waiting object runs a second exchange; a reset delivers the data before it but
        // is neither a clean close nor a time-out, and it sets errorText.
        QVERIFY(waiting.beginRequest(reset));
        QVERIFY(readAll(waiting).endsWith("twelve bytes"));
        QVERIFY(!waiting.timedOut());
        QVERIFY(!waiting.closedByPeer());
        QCOMPARE(waiting.errorText(), QStringLiteral("connection reset by peer"));
        waiting.completeRequest();
    }

    // Each trickled piece may arrive within the 2000 timeout, but the 600 deadline bounds the
    // whole exchange, so fewer than 1000 bytes arrive and the call returns within 10 seconds.
    void deadlineEndsATrickle()
    {
        TQ::TCPClientConnection::Config config = plain(m_http.port(), 2000);
        config.deadline = 600;
        TQ::TCPClientConnection connection(config);
        BlockRequester trickle({"GET /trickle HTTP/1.1\r\nHost: x\r\n\r\n"});
        QVERIFY(connection.beginRequest(trickle));
        QElapsedTimer clock;
        clock.start();
        const QByteArray got = readAll(connection);
        QVERIFY(connection.timedOut());
        QVERIFY(got.size() < 1000);
        QVERIFY2(clock.elapsed() < 10000, "the deadline bounds the exchange");
        connection.completeRequest();
    }

    void connectFailure()
    {
        // One closed port serves both checks below.
        const quint16 port = closedPort();
        {
            NetLogCapture log;
            TQ::TCPClientConnection::Config config = plain(port);
            // With noThrow, a failed connect still fails beginRequest but sets no error text and
            // logs no "Error connecting" line.
            config.noThrow = true;
            TQ::TCPClientConnection connection(config);
            BlockRequester requester({"x"});
            QVERIFY(!connection.beginRequest(requester));
            QVERIFY(connection.errorText().isNull());
            connection.completeRequest();
            QCOMPARE(log.count(QStringLiteral("Error connecting")), 0);
        }
        NetLogCapture log;
        // Without noThrow, the same failure sets the error text and logs it exactly once.
        TQ::TCPClientConnection connection(plain(port));
        BlockRequester requester({"x"});
        QVERIFY(!connection.beginRequest(requester));
        QVERIFY(connection.errorText().startsWith(QStringLiteral("TCPClientConnection::I::run() Error connecting (")));
        connection.completeRequest();
        QCOMPARE(log.count(QStringLiteral("Error connecting")), 1);
        QVERIFY(log.text().contains(QStringLiteral("sys:00 lvl:1 TCPClientConnection::I::run() Error connecting (")));
    }

    void portOutOfRange()
    {
        // 0 and -1 are below the valid range and 65536 and 99999 above 65535; each must fail
        // beginRequest with "invalid port". plain(0) is only a base, since the port is
        // overwritten.
        for (int port : {0, -1, 65536, 99999}) {
            TQ::TCPClientConnection::Config config = plain(0);
            config.port = port;
            TQ::TCPClientConnection bad(config);
            BlockRequester requester({"x"});
            QVERIFY(!bad.beginRequest(requester));
            QVERIFY(bad.errorText().contains(QStringLiteral("invalid port")));
            bad.completeRequest();
        }
    }

    // An empty host makes the connection dial the peer name, and an empty peer name makes it check
    // the certificate against the address; a foreign CA or a wrong name must fail the handshake.
    void tls_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("peerName");
        QTest::addColumn<QString>("trusted");
        QTest::addColumn<bool>("ok");
        // Names are not looked up: a resolver without IPv6 entries can stall for seconds.
        QTest::newRow("test CA, connect to the peer name") << "" << "127.0.0.1" << "ca.pem" << true;
        QTest::newRow("test CA, address and name") << "127.0.0.1" << "localhost" << "ca.pem" << true;
        QTest::newRow("test CA, address only") << "127.0.0.1" << "" << "ca.pem" << true;
        QTest::newRow("unknown CA") << "127.0.0.1" << "localhost" << "other-ca.pem" << false;
        QTest::newRow("wrong host name") << "127.0.0.1" << "wrong.example" << "ca.pem" << false;
    }

    void tls()
    {
        QFETCH(QString, host);
        QFETCH(QString, peerName);
        QFETCH(QString, trusted);
        QFETCH(bool, ok);
        if (!TestTls::available())
            QSKIP("openssl is not installed");
        QVERIFY(makeTls());
        ScopedCa ca(m_tls->ca(qPrintable(trusted)));
        NetLogCapture log;
        TQ::TCPClientConnection::Config config;
        config.host = host;
        config.peerName = peerName;
        config.port = m_tls->port();
        config.useTls = true;
        // The handshake fails at once where it must; a loaded machine may
        // take seconds for one that succeeds and for the server's close.
        config.timeout = TQ::TCPClientConnection::DefaultTimeout;
        TQ::TCPClientConnection connection(config);
        // An HTTP/1.0 request, after which the server closes, so a successful exchange also ends
        // with closedByPeer.
        BlockRequester requester({"GET / HTTP/1.0\r\n\r\n"});
        QCOMPARE(connection.beginRequest(requester), ok);
        if (ok) {
            QVERIFY(readAll(connection).startsWith("HTTP/1.0 200 ok"));
            QVERIFY(connection.closedByPeer());
        }
        else
            QVERIFY(log.text().contains(QStringLiteral("TCPClientConnection::I::sslErrors() Error: ")));
        connection.completeRequest();
    }

    // A TLS peer's close_notify ends what it sends, and the peer that then
    // waits, as `openssl s_server` does, learns of our close. A reset without
    // a close_notify still cuts the answer.
    void tlsCloseNotify_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("clean");
        QTest::newRow("close_notify after the answer") << "/notify" << true;
        QTest::newRow("close_notify with the answer") << "/notify-at-once" << true;
        QTest::newRow("reset without close_notify") << "/reset" << false;
    }

    // The TLS peer is started on first use, a port of 0 meaning it is not running yet. The count
    // of "client closed" is taken before the exchange so that the close this test makes can be
    // told apart from earlier ones.
    void tlsCloseNotify()
    {
        QFETCH(QString, path);
        QFETCH(bool, clean);
        if (!TestTls::available())
            QSKIP("openssl is not installed");
        QVERIFY(makeTls());
        if (m_tlsPeer.port() == 0)
            QVERIFY2(m_tls->startPeer(m_tlsPeer), qPrintable(m_tlsPeer.output()));
        ScopedCa ca(m_tls->ca());
        TQ::TCPClientConnection::Config config;
        config.peerName = QStringLiteral("127.0.0.1");
        config.port = m_tlsPeer.port();
        config.useTls = true;
        TQ::TCPClientConnection connection(config);
        BlockRequester requester({"GET " + path.toLatin1() + " HTTP/1.1\r\nHost: x\r\n\r\n"});
        const qsizetype closes = m_tlsPeer.output().count(QStringLiteral("client closed"));
        QVERIFY(connection.beginRequest(requester));
        const QByteArray got = readAll(connection);
        QVERIFY(!connection.timedOut());
        QCOMPARE(connection.closedByPeer(), clean);
        if (clean) {
            QCOMPARE(got, QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nended by the peer"));
        } else {
            // What came before the reset may be lost with it.
            QCOMPARE(connection.errorText(), QStringLiteral("connection reset by peer"));
        }
        connection.completeRequest();
        // Only after completeRequest may the peer see our close; it is given up to 60000 to report
        // one more "client closed".
        if (clean)
            QTRY_COMPARE_WITH_TIMEOUT(m_tlsPeer.output().count(QStringLiteral("client closed")), closes + 1, 60000);
    }

    // Stops the TLS peer and destroys the TLS fixture; the HTTP peer in m_http is not stopped
    // here.
    void cleanupTestCase()
    {
        m_tlsPeer.stop();
        m_tls.reset();
    }

private:
    // The certificates and s_server, made once for every TLS test.
    bool makeTls()
    {
        // A fixture that failed to build is never stored, so the next TLS test tries again from
        // scratch.
        if (m_tls)
            return true;
        auto tls = std::make_unique<TestTls>();
        if (!tls->make() || !tls->startServer())
            return false;
        m_tls = std::move(tls);
        return true;
    }

    // The HTTP peer script started in initTestCase and shared by all plain TCP tests.
    PeerProcess m_http;
    // Empty until makeTls succeeds.
    std::unique_ptr<TestTls> m_tls;
    // Started by tlsCloseNotify on first use.
    PeerProcess m_tlsPeer;
};

// Runs the tests without a GUI application; the moc include is needed for the Q_OBJECT class
// declared in this file.
QTEST_GUILESS_MAIN(TestTCPClientConnection)
#include "tst_tcpclientconnection.moc"
