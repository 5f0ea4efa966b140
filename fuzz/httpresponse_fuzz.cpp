// Feeds arbitrary bytes to the HTTP requester as a response, cut into blocks.
// The first byte picks the verb and a small body cap, the second how the
// bytes are cut. The parser must never throw, read past the end, complete
// the exchange other than once, or hand out more body than it may.
#include "engine/tq/responder.h"
#include "engine/tq/simplehttprequester.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr size_t MaxInput = 1 << 16;
constexpr qint64 SmallBodyCap = 16;

class Responder : public TQ::Responder
{
public:
    Responder(const QByteArray &bytes, unsigned cut)
        : bytes(bytes)
        , cut(cut)
    {
    }
    bool beginRequest(TQ::Requester &requester) override
    {
        ++begun;
        for (TQ::BlockRef block = requester.readRequest(); block.size > 0; block = requester.readRequest())
            ;
        return true;
    }
    void completeRequest() override { ++completed; }
    TQ::BlockRef readResponse() override
    {
        if (at >= bytes.size()) {
            ++readsAfterEnd;
            return {};
        }
        // 0 hands out everything at once; otherwise blocks of 1 to cut bytes.
        qsizetype size = bytes.size() - at;
        if (cut > 0) {
            state = state * 1103515245u + 12345u;
            size = std::min<qsizetype>(size, 1 + qsizetype((state >> 16) % cut));
        }
        const TQ::BlockRef block{bytes.constData() + at, size};
        at += size;
        return block;
    }

    int begun = 0;
    int completed = 0;
    int readsAfterEnd = 0;

private:
    QByteArray bytes;
    unsigned cut;
    unsigned state = 1;
    qsizetype at = 0;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > MaxInput)
        return 0;
    const bool head = data[0] & 1;
    const bool smallCap = data[0] & 2;
    const QByteArray response(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    Responder responder(response, data[1]);
    TQ::SimpleHTTPRequester requester;
    check(requester.setURL(head ? TQ::HTTP::HEAD : TQ::HTTP::GET, QStringLiteral("http://h/")));
    if (smallCap)
        requester.setMaxBodySize(SmallBodyCap);
    requester.setResponder(responder);
    const bool ok = requester.processRequest();

    check(responder.begun == 1 && responder.completed == 1);
    check(responder.readsAfterEnd <= 1);
    const QByteArray body = requester.responseBody();
    check(body.size() <= response.size());
    if (smallCap)
        check(body.size() <= SmallBodyCap);
    if (ok) {
        // Interim answers are read past: a whole response is a final one.
        check(requester.statusCode() >= 200 && requester.statusCode() <= 999);
        if (head)
            check(body.isEmpty());
    }
    check(!requester.processRequest());
    return 0;
}
