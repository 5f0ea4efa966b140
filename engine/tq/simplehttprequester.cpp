/*
 * Holds the request body and gathers the response body in memory for the HTTP base: the request
 * body goes out as one block, then the empty block until setRequestBody resets the flag.
 */
#include "engine/tq/simplehttprequester.h"

namespace TQ {

class SimpleHTTPRequester::I
{
public:
    bool bodySent = false;
    QByteArray requestBody;
    QByteArray responseBody;
};

SimpleHTTPRequester::SimpleHTTPRequester()
    : d(std::make_unique<I>())
{
}

SimpleHTTPRequester::~SimpleHTTPRequester() = default;

qint64 SimpleHTTPRequester::requestBodySize()
{
    return d->requestBody.size();
}

TQ::BlockRef SimpleHTTPRequester::readRequestBody()
{
    if (d->bodySent)
        return {};
    d->bodySent = true;
    return {d->requestBody.constData(), d->requestBody.size()};
}

bool SimpleHTTPRequester::addResponseData(const TQ::BlockRef &block)
{
    // Accepts every block, so the response body only grows; nothing here ever clears it.
    d->responseBody.append(block.data, block.size);
    return true;
}

void SimpleHTTPRequester::setRequestBody(const QByteArray &body)
{
    d->requestBody = body;
    d->bodySent = false;
}

QByteArray SimpleHTTPRequester::responseBody() const
{
    return d->responseBody;
}

} // namespace TQ
