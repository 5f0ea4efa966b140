#include "engine/tq/httpclient.h"

#include "engine/tq/simplehttprequester.h"
#include "engine/tq/tcpclientconnection.h"
#include "engine/tq/urlparts.h"

#include <limits>

namespace TQ {

class HTTPClient::I
{
public:
    Headers requestHeaders;
    QByteArray requestBody;
    Headers responseHeaders;
    QByteArray responseBody;
    // -1 is looked up, so the text reads "Unknown" before any request.
    QString statusText = HTTP::statusText(-1);

    int timeout = TCPClientConnection::DefaultTimeout;
    int deadline = TCPClientConnection::DefaultDeadline;
    qint64 maxBodySize = HTTPRequesterBase::DefaultMaxBodySize;

    int exchange(HTTP::Verb verb, const QString &url);
};

int HTTPClient::I::exchange(HTTP::Verb verb, const QString &url)
{
    SimpleHTTPRequester requester;
    // The URL is parsed here for host, port and TLS, and setURL parses it again for the request
    // line; either refusal ends the call before any connection.
    const URLParts parts(url);
    if (!parts.valid || !requester.setURL(verb, url))
        return -1;
    for (const auto &[name, value] : requestHeaders) {
        // A single refused header fails the whole request before anything is sent.
        if (!requester.addRequestHeader(name, value))
            return -1;
    }
    requester.setRequestBody(requestBody);
    requester.setMaxBodySize(maxBodySize);

    TCPClientConnection::Config config;
    config.peerName = parts.host;
    config.port = parts.port;
    config.useTls = parts.secure;
    config.timeout = timeout;
    config.connectTimeout = 0;
    config.chunkSize = 65535;
    config.deadline = deadline;
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    // The buffer allows the largest body plus a full header block. The sum is clamped to the
    // qint64 maximum, so a body cap near that maximum cannot overflow.
    config.maxBuffered = maxBodySize > most - HTTPRequesterBase::MaxHeaderBlock
                             ? most
                             : maxBodySize + HTTPRequesterBase::MaxHeaderBlock;
    TCPClientConnection connection(config);
    requester.setResponder(connection);
    if (!requester.processRequest())
        return -1;
    // A body that ends with the connection is whole only if the peer closed it.
    if (requester.bodyEndsAtClose() && !connection.closedByPeer())
        return -1;
    // The response is copied only on success. Otherwise it stays as request() cleared it.
    responseHeaders = requester.responseHeaders();
    responseBody = requester.responseBody();
    return requester.statusCode();
}

HTTPClient::HTTPClient()
    : d(std::make_unique<I>())
{
}

HTTPClient::~HTTPClient() = default;

int HTTPClient::request(HTTP::Verb verb, const QString &url)
{
    d->responseHeaders.clear();
    d->responseBody.clear();
    const int result = d->exchange(verb, url);
    d->statusText = HTTP::statusText(result);
    return result;
}

void HTTPClient::setRequestHeader(const QString &name, const QString &value)
{
    d->requestHeaders[name] = value;
}

void HTTPClient::setRequestBody(const QByteArray &body)
{
    d->requestBody = body;
}

void HTTPClient::setTimeout(int ms)
{
    // A zero or negative value restores the default instead of being passed on to the connection.
    d->timeout = ms > 0 ? ms : TCPClientConnection::DefaultTimeout;
}

void HTTPClient::setDeadline(int ms)
{
    d->deadline = ms > 0 ? ms : TCPClientConnection::DefaultDeadline;
}

void HTTPClient::setMaxBodySize(qint64 bytes)
{
    d->maxBodySize = bytes > 0 ? bytes : HTTPRequesterBase::DefaultMaxBodySize;
}

QByteArray HTTPClient::responseBody() const
{
    return d->responseBody;
}

const HTTPClient::Headers &HTTPClient::responseHeaders() const
{
    return d->responseHeaders;
}

QString HTTPClient::statusText() const
{
    return d->statusText;
}

} // namespace TQ
