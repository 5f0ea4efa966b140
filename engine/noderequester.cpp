/*
 * Implements the node's side of a request and response exchange for the enrol and poll commands.
 * Each call clears the previous buffers and encodes the command into request. exchange then runs:
 * during beginRequest the responder pulls the request through readRequest, and its answer is
 * copied into response before completeRequest. The response is then decoded, and every failure,
 * from no answer to a rejected enrolment, is thrown as HN::Exception with the method's name as
 * context. The two buffers are shared by both calls and cleared at the start of each.
 */
#include "engine/noderequester.h"

#include "engine/tq/requester.h"
#include "engine/tq/responder.h"
#include "framework/core/hndatastream.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"

#include <QByteArray>

#include <utility>

namespace {

constexpr int Sys = HN::Logger::SysDomain;
constexpr HN::Logger::Level Info = HN::Logger::Level::Info;

} // namespace

class NodeRequester::I : public TQ::Requester
{
public:
    explicit I(TQ::Responder &responder)
        : responder(responder)
    {
    }

    TQ::BlockRef readRequest() override;

    ZR::EnrollmentResponseInfo enroll(const ZR::EnrollmentInfo &info);
    ZR::PollResponseInfo poll(const ZR::PollInfo &info);

private:
    void reset();
    // One exchange over the request already encoded; false when the responder
    // could not serve it. completeRequest has been called either way.
    bool exchange();

    bool handedOut = false;
    TQ::Responder &responder;
    QByteArray request;
    QByteArray response;
};

TQ::BlockRef NodeRequester::I::readRequest()
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("NodeRequester::I::readRequest()"); });
    // A second call before reset returns an empty block, so the request bytes are handed out only
    // once per exchange.
    if (handedOut)
        return {};
    handedOut = true;
    return {request.constData(), request.size()};
}

void NodeRequester::I::reset()
{
    // The hand-out flag and both buffers are cleared, so a new command never reuses an earlier
    // request and an earlier answer cannot be mistaken for the new one.
    handedOut = false;
    request.clear();
    response.clear();
}

bool NodeRequester::I::exchange()
{
    if (!responder.beginRequest(*this)) {
        // completeRequest is called on this path too, so the responder's buffers are cleared even
        // when it could not serve the request.
        responder.completeRequest();
        return false;
    }
    // The block points into the responder's own buffer, which completeRequest clears, so it must
    // be copied before that call. A null or empty block leaves response empty, and callers treat
    // that as no answer.
    const TQ::BlockRef block = responder.readResponse();
    if (block.data && block.size > 0)
        response = QByteArray(block.data, qsizetype(block.size));
    responder.completeRequest();
    return true;
}

ZR::EnrollmentResponseInfo NodeRequester::I::enroll(const ZR::EnrollmentInfo &info)
{
    const QString context = QStringLiteral("NodeRequester::I::enroll()");
    HN::Logger::send(Sys, Info, [&] {
        return QStringLiteral("NodeRequester::I::enroll() id: %1, io: %2, cpu: %3")
            .arg(info.nodeId, QString::number(info.io), QString::number(info.cpu));
    });
    reset();
    {
        // The braces end the writing stream before the request bytes are handed to the responder.
        HNDataStream out(&request, QIODevice::WriteOnly);
        ZR::CmdEnroll(info).write(out);
    }
    if (!exchange() || response.isEmpty())
        throw HN::Exception(context, QStringLiteral("Enrollment Error: No response from server"));

    HNDataStream in(response);
    ZR::RspEnroll rsp;
    if (!rsp.read(in))
        throw HN::Exception(context, QStringLiteral("Enrollment Error: Unable to read response from server"));
    // An answer that parses but says accepted is false is also turned into an exception, so any
    // value this method returns has accepted set to true.
    if (!rsp.info.accepted)
        throw HN::Exception(context, QStringLiteral("Enrollment Error: node rejected by server"));
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("NodeRequester::I::enroll() Successfully enrolled"); });
    return rsp.info;
}

ZR::PollResponseInfo NodeRequester::I::poll(const ZR::PollInfo &info)
{
    const QString context = QStringLiteral("NodeRequester::I::poll()");
    HN::Logger::send(Sys, Info, [&] { return QStringLiteral("NodeRequester::I::poll() state: %1").arg(info.state); });
    reset();
    {
        HNDataStream out(&request, QIODevice::WriteOnly);
        ZR::CmdPoll(info).write(out);
    }
    if (!exchange() || response.isEmpty())
        throw HN::Exception(context, QStringLiteral("Poll Error: No response from server"));

    HNDataStream in(response);
    ZR::RspPoll rsp;
    if (!rsp.read(in))
        throw HN::Exception(context, QStringLiteral("Poll Error: Unable to read poll response from server"));
    // Only a finished poll logs the element it reports, and only a non-zero mash in the answer
    // logs an element handed out. Both hashes are shortened to 16 hex digits.
    if (info.state == ZR::PollInfo::Finished)
        HN::Logger::send(Sys, Info, [&] {
            return QStringLiteral("NodeRequester::I::poll() >> model: %1, task: %2")
                .arg(info.mash.toHex().left(16), info.tash.toHex().left(16));
        });
    if (rsp.info.mash != HN::Hash())
        HN::Logger::send(Sys, Info, [&] {
            return QStringLiteral("NodeRequester::I::poll() << model: %1, task: %2")
                .arg(rsp.info.mash.toHex().left(16), rsp.info.tash.toHex().left(16));
        });
    // The caller gets the whole response, including unknownNode, which this method itself does not
    // act on.
    return rsp.info;
}

NodeRequester::NodeRequester(TQ::Responder &responder)
    : d(std::make_unique<I>(responder))
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("NodeRequester::I::I()"); });
}

NodeRequester::~NodeRequester() = default;

ZR::EnrollmentResponseInfo NodeRequester::enroll(const ZR::EnrollmentInfo &info)
{
    return d->enroll(info);
}

ZR::PollResponseInfo NodeRequester::poll(const ZR::PollInfo &info)
{
    return d->poll(info);
}
