#pragma once

#include "engine/tq/http.h"
#include "engine/tq/requester.h"

#include <QHash> // std::hash<QString>
#include <QString>

#include <memory>
#include <unordered_map>

namespace TQ {

class Responder;

// Speaks HTTP/1.1 over any responder: hands out the request head and then the
// body, and parses what the responder hands back. Subclasses supply the
// request body and take the response body. One object serves one request.
class HTTPRequesterBase : public Requester
{
public:
    using Headers = std::unordered_map<QString, QString>;

    // A header block beyond this is refused rather than buffered.
    static constexpr qint64 MaxHeaderBlock = 64 * 1024;
    // 64 MiB: far above any message the engine exchanges, and what a
    // workbench process can hold beside its loss files.
    static constexpr qint64 DefaultMaxBodySize = qint64(64) << 20;

    HTTPRequesterBase();
    ~HTTPRequesterBase() override;
    HTTPRequesterBase(const HTTPRequesterBase &) = delete;
    HTTPRequesterBase &operator=(const HTTPRequesterBase &) = delete;

    TQ::BlockRef readRequest() override;
    virtual qint64 requestBodySize() = 0;
    virtual TQ::BlockRef readRequestBody() = 0;
    virtual bool addResponseData(const TQ::BlockRef &block) = 0;

    // False, changing nothing, for a text that is not a valid http or https URL.
    bool setURL(HTTP::Verb verb, const QString &url);
    // False for a name that is not a token, a value holding CR, LF or NUL, and
    // the fields that the requester writes itself (Host, Content-Length,
    // Transfer-Encoding, Connection).
    bool addRequestHeader(const QString &name, const QString &value);
    void setResponder(Responder &responder);
    // A larger response body fails the request; 0 or less means the default.
    void setMaxBodySize(qint64 bytes);

    // True when the whole response has been read; never throws.
    bool processRequest();

    int statusCode() const;
    const Headers &responseHeaders() const;
    // The last response had neither a length nor chunking: its body ended
    // with the connection, and only the transport knows whether it closed.
    bool bodyEndsAtClose() const;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace TQ
