/*
 * Drives NodeRequester against a scripted responder to pin down what it sends and how it turns
 * answers into results or HN::Exception errors. ScriptedResponder returns a fixed accept flag and
 * answer. It records the first request block's bytes, the size of the block after it and how often
 * each of its three calls ran. The tests check the exact command bytes and that a response of any
 * type with the right magic is read. They also check each failure's message and context, and that
 * every case completes exactly one exchange.
 */
#include "engine/noderequester.h"

#include "engine/tq/requester.h"
#include "engine/tq/responder.h"
#include "framework/core/hnexception.h"
#include "tests/engine/nodeprotocolbytes.h"

#include <QTest>

namespace {

const ZR::Mash modelHash(HN::Hash::fromString(QStringLiteral("model")));
const ZR::Tash taskHash(HN::Hash::fromString(QStringLiteral("task")));

// Answers with a fixed outcome and records how the requester drove it.
class ScriptedResponder : public TQ::Responder
{
public:
    // Reads the request twice: the first block is the whole command, and the second's size shows
    // whether the requester ends its request after one block; received is overwritten on each
    // exchange.
    bool beginRequest(TQ::Requester &requester) override
    {
        ++begins;
        const TQ::BlockRef block = requester.readRequest();
        received = QByteArray(block.data, qsizetype(block.size));
        secondBlockSize = requester.readRequest().size;
        return accept;
    }
    void completeRequest() override { ++completes; }
    // Hands out the same answer on every call, so reads counts how often the requester asked.
    TQ::BlockRef readResponse() override
    {
        ++reads;
        return {answer.constData(), answer.size()};
    }

    bool accept = true;
    QByteArray answer;
    QByteArray received;
    // Starts at -1, so a requester that never gives a second block cannot pass as giving an empty
    // one.
    qint64 secondBlockSize = -1;
    int begins = 0;
    int completes = 0;
    int reads = 0;
};

} // namespace

class TestNodeRequester : public QObject
{
    Q_OBJECT

private slots:
    void enrol()
    {
        ScriptedResponder responder;
        responder.answer = Wire::header(2) + Wire::byte(1);
        NodeRequester requester(responder);

        QVERIFY(requester.enroll(ZR::EnrollmentInfo{QStringLiteral("inproc:0001"), 10, 20}).accepted);
        // Each exchange carries its own command only.
        QVERIFY(requester.enroll(ZR::EnrollmentInfo{QStringLiteral("b"), 1, 2}).accepted);
        QCOMPARE(responder.received.toHex(),
                 (Wire::header(1) + Wire::text(QStringLiteral("b")) + Wire::be32(1) + Wire::be32(2)).toHex());
        QCOMPARE(responder.secondBlockSize, qint64(0));
        // Each enroll is one begin, one read and one complete.
        QCOMPARE(responder.begins, 2);
        QCOMPARE(responder.reads, 2);
        QCOMPARE(responder.completes, 2);
    }

    void poll()
    {
        ScriptedResponder responder;
        // A type other than 2 is read as the expected response all the same.
        responder.answer = Wire::header(7) + Wire::hash(modelHash) + Wire::hash(taskHash) + Wire::byte(1)
                           + Wire::be32(15000) + Wire::be32(4);
        NodeRequester requester(responder);

        ZR::PollInfo idle;
        idle.nodeId = QStringLiteral("n");
        const ZR::PollResponseInfo answer = requester.poll(idle);
        QVERIFY(answer.mash == modelHash);
        QVERIFY(answer.tash == taskHash);
        // The flag byte 1 in the answer sets unknownNode; poll returns it rather than failing.
        QVERIFY(answer.unknownNode);
        QCOMPARE(answer.pollPeriod, 15000);
        QCOMPARE(answer.threads, 4);

        // A default PollInfo with only an id goes out with zero counts, 64 zero bytes for the
        // hashes, two null date-times and a null error.
        QCOMPARE(responder.received.toHex(),
                 (Wire::header(2) + Wire::text(QStringLiteral("n")) + Wire::be32(0) + Wire::be32(0) + Wire::be32(0)
                  + QByteArray(64, '\0') + Wire::nullDateTime() + Wire::nullDateTime() + Wire::text(QString())
                  + Wire::be64(0))
                     .toHex());
        QCOMPARE(responder.secondBlockSize, qint64(0));
        QCOMPARE(responder.completes, 1);
    }

    void failures_data()
    {
        QTest::addColumn<bool>("poll");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");

        // polled is a header plus 73 zero bytes: the 81-byte poll response with every field zero.
        const QByteArray enrolled = Wire::header(2) + Wire::byte(1);
        const QByteArray polled = Wire::header(2) + QByteArray(73, '\0');
        // A false beginRequest gives the same message as an empty answer, and readResponse is then
        // never called.
        QTest::newRow("enrol: responder refuses")
            << false << false << enrolled << QStringLiteral("Enrollment Error: No response from server");
        QTest::newRow("enrol: empty response")
            << false << true << QByteArray() << QStringLiteral("Enrollment Error: No response from server");
        QTest::newRow("enrol: no magic") << false << true << Wire::be32(0) + enrolled
                                         << QStringLiteral("Enrollment Error: Unable to read response from server");
        // A zero flag and a missing flag byte give the same message, since a missing flag reads as
        // false.
        QTest::newRow("enrol: not accepted")
            << false << true << Wire::header(2) + Wire::byte(0) << QStringLiteral("Enrollment Error: node rejected by server");
        QTest::newRow("enrol: accepted flag missing")
            << false << true << Wire::header(2) << QStringLiteral("Enrollment Error: node rejected by server");
        QTest::newRow("poll: responder refuses")
            << true << false << polled << QStringLiteral("Poll Error: No response from server");
        QTest::newRow("poll: empty response")
            << true << true << QByteArray() << QStringLiteral("Poll Error: No response from server");
        // Only the first four bytes change, so the rest is a well-formed response and the magic
        // check alone makes it fail.
        QTest::newRow("poll: no magic") << true << true << Wire::be32(0x0A932518) + polled.mid(4)
                                        << QStringLiteral("Poll Error: Unable to read poll response from server");
    }

    void failures()
    {
        QFETCH(bool, poll);
        QFETCH(bool, accept);
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);

        ScriptedResponder responder;
        responder.accept = accept;
        responder.answer = answer;
        NodeRequester requester(responder);
        try {
            if (poll)
                requester.poll(ZR::PollInfo{});
            else
                requester.enroll(ZR::EnrollmentInfo{QStringLiteral("n"), 1, 1});
            QFAIL("no exception");
        } catch (const HN::Exception &e) {
            QCOMPARE(e.message(), message);
            // The context names the requester method that threw.
            QCOMPARE(e.context(), poll ? QStringLiteral("NodeRequester::I::poll()") : QStringLiteral("NodeRequester::I::enroll()"));
        }
        // The exchange is always completed before the exception leaves.
        QCOMPARE(responder.completes, 1);
        // readResponse runs only when beginRequest accepted.
        QCOMPARE(responder.reads, accept ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestNodeRequester)
#include "tst_noderequester.moc"
