/*
 * Tests the URL parser and the HTTP status texts. Each table row gives a URL and the fields the
 * parse should yield; invalid URLs are expected to leave every field at its default. A second
 * table checks the Host-header authority and the request target built from the same parse. The
 * last tests compare the text for single status codes and count how many codes in 0 to 999 have a
 * known text.
 */
#include "engine/tq/http.h"
#include "engine/tq/urlparts.h"

#include <QTest>

using Query = std::unordered_map<QString, QString>;
// Registered so that the map can be stored in a QTest data column.
Q_DECLARE_METATYPE(Query)

class TestURLParts : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<Query>("query");

        // Without a port, http gives 80; the path is kept without its leading slash.
        QTest::newRow("query") << "http://h/x?a=1&b=2" << true << "h" << 80 << "x" << false << Query{{"a", "1"}, {"b", "2"}};
        QTest::newRow("port, no path") << "https://h:8443" << true << "h" << 8443 << "" << true << Query{};
        // An empty value ends the query: 'b' and anything after it are dropped.
        QTest::newRow("empty value stops") << "http://h/?a=1&b=" << true << "h" << 80 << "" << false << Query{{"a", "1"}};
        // A key with no '=' runs on into the next pair, giving the key 'b&c'.
        QTest::newRow("key without value") << "http://h/?a=1&b&c=3" << true << "h" << 80 << "" << false << Query{{"a", "1"}, {"b&c", "3"}};
        QTest::newRow("repeated key keeps the last") << "http://h/?a=1&a=2" << true << "h" << 80 << "" << false << Query{{"a", "2"}};
        // Values are not percent-decoded.
        QTest::newRow("encoded values stay encoded") << "http://h/?a=x%20y" << true << "h" << 80 << "" << false << Query{{"a", "x%20y"}};
        // The fragment is cut off the last value.
        QTest::newRow("fragment is no value") << "http://h/p?a=1#top" << true << "h" << 80 << "p" << false << Query{{"a", "1"}};
        // The scheme is matched regardless of case; https without a port gives 443 and secure.
        QTest::newRow("upper-case scheme is secure") << "HTTPS://h/" << true << "h" << 443 << "" << true << Query{};
        QTest::newRow("mixed-case scheme") << "Http://h/" << true << "h" << 80 << "" << false << Query{};
        // The brackets around an IPv6 host are removed in the host field.
        QTest::newRow("IPv6 literal") << "http://[::1]:8080/x" << true << "::1" << 8080 << "x" << false << Query{};
        QTest::newRow("deeper path") << "http://h/a/b" << true << "h" << 80 << "a/b" << false << Query{};
        QTest::newRow("port 65535") << "http://h:65535/" << true << "h" << 65535 << "" << false << Query{};
        // Ports are valid from 1 to 65535; an invalid parse leaves port 0 and every string empty.
        QTest::newRow("port 0") << "http://h:0/" << false << "" << 0 << "" << false << Query{};
        QTest::newRow("port 99999") << "http://h:99999/" << false << "" << 0 << "" << false << Query{};
        QTest::newRow("other scheme") << "ftp://h/" << false << "" << 0 << "" << false << Query{};
        // User info in the authority makes the URL invalid.
        QTest::newRow("user info") << "http://u:p@h/" << false << "" << 0 << "" << false << Query{};
        QTest::newRow("no host") << "http:///x" << false << "" << 0 << "" << false << Query{};
        // A line break anywhere in the URL makes it invalid.
        QTest::newRow("line break") << "http://h/\r\nx" << false << "" << 0 << "" << false << Query{};
        QTest::newRow("text before the scheme") << "x http://h/" << false << "" << 0 << "" << false << Query{};
    }

    void parse()
    {
        QFETCH(QString, url);
        QFETCH(bool, valid);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, path);
        QFETCH(bool, secure);
        QFETCH(Query, query);
        const TQ::URLParts parts(url);
        QCOMPARE(parts.valid, valid);
        QCOMPARE(parts.host, host);
        QCOMPARE(parts.port, port);
        QCOMPARE(parts.path, path);
        QCOMPARE(parts.secure, secure);
        QVERIFY(parts.query == query);
    }

    // The address connected to and the Host header come from the same parse.
    void authorityAndTarget_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("authority");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("plain") << "http://h" << "h" << QByteArray("/");
        // The authority carries the explicit port, and the target percent-encodes the blank but
        // keeps the query as it is.
        QTest::newRow("port and blank") << "https://h:8443/a b?x=1" << "h:8443" << QByteArray("/a%20b?x=1");
        // The authority keeps the IPv6 brackets, and the fragment is left out of the target.
        QTest::newRow("IPv6") << "http://[::1]:8080/x#f" << "[::1]:8080" << QByteArray("/x");
        // The host is lower-cased, and an explicit default port is still named in the authority.
        QTest::newRow("default port named") << "http://H:80/" << "h:80" << QByteArray("/");
    }

    void authorityAndTarget()
    {
        QFETCH(QString, url);
        QFETCH(QString, authority);
        QFETCH(QByteArray, target);
        const TQ::URLParts parts(url);
        QVERIFY(parts.valid);
        QCOMPARE(parts.authority, authority);
        QCOMPARE(parts.target, target);
    }

    void defaults()
    {
        // A default-constructed value is invalid, with port 0 and every other field empty.
        const TQ::URLParts parts;
        QVERIFY(!parts.valid);
        QCOMPARE(parts.port, 0);
        QVERIFY(parts.host.isEmpty() && parts.path.isEmpty() && parts.query.empty() && !parts.secure);
    }

    void statusTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("200") << 200 << "OK";
        QTest::newRow("302") << 302 << "Found";
        QTest::newRow("404") << 404 << "Not Found";
        QTest::newRow("408") << 408 << "Request Time-out";
        QTest::newRow("414") << 414 << "Request-URI Too Large";
        QTest::newRow("416") << 416 << "Requested range not satisfiable";
        QTest::newRow("504") << 504 << "Gateway Time-out";
        QTest::newRow("505") << 505 << "HTTP Version not supported";
        // 306 falls between known codes and gets 'Unknown', as does a negative code.
        QTest::newRow("306") << 306 << "Unknown";
        QTest::newRow("-1") << -1 << "Unknown";
    }

    void statusTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(TQ::HTTP::statusText(code), text);
    }

    void fortyStatusTexts()
    {
        int known = 0;
        // Exactly 40 codes from 0 to 999 have a text other than 'Unknown'.
        for (int code = 0; code < 1000; ++code)
            known += TQ::HTTP::statusText(code) != QLatin1String("Unknown");
        QCOMPARE(known, 40);
    }
};

QTEST_GUILESS_MAIN(TestURLParts)
#include "tst_urlparts.moc"
