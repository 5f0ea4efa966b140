/*
 * Tests the plain-HTTP requester against a scripted FakeResponder that feeds it response blocks
 * and records the request bytes it is sent. exchange runs one whole request over a list of blocks
 * and folds the result into an Outcome, and head keeps only what the requester wrote. The
 * data-driven parse cases cover status lines, header fields, Content-Length, chunked coding,
 * bodies read to close and interim 1xx answers. Each case is replayed as one block, split at every
 * byte boundary and cut into single bytes. The other slots check the header and body caps, the
 * request head and body, URL and header refusal, log redaction, and how often the responder is
 * begun and completed.
 */
#include "engine/tq/simplehttprequester.h"
#include "tests/engine/tq/fakeresponder.h"
#include "tests/engine/tq/netlogcapture.h"

#include <QTest>

#include <stdexcept>

// Registers the verb enum as a metatype so that QTest::addColumn<TQ::HTTP::Verb> and QFETCH can
// store it in test data rows.
Q_DECLARE_METATYPE(TQ::HTTP::Verb)

namespace {

// Flattened result of one exchange, which parse() compares field by field against the expected
// columns of a row.
struct Outcome
{
    bool ok = false;
    int status = 0;
    QByteArray body;
    // Mirrors bodyEndsAtClose(); parse() only compares it on rows that expect success.
    bool toClose = false;
};

// Builds a fresh requester and responder for each call, so block layouts never share parser state.
// maxBody goes straight to setMaxBodySize; bodyIsCapped shows that 10 refuses an 11-byte body and
// 11 accepts it.
Outcome exchange(const QList<QByteArray> &blocks, TQ::HTTP::Verb verb = TQ::HTTP::GET, qint64 maxBody = 0)
{
    FakeResponder responder;
    responder.blocks = blocks;
    TQ::SimpleHTTPRequester requester;
    requester.setURL(verb, QStringLiteral("http://h/"));
    requester.setMaxBodySize(maxBody);
    // The responder is attached last, after the URL and the cap are set and before processRequest
    // runs the exchange.
    requester.setResponder(responder);
    Outcome outcome;
    outcome.ok = requester.processRequest();
    outcome.status = requester.statusCode();
    outcome.body = requester.responseBody();
    outcome.toClose = requester.bodyEndsAtClose();
    // If the responder was not completed exactly once, the status becomes -1000, a value no row
    // expects, so a missing or doubled completion fails the row even when parsing was right.
    if (responder.completed != 1)
        outcome.status = -1000;
    return outcome;
}

// Runs a request against a responder with no blocks and returns responder.request(), which callers
// treat as the bytes that were sent; the response side is ignored.
QByteArray head(TQ::SimpleHTTPRequester &requester)
{
    FakeResponder responder;
    requester.setResponder(responder);
    // The result is discarded: only the written request matters to the callers.
    requester.processRequest();
    return responder.request();
}

} // namespace

class TestHTTPRequester : public QObject
{
    Q_OBJECT

private slots:
    // The out-of-range value 42 must map to the same "UNKNOWN" name as the UNKNOWN enumerator
    // itself.
    void verbNames()
    {
        QCOMPARE(TQ::HTTP::verbName(TQ::HTTP::GET), QStringLiteral("GET"));
        QCOMPARE(TQ::HTTP::verbName(TQ::HTTP::OPTIONS), QStringLiteral("OPTIONS"));
        QCOMPARE(TQ::HTTP::verbName(TQ::HTTP::UNKNOWN), QStringLiteral("UNKNOWN"));
        QCOMPARE(TQ::HTTP::verbName(TQ::HTTP::Verb(42)), QStringLiteral("UNKNOWN"));
    }

    // One row per response: the verb sent, the raw bytes, and the expected ok flag, status, body
    // and toClose. The status on a failed row is whatever had been parsed before the failure, for
    // example 200 after a truncated head and 0 for a status line that was refused.
    void parse_data()
    {
        QTest::addColumn<TQ::HTTP::Verb>("verb");
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("toClose");

        const auto get = TQ::HTTP::GET;
        // Returns a pointer to the new row, so every row line below starts with *row(...) and
        // streams its columns into it.
        auto row = [](const char *name) { return &QTest::newRow(name); };
        *row("length") << get << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << true << 200 << QByteArray("hello") << false;
        *row("length in lower case, no blank") << get << QByteArray("HTTP/1.1 200 OK\r\ncontent-length:5\r\n\r\nhello") << true << 200 << QByteArray("hello") << false;
        *row("length with blanks around") << get << QByteArray("HTTP/1.1 200 OK\r\nCONTENT-LENGTH: \t5 \r\n\r\nhello") << true << 200 << QByteArray("hello") << false;
        *row("bytes beyond the length") << get << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello world") << true << 200 << QByteArray("hello") << false;
        *row("zero length") << get << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << true << 200 << QByteArray() << false;
        *row("warning header keeps the status") << get << QByteArray("HTTP/1.1 200 OK\r\nWarning: 110 - \"stale\"\r\nContent-Length: 2\r\n\r\nok") << true << 200 << QByteArray("ok") << false;
        *row("status without reason") << get << QByteArray("HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok") << true << 200 << QByteArray("ok") << false;
        *row("bare line feeds") << get << QByteArray("HTTP/1.1 201 Created\nContent-Length: 2\n\nok") << true << 201 << QByteArray("ok") << false;
        *row("status below 100") << get << QByteArray("HTTP/1.1 020 OK\r\nContent-Length: 0\r\n\r\n") << false << 0 << QByteArray() << false;
        *row("not a status line") << get << QByteArray("hello world\r\nContent-Length: 2\r\n\r\nok") << false << 0 << QByteArray() << false;
        *row("truncated head") << get << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << false << 200 << QByteArray() << false;
        *row("truncated body") << get << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello") << false << 200 << QByteArray("hello") << false;
        *row("negative length") << get << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nx") << false << 200 << QByteArray() << false;
        *row("length with junk") << get << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nhello") << false << 200 << QByteArray() << false;
        *row("conflicting lengths") << get << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 4\r\n\r\nhello") << false << 200 << QByteArray() << false;
        *row("chunked") << get << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n") << true << 200 << QByteArray("hello world") << false;
        *row("chunked in other case, no blank") << get << QByteArray("HTTP/1.1 200 OK\r\ntransfer-encoding:Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n") << true << 200 << QByteArray("hello") << false;
        *row("chunked wins over length") << get << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n") << true << 200 << QByteArray("hello") << false;
        *row("chunk extension") << get << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n0\r\n\r\n") << true << 200 << QByteArray("hello") << false;
        *row("upper-case chunk size") << get << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n") << true << 200 << QByteArray("0123456789") << false;
        *row("negative chunk size") << get << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n0\r\n\r\n") << false << 200 << QByteArray() << false;
        *row("chunk size over the cap") << get << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffff\r\nhello\r\n0\r\n\r\n") << false << 200 << QByteArray() << false;
        *row("chunk size of 64 bits") << get << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nhello\r\n") << false << 200 << QByteArray() << false;
        *row("chunk size too long") << get << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n00000000000000005\r\nhello\r\n0\r\n\r\n") << false << 200 << QByteArray() << false;
        *row("chunk size not hex") << get << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n") << false << 200 << QByteArray() << false;
        *row("chunk without its line end") << get << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXY0\r\n\r\n") << false << 200 << QByteArray("hello") << false;
        *row("truncated chunk") << get << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel") << false << 200 << QByteArray("hel") << false;
        *row("no last chunk") << get << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n") << false << 200 << QByteArray("hello") << false;
        *row("no length: read to close") << get << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the end") << true << 200 << QByteArray("until the end") << true;
        *row("other coding: read to close") << get << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 1\r\n\r\nabc") << true << 200 << QByteArray("abc") << true;
        *row("204 has no body") << get << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n") << true << 204 << QByteArray() << false;
        *row("304 has no body") << get << QByteArray("HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n") << true << 304 << QByteArray() << false;
        *row("100 Continue, then the answer") << get << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << true << 200 << QByteArray("hello") << false;
        *row("103 and 100, then 404") << get << QByteArray("HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno") << true << 404 << QByteArray("no") << false;
        *row("1xx has no body") << get << QByteArray("HTTP/1.1 100 Continue\r\nContent-Length: 5\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") << true << 200 << QByteArray("ok") << false;
        *row("1xx without a final answer") << get << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") << false << 100 << QByteArray() << false;
        *row("101 that was not asked for") << get << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") << false << 101 << QByteArray() << false;
        *row("folded header line") << get << QByteArray("HTTP/1.1 200 OK\r\nX-A: a\r\n Content-Length: 3\r\n\r\nabcdef") << false << 200 << QByteArray() << false;
        *row("folded with a tab") << get << QByteArray("HTTP/1.1 200 OK\r\nX-A: a\r\n\tb\r\nContent-Length: 2\r\n\r\nok") << false << 200 << QByteArray() << false;
        *row("blank before the first field") << get << QByteArray("HTTP/1.1 200 OK\r\n Content-Length: 2\r\n\r\nok") << false << 200 << QByteArray() << false;
        *row("HEAD has no body") << TQ::HTTP::HEAD << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n") << true << 200 << QByteArray() << false;
    }

    // Every response is also split at each byte boundary, and cut into single
    // bytes, so that no state of the parser depends on where a block ends.
    void parse()
    {
        QFETCH(TQ::HTTP::Verb, verb);
        QFETCH(QByteArray, response);
        QFETCH(bool, ok);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, toClose);

        // Runs one block layout through exchange and fails with the layout's name and what came
        // out. toClose is only compared when ok is expected, because the failing rows do not pin
        // it down.
        auto check = [&](const QList<QByteArray> &blocks, const QByteArray &where) {
            const Outcome outcome = exchange(blocks, verb);
            if (outcome.ok != ok || outcome.status != status || outcome.body != body || (ok && outcome.toClose != toClose))
                QFAIL(qPrintable(QStringLiteral("%1: ok %2 status %3 body '%4'")
                                     .arg(QString::fromLatin1(where))
                                     .arg(outcome.ok)
                                     .arg(outcome.status)
                                     .arg(QString::fromLatin1(outcome.body))));
        };
        // The whole response as a single read.
        check({response}, "one block");
        // Every two-block split with both halves non-empty: a 10-byte response gives splits at 1
        // through 9.
        for (qsizetype at = 1; at < response.size(); ++at)
            check({response.left(at), response.mid(at)}, "split at " + QByteArray::number(at));
        // One block per byte, so every state of the parser has to resume after a read of one byte.
        QList<QByteArray> bytes;
        for (char c : response)
            bytes << QByteArray(1, c);
        check(bytes, "single bytes");
    }

    // A value is trimmed of blanks at both ends but keeps those inside: "  spaced value " reads
    // back as "spaced value". reads == 1 shows that a complete response needs no further read.
    void headerFields()
    {
        FakeResponder responder;
        responder.blocks = {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Name:  spaced value \r\n\r\nhello"};
        TQ::SimpleHTTPRequester requester;
        QVERIFY(requester.setURL(TQ::HTTP::GET, QStringLiteral("http://h/")));
        requester.setResponder(responder);
        QVERIFY(requester.processRequest());
        QCOMPARE(responder.reads, 1);
        QCOMPARE(requester.responseHeaders().at(QStringLiteral("Content-Length")), QStringLiteral("5"));
        QCOMPARE(requester.responseHeaders().at(QStringLiteral("X-Name")), QStringLiteral("spaced value"));

        // The fields are the final answer's, not an interim one's.
        FakeResponder hints;
        // The interim 103 and the final 200 come in separate blocks, each with its own X-Name.
        hints.blocks = {"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\nX-Name: early\r\n\r\n",
                        "HTTP/1.1 200 OK\r\nX-Name: final\r\nContent-Length: 0\r\n\r\n"};
        TQ::SimpleHTTPRequester after;
        after.setURL(TQ::HTTP::GET, QStringLiteral("http://h/"));
        after.setResponder(hints);
        QVERIFY(after.processRequest());
        // Link appears only in the interim head, so its absence shows that the interim fields were
        // discarded.
        QCOMPARE(after.responseHeaders().count(QStringLiteral("Link")), 0u);
        QCOMPARE(after.responseHeaders().at(QStringLiteral("X-Name")), QStringLiteral("final"));
    }

    // The generator is called once per read; the lambda sends the status line when n is 1 and
    // otherwise one 1009-byte header line, 7 bytes of name, 1000 of padding and 2 of line end,
    // with no end to the head. Refusal within 70 reads means it comes before about 70,000 bytes of
    // header lines.
    void headerBlockIsCapped()
    {
        FakeResponder responder;
        responder.generate = [](int n) {
            return n == 1 ? QByteArray("HTTP/1.1 200 OK\r\n") : QByteArray("X-Pad: ") + QByteArray(1000, 'a') + "\r\n";
        };
        TQ::SimpleHTTPRequester requester;
        requester.setURL(TQ::HTTP::GET, QStringLiteral("http://h/"));
        requester.setResponder(responder);
        QVERIFY(!requester.processRequest());
        QVERIFY(responder.reads <= 70);

        // One endless line is refused as well.
        FakeResponder endless;
        // 4096 bytes of 'a' per read with no line end at all; 20 reads bound this to 81,920 bytes
        // before refusal.
        endless.generate = [](int) { return QByteArray(4096, 'a'); };
        TQ::SimpleHTTPRequester other;
        other.setURL(TQ::HTTP::GET, QStringLiteral("http://h/"));
        other.setResponder(endless);
        QVERIFY(!other.processRequest());
        QVERIFY(endless.reads <= 20);

        // Endless interim answers share the cap of the final one.
        FakeResponder interim;
        // Each read holds 100 complete 100 Continue answers. Refusal within 40 reads shows that
        // interim heads count toward one shared cap instead of resetting it for each answer.
        interim.generate = [](int) { return QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(100); };
        TQ::SimpleHTTPRequester waiting;
        waiting.setURL(TQ::HTTP::GET, QStringLiteral("http://h/"));
        waiting.setResponder(interim);
        QVERIFY(!waiting.processRequest());
        QVERIFY(interim.reads <= 40);
    }

    // All three bodies decode to the 11 bytes of "hello world": by Content-Length, as two chunks
    // of 5 and 6, and by reading to close.
    void bodyIsCapped_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world");
        QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
        QTest::newRow("to close") << QByteArray("HTTP/1.1 200 OK\r\n\r\nhello world");
    }

    // The cap is checked at the body's exact size: 10 is one byte short and must fail, 11 must
    // pass, whatever the framing.
    void bodyIsCapped()
    {
        QFETCH(QByteArray, response);
        QVERIFY(!exchange({response}, TQ::HTTP::GET, 10).ok);
        QVERIFY(exchange({response}, TQ::HTTP::GET, 11).ok);
    }

    // The port stays in the Host field, and a GET without a body still sends Content-Length: 0
    // together with Accept and Connection: close.
    void requestHead()
    {
        TQ::SimpleHTTPRequester requester;
        QVERIFY(requester.setURL(TQ::HTTP::GET, QStringLiteral("http://h:8080/a")));
        FakeResponder responder;
        requester.setResponder(responder);
        requester.processRequest();
        QCOMPARE(responder.requestBlocks.size(), 1);
        const QByteArray head = responder.requestBlocks.first();
        QVERIFY(head.startsWith("GET /a HTTP/1.1\r\nHost: h:8080\r\n"));
        QVERIFY(head.endsWith("\r\n\r\n"));
        // Splitting on line feeds leaves "\r" for the blank line and an empty element after the
        // last "\n"; both are removed, and every remaining line keeps its trailing "\r".
        QList<QByteArray> lines = head.split('\n');
        lines.removeAll(QByteArray("\r"));
        lines.removeAll(QByteArray());
        // The request line and Host are fixed in the first two places; the other fields are sorted
        // so that their order in the head does not matter.
        std::sort(lines.begin() + 2, lines.end());
        QCOMPARE(lines.mid(2), (QList<QByteArray>{"Accept: */*\r", "Connection: close\r", "Content-Length: 0\r"}));
    }

    // The head and the body are handed to the responder as two separate blocks, and Content-Length
    // counts the 3 body bytes.
    void requestBody()
    {
        TQ::SimpleHTTPRequester requester;
        requester.setURL(TQ::HTTP::PUT, QStringLiteral("http://h/"));
        requester.setRequestBody("abc");
        FakeResponder responder;
        requester.setResponder(responder);
        requester.processRequest();
        QCOMPARE(responder.requestBlocks.size(), 2);
        QVERIFY(responder.requestBlocks.at(0).startsWith("PUT / HTTP/1.1\r\n"));
        QVERIFY(responder.requestBlocks.at(0).contains("\r\nContent-Length: 3\r\n"));
        QCOMPARE(responder.requestBlocks.at(1), QByteArray("abc"));
        // The requester has handed its request out: the empty block from now on.
        QCOMPARE(requester.readRequest().size, 0);
    }

    // The request column holds the first two lines of the head that a good URL should produce.
    void setURL_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("request"); // the first two lines of the head
        QTest::newRow("host only") << "http://h" << true << "GET / HTTP/1.1\r\nHost: h\r\n";
        // The blank in the path is sent as %20, the query is kept, and the port stays in Host.
        QTest::newRow("port, blank, query") << "https://h:8443/a b?x=1" << true << "GET /a%20b?x=1 HTTP/1.1\r\nHost: h:8443\r\n";
        QTest::newRow("fragment is not sent") << "http://h/p?q=1#frag" << true << "GET /p?q=1 HTTP/1.1\r\nHost: h\r\n";
        QTest::newRow("query without path") << "http://h?x=1" << true << "GET /?x=1 HTTP/1.1\r\nHost: h\r\n";
        QTest::newRow("IPv6 literal") << "http://[::1]:8080/x" << true << "GET /x HTTP/1.1\r\nHost: [::1]:8080\r\n";
        // The scheme is matched regardless of case, and the host is sent in lower case.
        QTest::newRow("scheme in upper case") << "HTTPS://H/x" << true << "GET /x HTTP/1.1\r\nHost: h\r\n";
        QTest::newRow("no scheme") << "h/x" << false << "";
        QTest::newRow("other scheme") << "ftp://h/" << false << "";
        QTest::newRow("user info") << "http://u:p@h/" << false << "";
        // 99999 is above the 65535 limit of a TCP port.
        QTest::newRow("port too large") << "http://h:99999/" << false << "";
        QTest::newRow("line break in host") << "http://h\r\nX-Injected: 1/" << false << "";
        QTest::newRow("line break in path") << "http://h/a\r\nX-Injected: 1" << false << "";
        QTest::newRow("NUL in host") << QStringLiteral("http://h%1x/").arg(QChar(0)) << false << "";
        QTest::newRow("text before the scheme") << "see http://h/" << false << "";
    }

    // A refused URL changes nothing: the head still carries the last good one.
    void setURL()
    {
        // The good URL is set with POST, so a refused row cannot have its GET leak into the head
        // unnoticed.
        QFETCH(QString, url);
        QFETCH(bool, ok);
        QFETCH(QString, request);
        TQ::SimpleHTTPRequester requester;
        QVERIFY(requester.setURL(TQ::HTTP::POST, QStringLiteral("http://before:1/b")));
        QCOMPARE(requester.setURL(TQ::HTTP::GET, url), ok);
        const QByteArray sent = head(requester);
        QVERIFY2(sent.startsWith(ok ? request.toUtf8() : QByteArray("POST /b HTTP/1.1\r\nHost: before:1\r\n")), sent.constData());
    }

    // Names the requester writes itself, matched regardless of case as the content-length row
    // shows, and names or values carrying CR, LF, NUL, a colon or nothing at all.
    void refusedHeaders_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("Host") << "Host" << "evil";
        QTest::newRow("content-length") << "content-length" << "1";
        QTest::newRow("Transfer-Encoding") << "Transfer-Encoding" << "chunked";
        QTest::newRow("Connection") << "Connection" << "keep-alive";
        QTest::newRow("line break in value") << "X-A" << "v\r\nX-Injected: 1";
        QTest::newRow("line feed in value") << "X-A" << "v\nX-Injected: 1";
        QTest::newRow("NUL in value") << "X-A" << QStringLiteral("v%1").arg(QChar(0));
        QTest::newRow("line break in name") << "X-A\r\nX-Injected" << "1";
        QTest::newRow("colon in name") << "X-A: 1\r\nX" << "1";
        QTest::newRow("empty name") << "" << "1";
    }

    // After a refusal, the head still has exactly one blank line ending it and one Content-Length,
    // so nothing from the refused field reached it.
    void refusedHeaders()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        TQ::SimpleHTTPRequester requester;
        requester.setURL(TQ::HTTP::GET, QStringLiteral("http://h/"));
        QVERIFY(!requester.addRequestHeader(name, value));
        const QByteArray sent = head(requester);
        QVERIFY(!sent.contains("X-Injected"));
        QVERIFY(!sent.contains("evil"));
        QCOMPARE(sent.count("\r\n\r\n"), 1);
        QCOMPARE(sent.count("Content-Length"), 1);
    }

    void headersAsThePartSays()
    {
        TQ::SimpleHTTPRequester requester;
        requester.setURL(TQ::HTTP::GET, QStringLiteral("http://h/"));
        QVERIFY(requester.addRequestHeader(QStringLiteral("accept"), QStringLiteral("text/plain")));
        QVERIFY(requester.addRequestHeader(QStringLiteral("X-Token"), QStringLiteral("one")));
        QVERIFY(requester.addRequestHeader(QStringLiteral("X-Token"), QStringLiteral("two")));
        const QByteArray sent = head(requester);
        QVERIFY(sent.contains("\r\naccept: text/plain\r\n"));
        QVERIFY(sent.contains("\r\nAccept: */*\r\n"));
        QVERIFY(sent.contains("\r\nX-Token: two\r\n"));
        QVERIFY(!sent.contains("one"));
    }

    // The query is logged as "<redacted>" after the "?" while scheme, host and path stay readable;
    // the Authorization name is logged and its value is not.
    void secretsAreNotLogged()
    {
        NetLogCapture log;
        TQ::SimpleHTTPRequester requester;
        requester.setURL(TQ::HTTP::GET, QStringLiteral("http://h/x?token=querysecret"));
        requester.addRequestHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer headersecret"));
        head(requester);
        const QString text = log.text();
        QVERIFY(text.contains(QStringLiteral("HTTPRequesterBase::I::setURL() GET http://h/x?<redacted>")));
        QVERIFY(text.contains(QStringLiteral("HTTPRequesterBase::I::addRequestHeader() Authorization:<redacted>")));
        QVERIFY(!text.contains(QStringLiteral("querysecret")));
        QVERIFY(!text.contains(QStringLiteral("headersecret")));
    }

    // accept = false makes the responder refuse the start: processRequest fails, nothing is read,
    // and completion still happens once.
    void failedBeginCompletesOnce()
    {
        FakeResponder responder;
        responder.accept = false;
        responder.blocks = {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"};
        TQ::SimpleHTTPRequester requester;
        requester.setURL(TQ::HTTP::GET, QStringLiteral("http://h/"));
        requester.setResponder(responder);
        QVERIFY(!requester.processRequest());
        QCOMPARE(responder.completed, 1);
        QCOMPARE(responder.reads, 0);
    }

    // Whatever a subclass throws ends the request, once, and is logged.
    void subclassThrows_data()
    {
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("logged");
        QTest::newRow("std::exception") << true << "sys:05 lvl:1 HTTPRequesterBase::I::processRequest() disk full";
        QTest::newRow("anything else") << false << "sys:05 lvl:1 HTTPRequesterBase::I::processRequest() Unknown Error";
    }

    // The local subclass throws from addResponseData on the first response block, either a
    // std::exception whose what() is logged or a plain int that is logged as "Unknown Error".
    void subclassThrows()
    {
        QFETCH(bool, standard);
        QFETCH(QString, logged);
        class Throwing : public TQ::SimpleHTTPRequester
        {
        public:
            bool standard = true;
            bool addResponseData(const TQ::BlockRef &) override
            {
                if (standard)
                    throw std::runtime_error("disk full");
                throw 42;
            }
        };
        // The capture must exist before the request so that the log line written while it fails is
        // caught.
        NetLogCapture log;
        FakeResponder responder;
        responder.blocks = {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"};
        Throwing requester;
        requester.standard = standard;
        requester.setURL(TQ::HTTP::GET, QStringLiteral("http://h/"));
        requester.setResponder(responder);
        QVERIFY(!requester.processRequest());
        QCOMPARE(responder.completed, 1);
        // The whole captured text is the failure message, so a mismatch shows what was logged.
        QVERIFY2(log.waitFor(logged), qPrintable(log.text()));
    }

    // A second exchange would send the body without a head.
    void oneRequestPerRequester()
    {
        // The second processRequest must fail without beginning the responder again: begun stays
        // at 1.
        FakeResponder responder;
        responder.blocks = {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"};
        TQ::SimpleHTTPRequester requester;
        requester.setURL(TQ::HTTP::GET, QStringLiteral("http://h/"));
        requester.setResponder(responder);
        QVERIFY(requester.processRequest());
        QVERIFY(!requester.processRequest());
        QCOMPARE(responder.begun, 1);
    }
};

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestHTTPRequester)
#include "tst_httprequester.moc"
