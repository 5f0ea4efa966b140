/*
 * Exercises NodeResponder, which reads node commands from a request, updates NodeManager, consults
 * a TaskSource and writes one answer per command. FakeTasks plays the TaskSource: it records each
 * reported poll and each node asking for work, and it hands out a preset element or throws on
 * demand. BytesRequester gives the responder a request as a single block. exchange calls
 * beginRequest, readResponse and completeRequest in the order a client does, so tests see only the
 * answer bytes. The tests cover enrolment, framing, unknown nodes, the thread hint, how finished,
 * running and idle polls are routed, exceptions, and factory-made responders.
 */
#include "engine/noderesponder.h"

#include "engine/inprocnoderesponderfactory.h"
#include "engine/nodemanager.h"
#include "engine/noderequester.h"
#include "engine/tasksource.h"
#include "engine/tq/requester.h"
#include "framework/core/hndatastream.h"
#include "framework/core/hnexception.h"
#include "tests/engine/nodeprotocolbytes.h"

#include <QTest>

#include <stdexcept>
#include <vector>

using ZR::NodeManager;

namespace {

const ZR::Mash modelA(HN::Hash::fromString(QStringLiteral("model A")));
const ZR::Tash taskA(HN::Hash::fromString(QStringLiteral("task A")));
const ZR::Mash modelB(HN::Hash::fromString(QStringLiteral("model B")));
const ZR::Tash taskB(HN::Hash::fromString(QStringLiteral("task B")));

// Stands in for the task manager: records reports and requests, hands out
// one scripted element.
class FakeTasks : public ZR::TaskSource
{
public:
    // Chooses what poll throws after recording the report: an HN::Exception, a std::exception or a
    // plain int.
    enum Failure { None, HNException, StdException, Other };

    // Records the asking node and returns next, which stays the same until a test changes it.
    Task task(const QString &nodeId) override
    {
        asked << nodeId;
        return next;
    }

    // The report is stored before any throw, so a failing poll still shows up in reports.
    void poll(const PollInfo &info) override
    {
        reports.push_back(info);
        if (failure == HNException)
            throw HN::Exception(QStringLiteral("FakeTasks::poll()"), QStringLiteral("Error: job database gone"));
        if (failure == StdException)
            throw std::runtime_error("out of memory");
        if (failure == Other)
            throw 7;
    }

    Task next;
    Failure failure = None;
    QStringList asked;
    std::vector<PollInfo> reports;
};

class BytesRequester : public TQ::Requester
{
public:
    explicit BytesRequester(const QByteArray &bytes) : bytes(bytes) {}
    // Gives the whole request as the first block and an empty block after it, which ends the
    // request.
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

struct Answer
{
    bool ok = false;
    QByteArray bytes;
};

// One whole exchange as a client performs it.
Answer exchange(TQ::Responder &responder, const QByteArray &request)
{
    BytesRequester requester(request);
    Answer answer;
    // ok is what beginRequest returns; readResponse is only called when it is true, and
    // completeRequest runs either way, so the responder is ready for the next exchange.
    answer.ok = responder.beginRequest(requester);
    if (answer.ok) {
        const TQ::BlockRef block = responder.readResponse();
        answer.bytes = QByteArray(block.data, qsizetype(block.size));
        // The response is handed out once.
        if (responder.readResponse().size != 0)
            answer.bytes = "handed out twice";
    }
    responder.completeRequest();
    return answer;
}

template <typename Message>
QByteArray encode(const Message &message)
{
    QByteArray bytes;
    HNDataStream out(&bytes, QIODevice::WriteOnly);
    message.write(out);
    return bytes;
}

// The defaults io 100 and cpu 200 keep enrol commands short where the values do not matter.
QByteArray enrolCommand(const QString &id, int io = 100, int cpu = 200)
{
    return encode(ZR::CmdEnroll(ZR::EnrollmentInfo{id, io, cpu}));
}

// Builds a report with errorCount 4 and elementCount 6. State 0 leaves both times null, any other
// state sets the start, and state 2 sets the finish only when there is no error.
ZR::PollInfo report(const QString &id, int state, const ZR::Mash &mash = {}, const ZR::Tash &tash = {},
                    const QString &error = {}, qint64 resultSize = 0)
{
    ZR::PollInfo info;
    info.nodeId = id;
    info.errorCount = 4;
    info.elementCount = 6;
    info.state = state;
    info.mash = mash;
    info.tash = tash;
    if (state != 0)
        info.start = QDateTime(QDate(2024, 3, 1), QTime(9, 30));
    if (state == 2 && error.isEmpty())
        info.finish = QDateTime(QDate(2024, 3, 1), QTime(9, 31));
    info.error = error;
    info.resultSize = resultSize;
    return info;
}

QByteArray pollCommand(const ZR::PollInfo &info)
{
    return encode(ZR::CmdPoll(info));
}

// Warns but still returns the fields when the bytes do not read as a response, so the test's own
// checks then fail on them.
ZR::PollResponseInfo readPollResponse(const QByteArray &bytes)
{
    HNDataStream in(bytes);
    ZR::RspPoll rsp;
    if (!rsp.read(in))
        qWarning("not a poll response");
    return rsp.info;
}

// A node put straight into NodeManager as just heard from, with lastPoll now in UTC; working says
// whether it holds an element.
NodeManager::Info registered(const QString &id, bool working)
{
    NodeManager::Info info;
    info.id = id;
    info.lastPoll = QDateTime::currentDateTimeUtc();
    info.working = working;
    return info;
}

} // namespace

class TestNodeResponder : public QObject
{
    Q_OBJECT

private slots:
    void enrol()
    {
        NodeManager nodes;
        FakeTasks tasks;
        NodeResponder responder(nodes, tasks);

        // lastPoll must be stamped in UTC between before and the check, so the enrol time comes
        // from the responder's own clock.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const Answer answer = exchange(responder, enrolCommand(QStringLiteral("inproc:0001"), 1234, 5678));
        QVERIFY(answer.ok);
        QCOMPARE(answer.bytes.toHex(), (Wire::header(2) + Wire::byte(1)).toHex());

        const NodeManager::Info info = nodes.info(QStringLiteral("inproc:0001"));
        QCOMPARE(info.id, QStringLiteral("inproc:0001"));
        QCOMPARE(info.io, 1234);
        QCOMPARE(info.cpu, 5678);
        QCOMPARE(info.lastPoll.timeSpec(), Qt::UTC);
        QVERIFY(info.lastPoll >= before && info.lastPoll <= QDateTime::currentDateTimeUtc());
        // Enrolment alone never contacts the task source.
        QVERIFY(tasks.asked.isEmpty());
        QVERIFY(tasks.reports.empty());
    }

    void enrolAgainStartsAfresh()
    {
        NodeManager nodes;
        FakeTasks tasks;
        // With next set, the error poll hands the node a new element, which is why it is working
        // before the second enrol.
        tasks.next = {modelB, taskB};
        NodeResponder responder(nodes, tasks);
        const QString id = QStringLiteral("n");
        QVERIFY(exchange(responder, enrolCommand(id)).ok);
        QVERIFY(exchange(responder, pollCommand(report(id, 1, modelA, taskA))).ok);
        QVERIFY(exchange(responder, pollCommand(report(id, 2, modelA, taskA, QStringLiteral("Error: x")))).ok);
        NodeManager::Info info = nodes.info(id);
        QVERIFY(info.working);
        QCOMPARE(info.lastError, QStringLiteral("Error: x"));
        QCOMPARE(info.errorCount, 4);

        // Enrolling again replaces the record: counts, last error, element and start go back to
        // defaults, and io and cpu take the new values.
        QVERIFY(exchange(responder, enrolCommand(id, 7, 8)).ok);
        info = nodes.info(id);
        QCOMPARE(info.id, id);
        QCOMPARE(info.io, 7);
        QCOMPARE(info.cpu, 8);
        QCOMPARE(info.errorCount, 0);
        QCOMPARE(info.elementCount, 0);
        QVERIFY(info.lastError.isEmpty());
        QVERIFY(!info.working);
        QVERIFY(info.mash == HN::Hash());
        QVERIFY(info.tash == HN::Hash());
        QVERIFY(info.start.isNull());
    }

    // Which commands in a request are found and answered, in order.
    void framing_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("expected");

        const QByteArray enrol = enrolCommand(QStringLiteral("a"));
        const QByteArray enrolled = Wire::header(2) + Wire::byte(1);
        QTest::newRow("enrol") << enrol << enrolled;
        // The 32-bit search finds the magic at byte 4, after the junk.
        QTest::newRow("four bytes of junk first") << Wire::be32(0xDEADBEEF) + enrol << enrolled;
        // Without a magic the request is still accepted, but the answer is empty.
        QTest::newRow("no magic number") << Wire::be32(1) + Wire::be32(2) + QByteArray("junk") << QByteArray();
        QTest::newRow("empty request") << QByteArray() << QByteArray();
        // A command of an unhandled type is passed over and the search goes on to the next magic;
        // in the type 0 row four stray bytes sit in between.
        QTest::newRow("type 3 skipped, next command answered") << Wire::header(3) + enrol << enrolled;
        QTest::newRow("type 0 skipped") << Wire::header(0) + Wire::be32(7) + enrol << enrolled;
        // The poll from the just-enrolled node "a" gets a zero-hash answer: 65 zero bytes for two
        // hashes and the flag, then poll period 15000 and threads 1.
        QTest::newRow("two commands, two answers")
            << enrol + pollCommand(report(QStringLiteral("a"), 0))
            << enrolled + Wire::header(2) + QByteArray(65, '\0') + Wire::be32(15000) + Wire::be32(1);
        // A trailing magic with no type, or only three of its bytes, adds no answer.
        QTest::newRow("magic at the end without a type") << enrol + Wire::be32(Wire::Magic) << enrolled;
        // Commands are searched for in 32-bit steps from the first byte.
        QTest::newRow("magic off the 32-bit grid") << QByteArray(3, 'x') + enrol << QByteArray();
        QTest::newRow("magic split across the end") << enrol + Wire::be32(Wire::Magic).left(3) << enrolled;
    }

    void framing()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, expected);
        NodeManager nodes;
        FakeTasks tasks;
        NodeResponder responder(nodes, tasks);
        const Answer answer = exchange(responder, request);
        // ok stays true even when nothing in the request was answered.
        QVERIFY(answer.ok);
        QCOMPARE(answer.bytes.toHex(), expected.toHex());
    }

    void unknownNodeEnrolsAgain()
    {
        NodeManager nodes;
        FakeTasks tasks;
        tasks.next = {modelB, taskB};
        // The responder comes from the inproc factory and is driven through NodeRequester, so both
        // ends of the protocol meet here.
        ZR::InprocNodeResponderFactory factory(nodes, tasks);
        const std::unique_ptr<TQ::Responder> responder = factory.create();
        NodeRequester requester(*responder);
        const QString id = QStringLiteral("inproc:0002");

        // A node still holding a finished element from before the engine forgot it.
        const ZR::PollResponseInfo unknown =
            requester.poll(report(id, 2, modelA, taskA, QString(), 12));
        // A poll from a node NodeManager does not know gets unknownNode, no element and the usual
        // period. Neither the task source nor NodeManager sees it, so the finished element and its
        // result size are dropped.
        QVERIFY(unknown.unknownNode);
        QVERIFY(unknown.mash == HN::Hash());
        QVERIFY(unknown.tash == HN::Hash());
        QCOMPARE(unknown.pollPeriod, 15000);
        QVERIFY(tasks.reports.empty());
        QVERIFY(tasks.asked.isEmpty());
        QVERIFY(nodes.info(id).id.isEmpty());

        // After enrolling, the same finished poll is reported once, with its result size, and the
        // node is given the next element.
        QVERIFY(requester.enroll(ZR::EnrollmentInfo{id, 1, 2}).accepted);
        const ZR::PollResponseInfo known = requester.poll(report(id, 2, modelA, taskA, QString(), 12));
        QVERIFY(!known.unknownNode);
        QVERIFY(known.mash == modelB);
        QVERIFY(known.tash == taskB);
        QCOMPARE(int(tasks.reports.size()), 1);
        QCOMPARE(tasks.reports[0].resultSize, qint64(12));
        QCOMPARE(tasks.asked, QStringList{id});
    }

    // Counts of live nodes and working ones, taken before the poll is recorded.
    void threads_data()
    {
        QTest::addColumn<int>("alive");
        QTest::addColumn<int>("working");
        QTest::addColumn<int>("threads");
        // Every row matches alive divided by working in whole numbers, minus one, but at least
        // one, and one when nothing works. For example, (7, 2) gives 7 / 2 = 3, minus 1 = 2, and
        // (4, 3) gives 0, raised to 1.
        QTest::newRow("(4, 1)") << 4 << 1 << 3;
        QTest::newRow("(7, 2)") << 7 << 2 << 2;
        QTest::newRow("(5, 2)") << 5 << 2 << 1;
        QTest::newRow("(4, 3)") << 4 << 3 << 1;
        QTest::newRow("(1, 1)") << 1 << 1 << 1;
        QTest::newRow("(3, 0)") << 3 << 0 << 1;
        QTest::newRow("(0, 0)") << 0 << 0 << 1;
        QTest::newRow("(9, 2)") << 9 << 2 << 3;
    }

    void threads()
    {
        QFETCH(int, alive);
        QFETCH(int, working);
        QFETCH(int, threads);
        NodeManager nodes;
        FakeTasks tasks;
        NodeResponder responder(nodes, tasks);
        // Ids run from inproc:0001 upward, and the first working nodes are marked working.
        for (int i = 0; i < alive; ++i) {
            const QString id = QStringLiteral("inproc:%1").arg(i + 1, 4, 10, QLatin1Char('0'));
            nodes.setInfo(id, registered(id, i < working));
        }
        // A silent node counts for nothing.
        NodeManager::Info silent = registered(QStringLiteral("silent"), true);
        // Sixty seconds without a poll drops silent out of the counts, even though it is working.
        silent.lastPoll = silent.lastPoll.addSecs(-60);
        nodes.setInfo(silent.id, silent);

        // The first node polls: it is itself among the counted.
        const QString poller = alive > 0 ? QStringLiteral("inproc:0001") : QStringLiteral("stranger");
        // With no live nodes the poller is an unenrolled stranger, which still gets a full 81-byte
        // answer with threads 1.
        const Answer answer = exchange(responder, pollCommand(report(poller, 1, modelA, taskA)));
        QVERIFY(answer.ok);
        QCOMPARE(answer.bytes.size(), 81);
        const ZR::PollResponseInfo info = readPollResponse(answer.bytes);
        QCOMPARE(info.threads, threads);
        QCOMPARE(info.pollPeriod, 15000);
    }

    void finishedPollReachesTaskManagerOnce()
    {
        NodeManager nodes;
        FakeTasks tasks;
        tasks.next = {modelB, taskB};
        NodeResponder responder(nodes, tasks);
        const QString id = QStringLiteral("n");
        QVERIFY(exchange(responder, enrolCommand(id)).ok);

        const QDateTime before = QDateTime::currentDateTimeUtc();
        const Answer answer =
            exchange(responder, pollCommand(report(id, 2, modelA, taskA, QStringLiteral("Error: boom"), 0)));
        QVERIFY(answer.ok);
        // The answer hands out modelB and taskB with unknownNode 0. Only n is alive and it is not
        // yet working, so threads is 1.
        QCOMPARE(answer.bytes.toHex(), (Wire::header(2) + Wire::hash(modelB) + Wire::hash(taskB) + Wire::byte(0)
                                        + Wire::be32(15000) + Wire::be32(1))
                                           .toHex());

        // In one exchange the finished poll with its error reaches the task source once, then the
        // node is asked for its next element.
        QCOMPARE(int(tasks.reports.size()), 1);
        QVERIFY(tasks.reports[0].tash == taskA);
        QCOMPARE(tasks.reports[0].nodeId, id);
        QCOMPARE(tasks.reports[0].error, QStringLiteral("Error: boom"));
        QCOMPARE(tasks.reports[0].resultSize, qint64(0));
        QCOMPARE(tasks.asked, QStringList{id});

        // NodeManager takes the counts and the error from the report, and lastPoll is refreshed.
        const NodeManager::Info info = nodes.info(id);
        QVERIFY(info.lastPoll >= before);
        QCOMPARE(info.errorCount, 4);
        QCOMPARE(info.elementCount, 6);
        QCOMPARE(info.lastError, QStringLiteral("Error: boom"));
        // The next element is already the node's; its start comes with the next running poll.
        QVERIFY(info.working);
        QVERIFY(info.mash == modelB);
        QVERIFY(info.tash == taskB);
        QVERIFY(info.start.isNull());

        // Finished without an error, nothing new to do: the last error stays.
        tasks.next = {};
        const ZR::PollResponseInfo idle =
            readPollResponse(exchange(responder, pollCommand(report(id, 2, modelB, taskB, QString(), 99))).bytes);
        // With no new element the answer has no hashes, and the node is left idle with its element
        // cleared. The report still reaches the task source with result size 99.
        QVERIFY(idle.mash == HN::Hash());
        QCOMPARE(int(tasks.reports.size()), 2);
        QCOMPARE(tasks.reports[1].resultSize, qint64(99));
        QVERIFY(tasks.reports[1].error.isEmpty());
        const NodeManager::Info after = nodes.info(id);
        QCOMPARE(after.lastError, QStringLiteral("Error: boom"));
        QVERIFY(!after.working);
        QVERIFY(after.tash == HN::Hash());
    }

    void runningPollIsReportedNotServed()
    {
        NodeManager nodes;
        FakeTasks tasks;
        tasks.next = {modelB, taskB};
        NodeResponder responder(nodes, tasks);
        const QString id = QStringLiteral("n");
        QVERIFY(exchange(responder, enrolCommand(id)).ok);

        // A running poll is reported so the task source sees progress, but no element is asked for
        // and the answer carries no hashes.
        const ZR::PollInfo running = report(id, 1, modelA, taskA);
        const ZR::PollResponseInfo answer = readPollResponse(exchange(responder, pollCommand(running)).bytes);
        QVERIFY(answer.mash == HN::Hash());
        QVERIFY(answer.tash == HN::Hash());
        QCOMPARE(int(tasks.reports.size()), 1);
        QVERIFY(tasks.reports[0].tash == taskA);
        QVERIFY(tasks.asked.isEmpty());

        // NodeManager records the element the node says it runs, with its start time.
        const NodeManager::Info info = nodes.info(id);
        QVERIFY(info.working);
        QVERIFY(info.mash == modelA);
        QVERIFY(info.tash == taskA);
        QCOMPARE(info.start, running.start);
    }

    void idlePollAsksForWork()
    {
        NodeManager nodes;
        FakeTasks tasks;
        NodeResponder responder(nodes, tasks);
        const QString id = QStringLiteral("n");
        QVERIFY(exchange(responder, enrolCommand(id)).ok);

        // An idle poll is not reported; it only asks for work, and an empty element leaves the
        // node not working.
        const ZR::PollResponseInfo nothing = readPollResponse(exchange(responder, pollCommand(report(id, 0))).bytes);
        QVERIFY(nothing.mash == HN::Hash());
        QVERIFY(tasks.reports.empty());
        QCOMPARE(tasks.asked, QStringList{id});
        QVERIFY(!nodes.info(id).working);

        tasks.next = {modelA, taskA};
        const ZR::PollResponseInfo work = readPollResponse(exchange(responder, pollCommand(report(id, 0))).bytes);
        QVERIFY(work.mash == modelA);
        QVERIFY(work.tash == taskA);
        QVERIFY(nodes.info(id).working);
        QVERIFY(nodes.info(id).tash == taskA);
    }

    // Nothing leaves beginRequest; the exchange after a failure works.
    void failuresAreAnsweredFalse_data()
    {
        QTest::addColumn<int>("failure");
        QTest::newRow("HN::Exception") << int(FakeTasks::HNException);
        QTest::newRow("std::exception") << int(FakeTasks::StdException);
        QTest::newRow("anything else") << int(FakeTasks::Other);
    }

    void failuresAreAnsweredFalse()
    {
        QFETCH(int, failure);
        NodeManager nodes;
        FakeTasks tasks;
        NodeResponder responder(nodes, tasks);
        const QString id = QStringLiteral("n");
        QVERIFY(exchange(responder, enrolCommand(id)).ok);

        // The failing poll is a finished one, so it reaches FakeTasks::poll, where the throw
        // happens; each kind only turns beginRequest false.
        tasks.failure = FakeTasks::Failure(failure);
        QVERIFY(!exchange(responder, pollCommand(report(id, 2, modelA, taskA))).ok);

        tasks.failure = FakeTasks::None;
        // The next idle poll is answered in full, 81 bytes, so the failure left the responder
        // usable.
        const Answer again = exchange(responder, pollCommand(report(id, 0)));
        QVERIFY(again.ok);
        QCOMPARE(again.bytes.size(), 81);
    }

    void enrolWithoutIdFails()
    {
        NodeManager nodes;
        FakeTasks tasks;
        NodeResponder responder(nodes, tasks);
        // Both a null and an empty id are refused, and nothing is registered.
        QVERIFY(!exchange(responder, enrolCommand(QString())).ok);
        QVERIFY(!exchange(responder, enrolCommand(QStringLiteral(""))).ok);
        QCOMPARE(nodes.nodeCounts(), std::make_pair(0, 0));

        // The same responder used through NodeRequester turns the refusal into the No response
        // from server error.
        NodeRequester requester(responder);
        try {
            requester.enroll(ZR::EnrollmentInfo{QString(), 1, 1});
            QFAIL("no exception");
        } catch (const HN::Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("Enrollment Error: No response from server"));
        }
    }

    void factoryMakesIndependentResponders()
    {
        NodeManager nodes;
        FakeTasks tasks;
        std::unique_ptr<TQ::Responder> first;
        std::unique_ptr<TQ::Responder> second;
        {
            // The factory is destroyed before the responders are used, so they must not depend on
            // it staying alive.
            ZR::InprocNodeResponderFactory factory(nodes, tasks);
            first = factory.create();
            second = factory.create();
        }
        QVERIFY(first && second && first.get() != second.get());

        // An exchange left open on one does not show on the other.
        BytesRequester open(enrolCommand(QStringLiteral("a")));
        QVERIFY(first->beginRequest(open));
        QCOMPARE(exchange(*second, enrolCommand(QStringLiteral("b"))).bytes.size(), 9);
        QCOMPARE(first->readResponse().size, qint64(9));
        first->completeRequest();
        // Both enrolments reached the one shared NodeManager.
        QCOMPARE(nodes.nodeCounts().first, 2);
    }
};

QTEST_GUILESS_MAIN(TestNodeResponder)
#include "tst_noderesponder.moc"
