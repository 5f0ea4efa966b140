/*
 * Checks NodeManager, the registry of node records keyed by id, through its public calls alone.
 * The node() helper builds records whose lastPoll lies some milliseconds in the past; setInfo()
 * stores a whole record, info() returns the stored record or a default one, and nodeCounts() gives
 * (alive, busy) from lastPoll and working. The last test runs eight threads at once to check that
 * each thread's read-modify-write of its own record is never lost.
 */
#include "engine/nodemanager.h"

#include "framework/core/hnexception.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using ZR::NodeManager;

class TestNodeManager : public QObject
{
    Q_OBJECT

private:
    static NodeManager::Info node(const QString &id, qint64 ageMs, bool working)
    {
        NodeManager::Info info;
        info.id = id;
        // lastPoll lies ageMs before now in UTC; every other field keeps its default.
        info.lastPoll = QDateTime::currentDateTimeUtc().addMSecs(-ageMs);
        info.working = working;
        return info;
    }

private slots:
    void freshRegistry()
    {
        NodeManager nodes;
        QCOMPARE(nodes.nodeCounts(), std::make_pair(0, 0));
        // 15000 ms by default; the counts below use two periods, 30 s, as their cut-off.
        QCOMPARE(nodes.pollPeriod(), 15000);
        // An unknown id gives an all-default record instead of failing.
        const NodeManager::Info info = nodes.info(QStringLiteral("inproc:1"));
        QVERIFY(info.id.isEmpty());
        QCOMPARE(info.io, 0);
        QCOMPARE(info.cpu, 0);
        QVERIFY(info.lastPoll.isNull());
        QCOMPARE(info.errorCount, 0);
        QCOMPARE(info.elementCount, 0);
        QVERIFY(info.lastError.isEmpty());
        QVERIFY(!info.working);
        QVERIFY(info.mash == HN::Hash());
        QVERIFY(info.tash == HN::Hash());
        QVERIFY(info.start.isNull());
    }

    void counts_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("working");
        QTest::addColumn<int>("alive");
        QTest::addColumn<int>("busy");
        // Busy only when also alive: the 30 s and 31 s working rows give (0, 0).
        QTest::newRow("now, working") << qint64(0) << true << 1 << 1;
        QTest::newRow("29 s, idle") << qint64(29000) << false << 1 << 0;
        QTest::newRow("29 s, working") << qint64(29000) << true << 1 << 1;
        // The cut-off is strict, and the clock only moves on between the
        // record and the count, so exactly two periods is already too old.
        QTest::newRow("exactly 30 s") << qint64(30000) << true << 0 << 0;
        QTest::newRow("31 s, working") << qint64(31000) << true << 0 << 0;
    }

    void counts()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, working);
        QFETCH(int, alive);
        QFETCH(int, busy);
        NodeManager nodes;
        nodes.setInfo(QStringLiteral("inproc:1"), node(QStringLiteral("inproc:1"), ageMs, working));
        QCOMPARE(nodes.nodeCounts(), std::make_pair(alive, busy));
    }

    void nullLastPollNeverCounts()
    {
        NodeManager nodes;
        NodeManager::Info info;
        info.id = QStringLiteral("inproc:1");
        info.working = true;
        nodes.setInfo(info.id, info);
        nodes.setInfo(QStringLiteral("inproc:2"), node(QStringLiteral("inproc:2"), 0, false));
        // A never-set lastPoll is not alive even while working; only inproc:2 counts.
        QCOMPARE(nodes.nodeCounts(), std::make_pair(1, 0));
    }

    void setInfoReplacesAndKeysByGivenId()
    {
        NodeManager nodes;
        NodeManager::Info first = node(QStringLiteral("inproc:1"), 0, true);
        first.io = 7;
        first.tash = ZR::Tash(HN::Hash::fromString(QStringLiteral("element")));
        nodes.setInfo(QStringLiteral("inproc:1"), first);
        NodeManager::Info second = node(QStringLiteral("inproc:1"), 0, false);
        second.cpu = 9;
        second.lastError = QStringLiteral("it's; %1 broken");
        // The second record replaces the first whole: io falls back to 0 and tash to the default
        // hash.
        nodes.setInfo(QStringLiteral("inproc:1"), second);

        const NodeManager::Info read = nodes.info(QStringLiteral("inproc:1"));
        QCOMPARE(read.io, 0);
        QCOMPARE(read.cpu, 9);
        QVERIFY(!read.working);
        QVERIFY(read.tash == HN::Hash());
        // Stored as given; the %1 and the quote are not touched.
        QCOMPARE(read.lastError, QStringLiteral("it's; %1 broken"));
        QCOMPARE(read.lastPoll, second.lastPoll);

        // The key is the id given, whatever the record says of itself.
        NodeManager::Info other = node(QStringLiteral("someone else"), 0, true);
        nodes.setInfo(QStringLiteral("inproc:2"), other);
        QCOMPARE(nodes.info(QStringLiteral("inproc:2")).id, QStringLiteral("someone else"));
        QVERIFY(nodes.info(QStringLiteral("someone else")).id.isEmpty());
        // Two records, with only inproc:2 working.
        QCOMPARE(nodes.nodeCounts(), std::make_pair(2, 1));
    }

    void emptyIdThrowsAndChangesNothing()
    {
        NodeManager nodes;
        nodes.setInfo(QStringLiteral("inproc:1"), node(QStringLiteral("inproc:1"), 0, true));
        bool thrown = false;
        try {
            nodes.setInfo(QString(), node(QStringLiteral("inproc:1"), 0, false));
        } catch (const HN::Exception &e) {
            thrown = true;
            QCOMPARE(e.context(), QStringLiteral("NodeManager::I::setInfo()"));
            QCOMPARE(e.message(), QStringLiteral("Error setting info for invalid node id"));
        }
        QVERIFY(thrown);
        // The refused call left the earlier record as it was.
        QVERIFY(nodes.info(QStringLiteral("inproc:1")).working);
        QCOMPARE(nodes.nodeCounts(), std::make_pair(1, 1));
        // The lock was let go before the exception left.
        nodes.setInfo(QStringLiteral("inproc:2"), node(QStringLiteral("inproc:2"), 0, false));
        QCOMPARE(nodes.nodeCounts(), std::make_pair(2, 1));
    }

    void concurrentResponders()
    {
        NodeManager nodes;
        constexpr int threadCount = 8;
        constexpr int rounds = 500;
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            // Each thread writes only its own id, so each count must reach rounds exactly.
            threads.emplace_back([&nodes, t] {
                const QString id = QStringLiteral("inproc:%1").arg(t + 1);
                for (int r = 0; r < rounds; ++r) {
                    NodeManager::Info info = nodes.info(id);
                    info.id = id;
                    info.lastPoll = QDateTime::currentDateTimeUtc();
                    info.elementCount += 1;
                    info.working = (r % 2) == 0;
                    nodes.setInfo(id, info);
                    nodes.nodeCounts();
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        for (int t = 0; t < threadCount; ++t)
            QCOMPARE(nodes.info(QStringLiteral("inproc:%1").arg(t + 1)).elementCount, rounds);
        // Each thread's last round has r = 499, odd, so every node ends idle: 8 alive, 0 busy.
        QCOMPARE(nodes.nodeCounts(), std::make_pair(threadCount, 0));
    }
};

QTEST_GUILESS_MAIN(TestNodeManager)
#include "tst_nodemanager.moc"
