/*
 * Checks the byte layout of the node protocol's two commands and two responses against byte
 * sequences built with the Wire helpers, then reads each encoding back and compares it field by
 * field. Every message starts with an 8-byte header of magic and type. Commands are decoded past
 * that header through readFields, while responses go through read, which also checks the header.
 * Data rows cover idle, running and finished polls with local, UTC and offset times. Truncation
 * rows show that fields cut off by the end of the data come back as zero, false, empty or null
 * rather than making the read fail.
 */
#include "engine/nodeprotocol.h"

#include "framework/core/hndatastream.h"
#include "tests/engine/nodeprotocolbytes.h"

#include <QTest>

using namespace ZR;

Q_DECLARE_METATYPE(ZR::PollInfo)

namespace {

const Mash modelHash(HN::Hash::fromString(QStringLiteral("model")));
const Tash taskHash(HN::Hash::fromString(QStringLiteral("task")));

// 2024-03-01 is Julian day 2460371; 12:00:00.005 is 43200005 ms after midnight.
constexpr qint64 March1 = 2460371;
constexpr quint32 Noon5 = 43200005;
const QDate march1(2024, 3, 1);
const QTime noon5(12, 0, 0, 5);

// Serialises any message into a fresh byte array through its write method, so tests compare
// exactly the bytes a peer would receive.
template <typename Message>
QByteArray encode(const Message &message)
{
    QByteArray bytes;
    HNDataStream out(&bytes, QIODevice::WriteOnly);
    message.write(out);
    return bytes;
}

// The reader of commands takes magic and type itself; the rest is the command's.
template <typename Command>
Command decodeCommand(const QByteArray &bytes)
{
    // The 8 skipped bytes are the header that Wire::header builds; the 9-byte enrol response, a
    // header plus one flag byte, shows its size.
    HNDataStream in(bytes.mid(8));
    Command command;
    command.readFields(in);
    return command;
}

// Every field is compared, including the start's time spec, because QDateTime equality compares
// instants and would not notice a local time read back as UTC; the hashes are compared with ==
// through QVERIFY.
void comparePoll(const PollInfo &a, const PollInfo &b)
{
    QCOMPARE(a.nodeId, b.nodeId);
    QCOMPARE(a.errorCount, b.errorCount);
    QCOMPARE(a.elementCount, b.elementCount);
    QCOMPARE(a.state, b.state);
    QVERIFY(a.mash == b.mash);
    QVERIFY(a.tash == b.tash);
    QCOMPARE(a.start, b.start);
    QCOMPARE(a.start.timeSpec(), b.start.timeSpec());
    QCOMPARE(a.finish, b.finish);
    QCOMPARE(a.error, b.error);
    QCOMPARE(a.resultSize, b.resultSize);
}

} // namespace

class TestNodeProtocol : public QObject
{
    Q_OBJECT

private slots:
    void enrolCommand()
    {
        // A negative cpu goes out in its 32-bit two's-complement form, quint32(-5), and must come
        // back as -5, so the field is read as signed.
        const EnrollmentInfo info{QStringLiteral("inproc:0001"), 1234, -5};
        const QByteArray bytes = encode(CmdEnroll(info));
        QCOMPARE(bytes.toHex(),
                 (Wire::header(1) + Wire::text(QStringLiteral("inproc:0001")) + Wire::be32(1234)
                  + Wire::be32(quint32(-5)))
                     .toHex());

        const CmdEnroll back = decodeCommand<CmdEnroll>(bytes);
        // Type 1 marks an enrol command.
        QCOMPARE(back.type, 1);
        QCOMPARE(back.info.nodeId, info.nodeId);
        QCOMPARE(back.info.io, 1234);
        QCOMPARE(back.info.cpu, -5);
    }

    void pollCommand_data()
    {
        QTest::addColumn<PollInfo>("info");
        QTest::addColumn<QByteArray>("fields");

        // An idle poll has default hashes, which encode as 64 zero bytes, two null date-times and
        // a null error.
        const PollInfo idle{QStringLiteral("inproc:0002"), 0, 0, 0, {}, {}, {}, {}, {}, 0};
        QTest::newRow("idle") << idle
                              << Wire::text(QStringLiteral("inproc:0002")) + Wire::be32(0) + Wire::be32(0)
                                     + Wire::be32(0) + QByteArray(64, '\0') + Wire::nullDateTime()
                                     + Wire::nullDateTime() + Wire::text(QString()) + Wire::be64(0);

        // The error here is empty but not null, and it goes out as a bare zero length rather than
        // through Wire::text(QString()) as in the idle row; the local start time carries spec 0.
        const PollInfo running{QStringLiteral("n"),   1,   7, 1, modelHash, taskHash,
                               QDateTime(march1, noon5), {},  QStringLiteral(""), 0};
        QTest::newRow("running, local start")
            << running
            << Wire::text(QStringLiteral("n")) + Wire::be32(1) + Wire::be32(7) + Wire::be32(1)
                   + Wire::hash(modelHash) + Wire::hash(taskHash) + Wire::dateTime(March1, Noon5, 0)
                   + Wire::nullDateTime() + Wire::be32(0) + Wire::be64(0);

        // Start is midnight UTC, spec 1 with 0 ms; finish has spec 2 and a 3600-second offset
        // written after the spec. The error's length prefix, 20, is two bytes for each of its 10
        // characters, and the result size needs more than 32 bits.
        const PollInfo finished{QStringLiteral("inproc:0003"),
                                3,
                                9,
                                2,
                                modelHash,
                                taskHash,
                                QDateTime(march1, QTime(0, 0), Qt::UTC),
                                QDateTime(march1, noon5, Qt::OffsetFromUTC, 3600),
                                QStringLiteral("Error: \u00e9t\u00e9"),
                                123456789012};
        QTest::newRow("finished, UTC and offset times, error")
            << finished
            << Wire::text(QStringLiteral("inproc:0003")) + Wire::be32(3) + Wire::be32(9) + Wire::be32(2)
                   + Wire::hash(modelHash) + Wire::hash(taskHash) + Wire::dateTime(March1, 0, 1)
                   + Wire::dateTime(March1, Noon5, 2, 3600)
                   + Wire::be32(20) + QByteArray::fromHex("004500720072006f0072003a002000e9007400e9")
                   + Wire::be64(123456789012ull);
    }

    void pollCommand()
    {
        QFETCH(PollInfo, info);
        QFETCH(QByteArray, fields);
        const QByteArray bytes = encode(CmdPoll(info));
        // Type 2 marks a poll command; the data row supplies every byte after the header.
        QCOMPARE(bytes.toHex(), (Wire::header(2) + fields).toHex());

        const CmdPoll back = decodeCommand<CmdPoll>(bytes);
        QCOMPARE(back.type, 2);
        comparePoll(back.info, info);
    }

    void enrolResponse_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accepted") << true;
        QTest::newRow("refused") << false;
    }

    void enrolResponse()
    {
        QFETCH(bool, accepted);
        // The enrol response is the header plus one flag byte, 9 bytes in all; both flag values
        // are tried.
        const QByteArray bytes = encode(RspEnroll(EnrollmentResponseInfo{accepted}));
        QCOMPARE(bytes.size(), 9);
        QCOMPARE(bytes.toHex(), (Wire::header(2) + Wire::byte(accepted ? 1 : 0)).toHex());

        HNDataStream in(bytes);
        RspEnroll back;
        // Unlike commands, responses are read from the first byte, header included.
        QVERIFY(back.read(in));
        QCOMPARE(back.type, 2);
        QCOMPARE(back.info.accepted, accepted);
    }

    void pollResponse()
    {
        // 8 header bytes, 32 per hash, one flag byte and two 32-bit integers: 8 + 64 + 1 + 8 = 81.
        const PollResponseInfo info{modelHash, taskHash, true, 15000, 3};
        const QByteArray bytes = encode(RspPoll(info));
        QCOMPARE(bytes.size(), 81);
        QCOMPARE(bytes.toHex(), (Wire::header(2) + Wire::hash(modelHash) + Wire::hash(taskHash) + Wire::byte(1)
                                 + Wire::be32(15000) + Wire::be32(3))
                                    .toHex());
        // A default-built response encodes as 69 zero bytes, for the two hashes, the flag and the
        // poll period, followed by a threads value of 1.
        QCOMPARE(encode(RspPoll(PollResponseInfo{})).toHex(),
                 (Wire::header(2) + QByteArray(69, '\0') + Wire::be32(1)).toHex());

        HNDataStream in(bytes);
        RspPoll back;
        QVERIFY(back.read(in));
        QVERIFY(back.info.mash == modelHash);
        QVERIFY(back.info.tash == taskHash);
        QVERIFY(back.info.unknownNode);
        QCOMPARE(back.info.pollPeriod, 15000);
        QCOMPARE(back.info.threads, 3);
    }

    // Responses are recognised by the magic number alone.
    void responseHeader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("type");
        // The type is read into type but never checked: types 1 and 7 both read, and the type
        // column is what the response then reports.
        QTest::newRow("type 1 read like type 2") << Wire::header(1) + Wire::byte(1) << true << 1;
        QTest::newRow("type 7") << Wire::header(7) + Wire::byte(1) << true << 7;
        // Refused headers: a value other than the magic, the magic four bytes in, the magic's
        // bytes in reverse order, and three bytes that cannot hold a 32-bit magic.
        QTest::newRow("wrong magic") << Wire::be32(0x0A932518) + Wire::be32(2) + Wire::byte(1) << false << 2;
        QTest::newRow("magic not first") << Wire::be32(0) + Wire::header(2) + Wire::byte(1) << false << 2;
        QTest::newRow("little-endian magic") << QByteArray::fromHex("1725930a") + Wire::be32(2) + Wire::byte(1)
                                             << false << 2;
        QTest::newRow("three bytes") << QByteArray::fromHex("0a9325") << false << 2;
    }

    void responseHeader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        QFETCH(int, type);
        HNDataStream enrolIn(bytes);
        RspEnroll enrol;
        // Both response kinds must agree on every row, since readability depends on the header
        // alone; readable rows carry flag byte 1.
        QCOMPARE(enrol.read(enrolIn), readable);
        if (readable) {
            QCOMPARE(enrol.type, type);
            QVERIFY(enrol.info.accepted);
        }
        HNDataStream pollIn(bytes);
        RspPoll poll;
        QCOMPARE(poll.read(pollIn), readable);
    }

    // A field beyond the end of the data reads as zero, false, empty or null.
    void truncatedPollCommand_data()
    {
        QTest::addColumn<int>("keep");
        QTest::addColumn<int>("fieldsRead");
        // Bytes after the type: nodeId 8, counts 4 each, hashes 32 each,
        // date-times 13 each, error 6, result size 8.
        QTest::newRow("nothing") << 0 << 0;
        // The node id "ab" takes 8 bytes, a 4-byte length and two bytes per character, so 5 bytes
        // leave it incomplete and it reads as empty.
        QTest::newRow("half the node id") << 5 << 0;
        QTest::newRow("node id") << 8 << 1;
        QTest::newRow("through state") << 20 << 4;
        // The mash ends at byte 52 (20 + 32), so 36 bytes keep four fields and the half-present
        // hash stays default.
        QTest::newRow("half the mash") << 36 << 4;
        QTest::newRow("through tash") << 84 << 6;
        // Start runs from byte 84 to 97, so 90 bytes leave it half read and null.
        QTest::newRow("half of start") << 90 << 6;
        QTest::newRow("through start") << 97 << 7;
        QTest::newRow("through finish") << 110 << 8;
        // The error "x" takes 6 bytes, a length of 4 plus 2, ending at 116; four of the result
        // size's 8 bytes are not enough to read it.
        QTest::newRow("through error") << 116 << 9;
        QTest::newRow("half the result size") << 120 << 9;
        QTest::newRow("all") << 124 << 10;
    }

    void truncatedPollCommand()
    {
        QFETCH(int, keep);
        QFETCH(int, fieldsRead);
        // UTC times keep each date-time at 13 bytes, and every field differs from its default, so
        // a field taken from the data cannot pass as a default.
        const PollInfo full{QStringLiteral("ab"), 1, 2, 2, modelHash, taskHash,
                            QDateTime(march1, noon5, Qt::UTC), QDateTime(march1, noon5, Qt::UTC),
                            QStringLiteral("x"), 5};
        const QByteArray bytes = encode(CmdPoll(full));
        QCOMPARE(bytes.size(), 8 + 124);
        // The header is always kept whole; keep counts only the bytes after it.
        const PollInfo read = decodeCommand<CmdPoll>(bytes.left(8 + keep)).info;

        // Fields are read in order, so the first fieldsRead match the full value and the rest keep
        // PollInfo's defaults.
        PollInfo expected;
        if (fieldsRead >= 1) expected.nodeId = full.nodeId;
        if (fieldsRead >= 2) expected.errorCount = full.errorCount;
        if (fieldsRead >= 3) expected.elementCount = full.elementCount;
        if (fieldsRead >= 4) expected.state = full.state;
        if (fieldsRead >= 5) expected.mash = full.mash;
        if (fieldsRead >= 6) expected.tash = full.tash;
        if (fieldsRead >= 7) expected.start = full.start;
        if (fieldsRead >= 8) expected.finish = full.finish;
        if (fieldsRead >= 9) expected.error = full.error;
        if (fieldsRead >= 10) expected.resultSize = full.resultSize;
        comparePoll(read, expected);
    }

    void truncatedResponses()
    {
        const QByteArray poll = encode(RspPoll(PollResponseInfo{modelHash, taskHash, true, 15000, 3}));
        // 8 header bytes, the whole mash and half the tash.
        HNDataStream in(poll.left(8 + 32 + 16));
        RspPoll back;
        QVERIFY(back.read(in));
        QVERIFY(back.info.mash == modelHash);
        // The half tash reads as a default hash and the fields after it as zero. This includes
        // threads, which a default-built response sends as 1. read still succeeds because the
        // header is whole.
        QVERIFY(back.info.tash == HN::Hash());
        QVERIFY(!back.info.unknownNode);
        QCOMPARE(back.info.pollPeriod, 0);
        QCOMPARE(back.info.threads, 0);

        // A header with no flag byte is still a readable response, with accepted false.
        HNDataStream enrolIn(Wire::header(2));
        RspEnroll enrol;
        QVERIFY(enrol.read(enrolIn));
        QVERIFY(!enrol.info.accepted);
    }

    void truncatedEnrolCommand()
    {
        const QByteArray bytes = encode(CmdEnroll(EnrollmentInfo{QStringLiteral("abc"), 11, 12}));
        // Cutting 2 bytes leaves cpu incomplete, so it reads 0 while the id and io before it
        // survive.
        const CmdEnroll cut = decodeCommand<CmdEnroll>(bytes.left(bytes.size() - 2));
        QCOMPARE(cut.info.nodeId, QStringLiteral("abc"));
        QCOMPARE(cut.info.io, 11);
        QCOMPARE(cut.info.cpu, 0);
    }
};

QTEST_GUILESS_MAIN(TestNodeProtocol)
#include "tst_nodeprotocol.moc"
