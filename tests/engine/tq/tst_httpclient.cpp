#include "engine/tq/httpclient.h"
#include "tests/engine/tq/testtls.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTest>

#include <limits>
#include <memory>

class TestHTTPClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_http.start(QStringLiteral("python3"), {httpPeerScript()}), qPrintable(m_http.output()));
    }

    void responses_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("404 with a body") << "/notfound" << 404 << "Not Found" << QByteArray("not found");
        QTest::newRow("chunked") << "/chunked" << 200 << "OK" << QByteArray("hello world");
        QTest::newRow("to the close") << "/close" << 200 << "OK" << QByteArray("until the end");
        QTest::newRow("100 Continue before 200") << "/continue" << 200 << "OK" << QByteArray("hello");
        QTest::newRow("103 and 100 before 404") << "/hints" << 404 << "Not Found" << QByteArray("not found");
        QTest::newRow("server error") << "/other" << 500 << "Internal Server Error" << QByteArray();
    }

    void responses()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(QByteArray, body);
        TQ::HTTPClient client;
        QCOMPARE(client.request(TQ::HTTP::GET, url(path)), status);
        QCOMPARE(client.statusText(), text);
        QCOMPARE(client.responseBody(), body);
        if (status == 404) {
            QCOMPARE(client.responseHeaders().at(QStringLiteral("Content-Length")), QStringLiteral("9"));
            QCOMPARE(client.responseHeaders().count(QStringLiteral("Link")), 0u); // the interim's field
        }
    }

    // The server has done the POST once it answers 100; the final 201 is the answer.
    void expectContinue()
    {
        PeerProcess server;
        QVERIFY2(server.start(QStringLiteral("python3"), {QStringLiteral(VORNICK_TEST_DATA "/stdlib_http_peer.py")}),
                 qPrintable(server.output()));
        TQ::HTTPClient client;
        client.setRequestHeader(QStringLiteral("Expect"), QStringLiteral("100-continue"));
        client.setRequestBody("abc");
        QCOMPARE(client.request(TQ::HTTP::POST, QStringLiteral("http://127.0.0.1:%1/jobs").arg(server.port())), 201);
        QCOMPARE(client.statusText(), QStringLiteral("Created"));
        QCOMPARE(client.responseBody(), QByteArray("read 3 bytes"));
    }

    void requestAsSent()
    {
        TQ::HTTPClient client;
        client.setRequestHeader(QStringLiteral("X-Token"), QStringLiteral("t1"));
        client.setRequestBody("abc");
        QCOMPARE(client.request(TQ::HTTP::POST, url(QStringLiteral("/echo/p?q=1#fragment"))), 200);
        const QByteArray echo = client.responseBody();
        QVERIFY2(echo.startsWith("POST /echo/p?q=1 HTTP/1.1\r\n"), echo.constData());
        QVERIFY(echo.contains(QStringLiteral("\r\nHost: 127.0.0.1:%1\r\n").arg(m_http.port()).toUtf8()));
        QVERIFY(echo.contains("\r\nX-Token: t1\r\n"));
        QVERIFY(echo.contains("\r\nConnection: close\r\n"));
        QVERIFY(!echo.contains("fragment"));
        QVERIFY(echo.endsWith("body-length: 3"));

        // The response fields are replaced by the next request; the request's stay.
        QCOMPARE(client.request(TQ::HTTP::PUT, url(QStringLiteral("/echo"))), 200);
        QVERIFY(client.responseBody().startsWith("PUT /echo HTTP/1.1\r\n"));
        QVERIFY(client.responseBody().endsWith("body-length: 3"));
    }

    // The server announces 100 bytes and sends none: a HEAD must not wait for them.
    void headHasNoBody()
    {
        TQ::HTTPClient client;
        client.setTimeout(20000);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(client.request(TQ::HTTP::HEAD, url(QStringLiteral("/head"))), 200);
        QVERIFY(clock.elapsed() < 15000);
        QVERIFY(client.responseBody().isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("header");
        QTest::newRow("nothing listening") << QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()) << "";
        QTest::newRow("no answer") << url(QStringLiteral("/silent")) << "";
        QTest::newRow("trickling peer") << url(QStringLiteral("/trickle")) << "";
        QTest::newRow("refused header") << url(QStringLiteral("/echo")) << "X-A\r\nX-Injected";
        QTest::newRow("user info") << QStringLiteral("http://u:p@127.0.0.1:%1/echo").arg(m_http.port()) << "";
        QTest::newRow("port out of range") << "http://127.0.0.1:99999/" << "";
    }

    // Every wait is short here: the deadline ends the trickle.
    void failures()
    {
        QFETCH(QString, url);
        QFETCH(QString, header);
        TQ::HTTPClient client;
        client.setTimeout(400);
        client.setDeadline(800);
        if (!header.isEmpty())
            client.setRequestHeader(header, QStringLiteral("1"));
        QCOMPARE(client.request(TQ::HTTP::GET, url), -1);
        QCOMPARE(client.statusText(), QStringLiteral("Unknown"));
        QVERIFY(client.responseBody().isEmpty());
        QVERIFY(client.responseHeaders().empty());
    }

    // Answers that must not be taken for a whole one; the bounds are the
    // defaults, so that only the fault can end the exchange.
    void refused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("101 that was not asked for") << "/switch";
        QTest::newRow("folded header line") << "/folded";
        QTest::newRow("reset in a body read to the close") << "/reset";
        QTest::newRow("endless chunked body over the cap") << "/endless";
    }

    void refused()
    {
        QFETCH(QString, path);
        TQ::HTTPClient client;
        client.setMaxBodySize(1 << 20);
        QCOMPARE(client.request(TQ::HTTP::GET, url(path)), -1);
        QVERIFY(client.responseBody().isEmpty());
        QVERIFY(client.responseHeaders().empty());
    }

    // The connection's bound adds the header cap to this one.
    void largestCap()
    {
        TQ::HTTPClient client;
        client.setMaxBodySize(std::numeric_limits<qint64>::max());
        QCOMPARE(client.request(TQ::HTTP::GET, url(QStringLiteral("/notfound"))), 404);
        QCOMPARE(client.responseBody(), QByteArray("not found"));
    }

    // Peers that stream without end: what the client holds stays near its
    // caps. The flooder never reads the request, so the bytes arrive while
    // the client still waits to send.
    void memoryStaysBounded_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<int>("requestSize");
        QTest::addColumn<qint64>("bound");
        QTest::newRow("flood while sending") << "/flood" << qint64(1 << 20) << (32 << 20) << qint64(64 << 20);
        QTest::newRow("endless chunked body, default cap") << "/endless" << qint64(0) << 0 << qint64(768) * (1 << 20);
    }

    void memoryStaysBounded()
    {
        QFETCH(QString, path);
        QFETCH(qint64, cap);
        QFETCH(int, requestSize);
        QFETCH(qint64, bound);
        TQ::HTTPClient client;
        client.setTimeout(10000);
        client.setMaxBodySize(cap);
        client.setRequestBody(QByteArray(requestSize, 'b'));
        if (!resetPeakMemory() || peakMemory() < 0)
            QSKIP("this system gives no peak memory figure");
        const qint64 before = peakMemory();
        QCOMPARE(client.request(TQ::HTTP::POST, url(path)), -1);
        const qint64 grown = peakMemory() - before;
        QVERIFY2(grown < bound, qPrintable(QStringLiteral("peak memory grew by %1 bytes").arg(grown)));
    }

    void https()
    {
        if (!TestTls::available())
            QSKIP("openssl is not installed");
        TestTls tls;
        QVERIFY(tls.make());
        QVERIFY(tls.startServer());
        const QString address = QStringLiteral("https://127.0.0.1:%1/").arg(tls.port());
        // The clients keep their default bounds: the untrusted handshake fails
        // at once, and a loaded machine may take seconds for the rest.
        {
            TQ::HTTPClient client;
            QCOMPARE(client.request(TQ::HTTP::GET, address), -1); // the test CA is not trusted yet
        }
        ScopedCa ca(tls.ca());
        TQ::HTTPClient client;
        QCOMPARE(client.request(TQ::HTTP::GET, address), 200);
        QVERIFY(!client.responseBody().isEmpty());
        // An upper-case scheme is still TLS: plain text to this port would fail.
        QCOMPARE(client.request(TQ::HTTP::GET, QStringLiteral("HTTPS://127.0.0.1:%1/").arg(tls.port())), 200);
    }

    // A body that ends at the close is whole when the TLS peer's close_notify
    // ends it, though the peer keeps its connection until ours closes; a
    // reset without one still cuts it.
    void httpsBodyEndsAtCloseNotify_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("close_notify after the answer") << "/notify" << 200;
        QTest::newRow("close_notify with the answer") << "/notify-at-once" << 200;
        QTest::newRow("reset without close_notify") << "/reset" << -1;
    }

    void httpsBodyEndsAtCloseNotify()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        if (!TestTls::available())
            QSKIP("openssl is not installed");
        if (!m_tls) {
            m_tls = std::make_unique<TestTls>();
            QVERIFY(m_tls->make());
            QVERIFY2(m_tls->startPeer(m_tlsPeer), qPrintable(m_tlsPeer.output()));
        }
        ScopedCa ca(m_tls->ca());
        const qsizetype closes = m_tlsPeer.output().count(QStringLiteral("client closed"));
        TQ::HTTPClient client;
        QCOMPARE(client.request(TQ::HTTP::GET, QStringLiteral("https://127.0.0.1:%1%2").arg(m_tlsPeer.port()).arg(path)),
                 status);
        QCOMPARE(client.responseBody(), status == 200 ? QByteArray("ended by the peer") : QByteArray());
        if (status == 200)
            QTRY_COMPARE_WITH_TIMEOUT(m_tlsPeer.output().count(QStringLiteral("client closed")), closes + 1, 60000);
    }

    void cleanupTestCase()
    {
        m_tlsPeer.stop();
        m_tls.reset();
    }

private:
    // The process's peak resident size, in bytes, since the last reset.
    static qint64 peakMemory()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        }
        return -1;
    }
    static bool resetPeakMemory()
    {
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
    }

    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_http.port()).arg(path); }
    static quint16 closedPort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

    PeerProcess m_http;
    std::unique_ptr<TestTls> m_tls; // certificates for our own TLS peer
    PeerProcess m_tlsPeer;
};

QTEST_GUILESS_MAIN(TestHTTPClient)
#include "tst_httpclient.moc"
