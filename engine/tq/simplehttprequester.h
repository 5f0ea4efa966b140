#pragma once

#include "engine/tq/httprequesterbase.h"

#include <QByteArray>

#include <memory>

namespace TQ {

// An HTTP requester whose request and response bodies are held in memory.
class SimpleHTTPRequester : public HTTPRequesterBase
{
public:
    SimpleHTTPRequester();
    ~SimpleHTTPRequester() override;

    qint64 requestBodySize() override;
    TQ::BlockRef readRequestBody() override;
    bool addResponseData(const TQ::BlockRef &block) override;

    void setRequestBody(const QByteArray &body);
    QByteArray responseBody() const;

private:
    class I;
    std::unique_ptr<I> d;
};

} // namespace TQ
