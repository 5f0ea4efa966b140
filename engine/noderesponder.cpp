/*
 * Serves the engine's side of the node protocol. beginRequest copies the requester's bytes, scans
 * them for commands and dispatches each enrol or poll to its handler, which appends its response
 * to one output buffer. readResponse then hands that buffer out once, and completeRequest clears
 * it for the next request. Enrolment writes a fresh record into the node registry. A poll updates
 * the record, forwards task reports and, unless the node is running, asks the task source for the
 * next element; it also advises a thread count. Exceptions from the registry or the task source
 * make beginRequest return false.
 */
#include "engine/noderesponder.h"

#include "engine/nodemanager.h"
#include "engine/nodeprotocol.h"
#include "engine/tasksource.h"
#include "engine/tq/requester.h"
#include "framework/core/hndatastream.h"
#include "framework/core/hnlogger.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <utility>

namespace {

constexpr int Sys = HN::Logger::SysDomain;
constexpr HN::Logger::Level Info = HN::Logger::Level::Info;

// Threads advised to a node: the idle share of the live nodes per working one.
int adviseThreads(int alive, int working)
{
    // With no working node, the advice is always one thread.
    if (working == 0)
        return 1;
    // Example: 10 live nodes with 3 working gives 7 / 3 = 2.33, truncated to 2. An idle count of
    // zero or below is raised to 1, and a quotient below 1 becomes 1.
    return std::max(1, int(double(std::max(alive - working, 1)) / working));
}

} // namespace

class NodeResponder::I
{
public:
    I(ZR::NodeManager &nodeManager, ZR::TaskSource &taskManager)
        : nodeManager(nodeManager)
        , taskManager(taskManager)
    {
    }

    bool handedOut = false;
    ZR::NodeManager &nodeManager;
    ZR::TaskSource &taskManager;
    QByteArray request;
    QByteArray response;
};

NodeResponder::NodeResponder(ZR::NodeManager &nodeManager, ZR::TaskSource &taskManager)
    : d(std::make_unique<I>(nodeManager, taskManager))
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("NodeResponder::NodeResponder()"); });
}

NodeResponder::~NodeResponder() = default;

bool NodeResponder::beginRequest(TQ::Requester &requester)
{
    try {
        HN::Logger::send(Sys, Info, [] { return QStringLiteral("NodeResponder::beginRequest()"); });
        // The node requester hands its whole command out in one block.
        const TQ::BlockRef block = requester.readRequest();
        // A null or empty block gives an empty request, so the loop below never runs and an empty
        // response is handed back with true.
        d->request = block.data && block.size > 0 ? QByteArray(block.data, qsizetype(block.size)) : QByteArray();
        d->response.clear();

        HNDataStream in(d->request);
        HNDataStream out(&d->response, QIODevice::WriteOnly);
        // The stream is scanned four bytes at a time until a magic number appears, so stray bytes
        // are skipped. Several commands in one request each write their response, in order, into
        // the same output.
        while (!in.atEnd()) {
            quint32 magic = 0;
            in >> magic;
            if (magic != ZR::CmdBase::Magic)
                continue;
            qint32 type = 0;
            in >> type;
            // A damaged command must not spoil the reading of the next one.
            in.resetStatus();
            // A command of any other type gets no response. The scan resumes right after its type
            // and looks through its fields for the next magic number.
            if (type == ZR::CmdBase::Enroll)
                handleEnroll(in, out);
            else if (type == ZR::CmdBase::Poll)
                handlePoll(in, out);
        }
        return true;
    } catch (...) {
        // The registry and the task hand-out report failures by exceptions,
        // which have logged themselves; the node hears "no response".
        return false;
    }
}

void NodeResponder::completeRequest()
{
    // Clearing handedOut lets readResponse hand out the next response, and clearing both buffers
    // keeps nothing from this exchange.
    d->handedOut = false;
    d->request.clear();
    d->response.clear();
}

TQ::BlockRef NodeResponder::readResponse()
{
    // The response goes out once per exchange, and a second call returns an empty block. The block
    // points into the response buffer and stays valid only until completeRequest.
    if (d->handedOut)
        return {};
    d->handedOut = true;
    return {d->response.constData(), d->response.size()};
}

void NodeResponder::handleEnroll(HNDataStream &in, HNDataStream &out)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("NodeResponder::handleEnroll()"); });
    ZR::CmdEnroll cmd;
    cmd.readFields(in);
    const ZR::EnrollmentInfo &enrol = cmd.info;

    // A node that enrols again starts afresh.
    ZR::NodeManager::Info info;
    // Only id, io and cpu come from the command. The counts, last error, working flag, hashes and
    // start take their defaults, so the registry no longer shows an element for a node that
    // re-enrols.
    info.id = enrol.nodeId;
    info.io = enrol.io;
    info.cpu = enrol.cpu;
    // Stamping lastPoll here lets nodeCounts count the node as alive before its first poll.
    info.lastPoll = QDateTime::currentDateTimeUtc();
    // setInfo throws for an empty node id; beginRequest catches that, and the node gets no
    // response.
    d->nodeManager.setInfo(enrol.nodeId, info);

    // Every enrolment that gets this far is accepted; this handler never writes a rejection.
    ZR::EnrollmentResponseInfo accepted;
    accepted.accepted = true;
    ZR::RspEnroll(accepted).write(out);
    HN::Logger::send(Sys, Info, [&] {
        return QStringLiteral("NodeResponder::handleEnroll() node: %1, enrolled: %2, io: %3, cpu: %4")
            .arg(enrol.nodeId, QStringLiteral("true"), QString::number(enrol.io), QString::number(enrol.cpu));
    });
}

void NodeResponder::handlePoll(HNDataStream &in, HNDataStream &out)
{
    HN::Logger::send(Sys, Info, [] { return QStringLiteral("NodeResponder::handlePoll()"); });
    QElapsedTimer timer;
    timer.start();

    ZR::CmdPoll cmd;
    cmd.readFields(in);
    const ZR::PollInfo &poll = cmd.info;

    ZR::PollResponseInfo answer;
    answer.pollPeriod = d->nodeManager.pollPeriod();
    // Counted before this poll is recorded.
    const std::pair<int, int> counts = d->nodeManager.nodeCounts();
    // The counts still reflect this node's previous record, so a node that was working counts
    // among the working ones while its own poll is answered.
    answer.threads = adviseThreads(counts.first, counts.second);

    // An unregistered id yields a default record with an empty id, which is what the test below
    // checks.
    ZR::NodeManager::Info info = d->nodeManager.info(poll.nodeId);
    HN::Logger::send(Sys, Info, [&] {
        return QStringLiteral("NodeResponder::handlePoll() node: %1, state: %2, threads: %3")
            .arg(poll.nodeId, QString::number(poll.state), QString::number(answer.threads));
    });

    // An unknown node still gets the poll period and the thread advice, but no element, and no
    // record is written for it.
    if (info.id.isEmpty()) {
        // Not registered: the node enrols again before anything it says counts.
        answer.unknownNode = true;
    } else {
        info.lastPoll = QDateTime::currentDateTimeUtc();
        // The node's own counts replace the stored ones rather than being added to them.
        info.errorCount = poll.errorCount;
        info.elementCount = poll.elementCount;

        // Also while the element still runs, so that the task's last poll
        // stays fresh and the task is not taken back from a live node.
        if (poll.tash != HN::Hash()) {
            ZR::TaskSource::PollInfo report;
            report.tash = poll.tash;
            report.nodeId = poll.nodeId;
            report.error = poll.error;
            report.resultSize = poll.resultSize;
            d->taskManager.poll(report);
        }

        // A running node's record takes its element and start time from the node's report.
        if (poll.state == ZR::PollInfo::Running) {
            info.working = true;
            info.mash = poll.mash;
            info.tash = poll.tash;
            info.start = poll.start;
        } else if (poll.state == ZR::PollInfo::Finished) {
            info.working = false;
            info.mash = ZR::Mash();
            info.tash = ZR::Tash();
            info.start = QDateTime();
            // A finished poll with an empty error keeps the earlier lastError. An idle poll
            // changes neither the working flag nor the element fields before the hand-out below.
            if (!poll.error.isEmpty())
                info.lastError = poll.error;
            HN::Logger::send(Sys, Info, [&] {
                return QStringLiteral("NodeResponder::handlePoll() << node: %1, model: %2, task: %3")
                    .arg(poll.nodeId, poll.mash.toHex().left(16), poll.tash.toHex().left(16));
            });
        }

        // A running node never gets a second element.
        if (poll.state != ZR::PollInfo::Running) {
            const ZR::TaskSource::Task task = d->taskManager.task(poll.nodeId);
            // A zero mash means the task source had nothing to hand out; the answer then keeps
            // zero hashes, and the record keeps the values set above.
            if (task.mash != HN::Hash()) {
                answer.mash = task.mash;
                answer.tash = task.tash;
                info.working = true;
                info.mash = task.mash;
                info.tash = task.tash;
                HN::Logger::send(Sys, Info, [&] {
                    return QStringLiteral("NodeResponder::handlePoll() >> node: %1, model: %2, task: %3")
                        .arg(poll.nodeId, task.mash.toHex().left(16), task.tash.toHex().left(16));
                });
            }
        }
        // The record is written back once, after all of this poll's changes.
        d->nodeManager.setInfo(poll.nodeId, info);
    }

    ZR::RspPoll(answer).write(out);
    HN::Logger::send(Sys, Info, [&] { return QStringLiteral("NodeResponder::handlePoll() time: %1ms").arg(timer.elapsed()); });
}
