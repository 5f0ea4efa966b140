#pragma once

#include "engine/tq/http.h"

#include <QByteArray>
#include <QHash> // std::hash<QString>
#include <QString>

#include <memory>
#include <unordered_map>

namespace TQ {

// One complete HTTP exchange per request() over a connection of its own,
// plain or TLS as the URL says. Blocks its thread; every wait is bounded and
// the whole exchange has a deadline.
class HTTPClient
{
public:
    using Headers = std::unordered_map<QString, QString>;

    HTTPClient();
    ~HTTPClient();
    HTTPClient(const HTTPClient &) = delete;
    HTTPClient &operator=(const HTTPClient &) = delete;

    // The status code, or -1 when the exchange failed (no connection, TLS
    // failure, time-out, a refused URL or header, a truncated or malformed
    // response). An HTTP error status is no failure.
    int request(HTTP::Verb verb, const QString &url);

    // Sent with every request; the requester refuses unsafe names and values.
    void setRequestHeader(const QString &name, const QString &value);
    void setRequestBody(const QByteArray &body);
    // Milliseconds; 0 or less means the defaults (60 s per wait, 10 min in all).
    void setTimeout(int ms);
    void setDeadline(int ms);
    // A larger response body fails the request; 0 or less means the
    // requester's default (HTTPRequesterBase::DefaultMaxBodySize).
    void setMaxBodySize(qint64 bytes);

    QByteArray responseBody() const;
    const Headers &responseHeaders() const;
    QString statusText() const;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace TQ
