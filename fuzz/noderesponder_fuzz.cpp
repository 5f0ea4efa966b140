// Feeds arbitrary bytes to a node responder as one request. The responder must
// answer or refuse without throwing, hand its response out once, answer only
// in whole enrol (9-byte) or poll (81-byte) responses, and stay usable.
#include "engine/nodemanager.h"
#include "engine/nodeprotocol.h"
#include "engine/noderesponder.h"
#include "engine/tasksource.h"
#include "engine/tq/requester.h"
#include "framework/core/hnexception.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

// Longer requests only repeat what short ones reach.
constexpr size_t MaxInput = 16384;

// Hands out one element and refuses reports with a negative row count, so
// that failures inside a command are reached as well.
class Tasks : public ZR::TaskSource
{
public:
    Task task(const QString &) override
    {
        return {ZR::Mash(HN::Hash::fromString(QStringLiteral("m"))), ZR::Tash(HN::Hash::fromString(QStringLiteral("t")))};
    }
    void poll(const PollInfo &info) override
    {
        if (info.resultSize < 0)
            throw HN::Exception(QStringLiteral("Tasks::poll()"), QStringLiteral("Error: refused"));
    }
};

class Requester : public TQ::Requester
{
public:
    explicit Requester(const QByteArray &bytes) : bytes(bytes) {}
    TQ::BlockRef readRequest() override
    {
        if (given)
            return {};
        given = true;
        return {bytes.constData(), bytes.size()};
    }

private:
    QByteArray bytes;
    bool given = false;
};

bool hasMagicOnGrid(const QByteArray &bytes)
{
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4) {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + i);
        if ((quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]) == ZR::CmdBase::Magic)
            return true;
    }
    return false;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > MaxInput)
        return 0;
    const QByteArray request(reinterpret_cast<const char *>(data), qsizetype(size));

    ZR::NodeManager nodes;
    Tasks tasks;
    NodeResponder responder(nodes, tasks);

    // The same request twice: the second round finds the nodes the first enrolled.
    for (int round = 0; round < 2; ++round) {
        Requester requester(request);
        const bool ok = responder.beginRequest(requester);
        if (ok) {
            const TQ::BlockRef block = responder.readResponse();
            check(block.size >= 0 && (block.size == 0 || block.data));
            check(responder.readResponse().size == 0);
            if (!hasMagicOnGrid(request))
                check(block.size == 0);
            // Every answer is 9 or 81 bytes and starts with the magic number
            // and type 2, so the length is 9a + 81b.
            bool sized = false;
            for (qint64 polls = 0; polls * ZR::RspPoll::Size <= block.size && !sized; ++polls)
                sized = (block.size - polls * ZR::RspPoll::Size) % ZR::RspEnroll::Size == 0;
            check(sized);
            if (block.size > 0)
                check(QByteArray(block.data, 8) == QByteArray::fromHex("0a93251700000002"));
        }
        responder.completeRequest();
        check(responder.readResponse().size == 0);
    }
    return 0;
}
