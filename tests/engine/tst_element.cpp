/*
 * Checks how engine elements derive their tash, their task state, the elements they can reach,
 * their depth and their JSON status. It uses the test source, link and join types together with
 * the engine's Pipe. The vertex and aggregation helpers in the anonymous namespace call
 * ZR::Element::calcTash straight after construction, so every element a test builds already has
 * its tash before edges are made against it. Expected tashes are rebuilt from their plain text
 * with a separate SHA-256, so any change to the text the engine hashes makes these tests fail.
 * State tests store per-element answers in a Test::States and read its calls counter to check how
 * often it was asked.
 */
#include "tests/engine/testelements.h"
#include "tests/common/smallstack.h"

#include "engine/aggregation.h"
#include "engine/edge.h"
#include "engine/pipe.h"
#include "engine/vertex.h"
#include "framework/repo/hncachemanager.h"
#include "framework/repo/hnrepomanager.h"
#include "framework/threads/hnthreadpool.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <stdexcept>

using ZR::TaskStateManager;
using State = ZR::TaskStateManager::State;

// Registers State with Qt's meta-type system so it can be a QTest data column type and be read
// back with QFETCH in the long-chain test.
Q_DECLARE_METATYPE(State)

namespace {

// Text that is not a JSON object gives an empty object, because QJsonDocument::object() returns
// one for a null or array document.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The expected tash, hashed here rather than through the engine's own hash.
QString sha(const QString &text)
{
    // Lower-case hex of SHA-256 over the UTF-8 bytes, the same form the tests get from
    // tash().toHex().
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Builds a Test::Source and computes its tash at once; a vertex built without calcTash keeps an
// empty HN::Hash, as tashIgnoresIdentityAndPlace shows. The default version 3 appears as 8 in the
// hashed text.
std::unique_ptr<ZR::Vertex> source(int serial, const char *properties = "{}", const QString &id = QStringLiteral("s"),
                                   const QString &className = QStringLiteral("TestSource"), int version = 3)
{
    auto vertex = std::make_unique<Test::Source>(serial, json(properties), id, className, version);
    ZR::Element::calcTash(*vertex);
    return vertex;
}

// Edges are always made against a remote that is already hashed, and the tests keep each remote
// alive as long as the edges built on it.
std::unique_ptr<ZR::Edge> link(int serial, const ZR::Vertex &remote, const char *properties = "{}",
                               const QString &name = QString())
{
    return Test::Link::create(serial, json(properties), name, remote);
}

// Same for the engine's Pipe, whose tash comes from its remote and not from its own properties or
// name.
std::unique_ptr<ZR::Edge> pipe(int serial, const ZR::Vertex &remote, const char *properties = "{}",
                               const QString &name = QString())
{
    return ZR::Pipe::create(serial, json(properties), name, remote);
}

// The constructor takes the edges vector and empties it (see aggregationTakesEdges), and the tash
// is then computed over those edges. Version 4 appears as TestJoin9 in the hashed text.
std::unique_ptr<ZR::Aggregation> join(int serial, std::vector<std::unique_ptr<ZR::Edge>> edges,
                                      const char *properties = "{}", const QString &id = QStringLiteral("j"),
                                      const QString &className = QStringLiteral("TestJoin"), int version = 4)
{
    auto aggregation = std::make_unique<Test::Join>(serial, json(properties), id, edges, className, version);
    ZR::Element::calcTash(*aggregation);
    return aggregation;
}

// Moves each edge into the vector in argument order; a braced initializer list cannot hold
// unique_ptr because its elements can only be copied.
template <typename... E>
std::vector<std::unique_ptr<ZR::Edge>> edges(E... e)
{
    std::vector<std::unique_ptr<ZR::Edge>> list;
    (list.push_back(std::move(e)), ...);
    return list;
}

} // namespace

class TestElement : public QObject
{
    Q_OBJECT

private slots:
    // Values 0 to 5 each have a name; values above or below that range fall back to Unknown.
    void stateNames_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "Unknown";
        QTest::newRow("1") << 1 << "Running";
        QTest::newRow("2") << 2 << "Error";
        QTest::newRow("3") << 3 << "Complete";
        QTest::newRow("4") << 4 << "Waiting";
        QTest::newRow("5") << 5 << "Ready";
        QTest::newRow("6") << 6 << "Unknown";
        QTest::newRow("-1") << -1 << "Unknown";
    }
    void stateNames()
    {
        QFETCH(int, value);
        QFETCH(QString, name);
        QCOMPARE(TaskStateManager::stateName(static_cast<State>(value)), name);
    }

    // Each row gives the exact text whose SHA-256 must equal the vertex tash: class name, then
    // version plus five, then each property as key, colon and value, with keys in byte order so
    // upper case sorts first. For example, TestSource at version 3 with {"b":2,"a":"x","Z":1}
    // gives TestSource8Z:1a:xb:2. Whole doubles print with no fraction, booleans as true or false,
    // and null, arrays and objects add only their key and colon. Nothing separates entries, so
    // different properties can give the same text.
    void vertexTash_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("properties");
        QTest::addColumn<QString>("text");
        QTest::newRow("no properties") << "LossFileImportVertex" << 1 << QByteArray("{}") << "LossFileImportVertex6";
        QTest::newRow("version plus five") << "LossFileGenVertex" << 7 << QByteArray("{}") << "LossFileGenVertex12";
        QTest::newRow("key order, upper case first")
            << "TestSource" << 3 << QByteArray(R"({"b":2,"a":"x","Z":1})") << "TestSource8Z:1a:xb:2";
        QTest::newRow("value texts")
            << "TestSource" << 3
            << QByteArray(R"({"d":5.0,"f":0.5,"g":-2.25,"i":5,"s":"5","t":true,"u":false})")
            << "TestSource8d:5f:0.5g:-2.25i:5s:5t:trueu:false";
        QTest::newRow("null, array, object give no value")
            << "TestSource" << 3 << QByteArray(R"({"a":[1,2],"l":["x"],"n":null,"o":{"k":"v"}})")
            << "TestSource8a:l:n:o:";
        QTest::newRow("no separators between entries")
            << "TestSource" << 3 << QByteArray(R"({"a":"1b:2"})") << "TestSource8a:1b:2";
        QTest::newRow("same text as two entries") << "TestSource" << 3 << QByteArray(R"({"a":1,"b":2})")
                                                  << "TestSource8a:1b:2";
        QTest::newRow("UTF-8") << "TestSource" << 3 << QByteArray(u8R"({"é":"ü €"})") << u8"TestSource8é:ü €";
        QTest::newRow("negative version") << "TestSource" << -9 << QByteArray("{}") << "TestSource-4";
    }
    void vertexTash()
    {
        QFETCH(QString, className);
        QFETCH(int, version);
        QFETCH(QByteArray, properties);
        QFETCH(QString, text);
        const auto vertex = source(1, properties.constData(), QStringLiteral("v"), className, version);
        QCOMPARE(vertex->tash().toHex(), sha(text));
    }

    // Only class, version and properties enter the tash. The serial number, id and position do
    // not, and an edge's name and serial do not enter its tash either.
    void tashIgnoresIdentityAndPlace()
    {
        const auto a = source(1, R"({"p":1})", QStringLiteral("a"));
        auto b = source(17, R"({"p":1})", QStringLiteral("b"));
        b->setPos(100, -5);
        // Built directly without calcTash, so its tash stays the empty default hash.
        Test::Source unhashed(1, json("{}"), QStringLiteral("a"));
        QVERIFY(unhashed.tash() == HN::Hash());
        QVERIFY(a->tash() == b->tash());

        const auto x = link(2, *a, "{}", QStringLiteral("first"));
        const auto y = link(9, *b, "{}", QStringLiteral("second"));
        QVERIFY(x->tash() == y->tash());
    }

    void edgeTash()
    {
        const auto remote = source(1, R"({"n":1})");
        auto edge = std::make_unique<Test::Link>(2, json(R"({"q":"7","p":1})"), QStringLiteral("e"), *remote,
                                                 QStringLiteral("LossFileEdge"), 6);
        ZR::Element::calcTash(*edge);
        // Edge text: LossFileEdge, then version 6 plus five giving 11, then the properties with p
        // before q, then the remote's tash in hex. An edge's tash therefore changes whenever its
        // remote's tash does.
        QCOMPARE(edge->tash().toHex(), sha(QStringLiteral("LossFileEdge11p:1q:7") + remote->tash().toHex()));
    }

    void aggregationTash()
    {
        const auto a = source(1, R"({"n":1})", QStringLiteral("a"));
        const auto b = source(2, R"({"n":2})", QStringLiteral("b"));
        auto first = link(3, *a);
        auto second = link(4, *b);
        // Input tashes are sorted as hex strings and joined with no separator, so the order in
        // which edges are given cannot change the aggregation's tash.
        QStringList inputs{first->tash().toHex(), second->tash().toHex()};
        std::sort(inputs.begin(), inputs.end());
        const auto forward = join(5, edges(std::move(first), std::move(second)), R"({"module":"abc"})",
                                  QStringLiteral("j"), QStringLiteral("LayerVertex"), 9);
        // LayerVertex at version 9 gives LayerVertex14, followed by module:abc and the two sorted
        // edge hashes.
        QCOMPARE(forward->tash().toHex(), sha(QStringLiteral("LayerVertex14module:abc") + inputs.join(QString())));

        // Edge order does not matter; duplicate inputs both count.
        const auto backward = join(8, edges(link(6, *b), link(7, *a)), R"({"module":"abc"})", QStringLiteral("k"),
                                   QStringLiteral("LayerVertex"), 9);
        QVERIFY(backward->tash() == forward->tash());
        // Two links to the same remote with equal properties have equal tashes, so the expected
        // text carries that hex twice.
        const auto twice = join(9, edges(link(10, *a), link(11, *a)), "{}");
        const QString aHex = link(12, *a)->tash().toHex();
        QCOMPARE(twice->tash().toHex(), sha(QStringLiteral("TestJoin9") + aHex + aHex));

        const auto empty = join(13, edges(), "{}");
        // With no edges, the text is only the class name and version.
        QCOMPARE(empty->tash().toHex(), sha(QStringLiteral("TestJoin9")));
    }

    void pipeSharesRemoteTash()
    {
        // A pipe is transparent to hashing: its tash is its remote's, so its properties and name
        // change nothing. It reports the fixed class Pipe, version 2, Loss Rows units and one
        // input.
        const auto remote = source(1, R"({"n":1})");
        const auto p = pipe(2, *remote, R"({"anything":"else"})", QStringLiteral("named"));
        QVERIFY(p->tash() == remote->tash());
        QCOMPARE(p->className(), QStringLiteral("Pipe"));
        QCOMPARE(p->version(), 2);
        QCOMPARE(p->resultUnits(), QStringLiteral("Loss Rows"));
        QCOMPARE(p->inputCount(), 1);

        // Through a pipe, an aggregation sees the remote's tash itself.
        const auto over = join(3, edges(pipe(4, *remote)));
        // Through a pipe, the join text ends with the source's own tash rather than an edge tash.
        QCOMPARE(over->tash().toHex(), sha(QStringLiteral("TestJoin9") + remote->tash().toHex()));
    }

    // Running a pipe runs its remote, and 42 is the value the test expects back from the
    // Test::Source. The repository is given a temporary directory that is removed when dir goes
    // out of scope.
    void pipeRunsItsRemote()
    {
        const auto remote = source(1);
        const auto p = pipe(2, *remote);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const HN::RepoManager repository(dir.path());
        HN::CacheManager cache(0);
        HN::ThreadPool pool(0);
        QCOMPARE(p->run(repository, cache, pool), qint64(42));
    }

    // Columns own and remote are the answers States gives for the link and for the source; vertex,
    // edge and pipe are the states each element must report. A source takes Running, Error or
    // Complete from the manager and reports Ready otherwise. A link keeps its own Running, Error
    // or Complete. Any other own answer, including 9, which is not a State, sends it to its
    // remote: Error passes through, Complete makes the link Ready, and anything else gives
    // Waiting. The pipe follows the same rule with the remote answer as its own.
    void vertexAndEdgeStates_data()
    {
        QTest::addColumn<int>("own");
        QTest::addColumn<int>("remote");
        QTest::addColumn<int>("vertex");
        QTest::addColumn<int>("edge");
        QTest::addColumn<int>("pipe");
        // own: the manager's answer for the edge's own tash (a pipe's is its
        // remote's, so the pipe sees the remote column only).
        const int U = State::Unknown, R = State::Running, E = State::Error, C = State::Complete, W = State::Waiting,
                  Y = State::Ready;
        QTest::newRow("nothing known") << U << U << Y << W << W;
        QTest::newRow("remote running") << U << R << R << W << R;
        QTest::newRow("remote error") << U << E << E << E << E;
        QTest::newRow("remote complete") << U << C << C << Y << C;
        QTest::newRow("remote waiting counts as unknown") << U << W << Y << W << W;
        QTest::newRow("remote ready counts as unknown") << U << Y << Y << W << W;
        QTest::newRow("edge complete") << C << U << Y << C << W;
        QTest::newRow("edge running") << R << C << C << R << C;
        QTest::newRow("edge error") << E << C << C << E << C;
        QTest::newRow("edge waiting asks inputs") << W << C << C << Y << C;
        QTest::newRow("out of range asks inputs") << 9 << E << E << E << E;
    }
    void vertexAndEdgeStates()
    {
        QFETCH(int, own);
        QFETCH(int, remote);
        QFETCH(int, vertex);
        QFETCH(int, edge);
        QFETCH(int, pipe);
        const auto v = source(1);
        const auto e = link(2, *v);
        const auto p = ::pipe(3, *v);
        Test::States states;
        // The link's answer is stored under its own tash, which differs from the source's, so only
        // the remote column reaches the pipe.
        states.set(*v, static_cast<State>(remote));
        states.set(*e, static_cast<State>(own));
        QCOMPARE(int(v->state(states)), vertex);
        QCOMPARE(int(e->state(states)), edge);
        QCOMPARE(int(p->state(states)), pipe);
    }

    // Input state of an aggregation: with no edges, or every edge Complete, it is Ready. An Error
    // on any edge wins wherever it sits in the list. Otherwise, any edge short of Complete gives
    // Waiting.
    void aggregationStates_data()
    {
        QTest::addColumn<QList<int>>("edgeStates");
        QTest::addColumn<QList<int>>("remoteStates");
        QTest::addColumn<int>("expected");
        const int U = State::Unknown, R = State::Running, E = State::Error, C = State::Complete;
        QTest::newRow("no edges") << QList<int>{} << QList<int>{} << int(State::Ready);
        QTest::newRow("all complete") << QList<int>{C, C} << QList<int>{U, U} << int(State::Ready);
        QTest::newRow("one running") << QList<int>{C, R} << QList<int>{C, C} << int(State::Waiting);
        QTest::newRow("error beats running") << QList<int>{R, E} << QList<int>{C, C} << int(State::Error);
        QTest::newRow("error before running") << QList<int>{E, R} << QList<int>{C, C} << int(State::Error);
        // The edge itself is ready, not complete: its own result is missing.
        QTest::newRow("edge over a complete remote") << QList<int>{C, U} << QList<int>{C, C} << int(State::Waiting);
        QTest::newRow("edge over a failed remote") << QList<int>{C, U} << QList<int>{C, E} << int(State::Error);
        QTest::newRow("nothing known") << QList<int>{U, U} << QList<int>{U, U} << int(State::Waiting);
    }
    void aggregationStates()
    {
        QFETCH(QList<int>, edgeStates);
        QFETCH(QList<int>, remoteStates);
        QFETCH(int, expected);
        std::vector<std::unique_ptr<ZR::Vertex>> remotes;
        std::vector<std::unique_ptr<ZR::Edge>> inputs;
        Test::States states;
        for (int i = 0; i < edgeStates.size(); ++i) {
            // The index in each source's properties gives every source, and so every link over it,
            // a distinct tash, so each can be given its own answer.
            const QByteArray properties = QStringLiteral(R"({"n":%1})").arg(i).toUtf8();
            remotes.push_back(source(2 * i + 1, properties.constData(), QString::number(i)));
            inputs.push_back(link(2 * i + 2, *remotes.back()));
            states.set(*remotes.back(), static_cast<State>(remoteStates.at(i)));
            states.set(*inputs.back(), static_cast<State>(edgeStates.at(i)));
        }
        const auto aggregation = join(100, std::move(inputs));
        // With no answer stored for the aggregation itself, state falls back to inputState; once
        // the manager reports Complete for the aggregation, that answer wins.
        QCOMPARE(int(aggregation->inputState(states)), expected);
        QCOMPARE(int(aggregation->state(states)), expected);
        states.set(*aggregation, State::Complete);
        QCOMPARE(int(aggregation->state(states)), int(State::Complete));
    }

    // When the manager has an answer for the aggregation itself, state returns it after one lookup
    // and never visits the edge or the source.
    void ownStateIsAskedFirst()
    {
        const auto a = source(1);
        const auto j = join(3, edges(link(2, *a)));
        Test::States states;
        states.set(*j, State::Complete);
        QCOMPARE(j->state(states), State::Complete);
        QCOMPARE(states.calls, 1LL);
    }

    void diamond()
    {
        // a feeds b and c, which both feed d.
        const auto a = source(1, "{}", QStringLiteral("a"));
        const auto b = join(3, edges(link(2, *a)), R"({"n":"b"})", QStringLiteral("b"));
        const auto c = join(5, edges(pipe(4, *a)), R"({"n":"c"})", QStringLiteral("c"));
        const auto d = join(8, edges(link(6, *b), link(7, *c)), "{}", QStringLiteral("d"));

        std::map<int, const ZR::Element *> all;
        // elements fills a map keyed by serial with everything reachable upstream, including the
        // starting element. Here that is serials 1 to 8, with a reached through both b and c but
        // stored once.
        d->elements(all);
        QCOMPARE(all.size(), size_t(8));
        int serial = 1;
        for (const auto &[key, element] : all) {
            QCOMPARE(key, serial++);
            QCOMPARE(element->serialNo(), key);
        }
        QCOMPARE(all.at(1), static_cast<const ZR::Element *>(a.get()));
        // Serial 4 is the pipe inside c, stored as the same edge object c owns.
        QCOMPARE(all.at(4), static_cast<const ZR::Element *>(c->edges().at(0)));

        std::map<int, const ZR::Element *> upstream;
        b->elements(upstream);
        QCOMPARE(upstream.size(), size_t(3));
        std::map<int, const ZR::Element *> single;
        a->elements(single);
        QCOMPARE(single.size(), size_t(1));

        // Depth counts vertices along the longest path: a source is 1, b and d are one more than
        // their deepest input, and an aggregation with no edges is 1.
        QCOMPARE(a->depth(), 1);
        QCOMPARE(b->depth(), 2);
        QCOMPARE(d->depth(), 3);
        QCOMPARE(join(9, edges())->depth(), 1);

        Test::States states;
        states.set(*a, State::Complete);
        QCOMPARE(b->state(states), State::Waiting); // its edge has no result yet
        QCOMPARE(c->state(states), State::Ready);   // its pipe is a's result
        // d waits because b is still waiting. Once b's link is Complete, b turns Ready, and an
        // Error at a reaches d through either branch.
        QCOMPARE(d->state(states), State::Waiting);
        states.set(*b->edges().at(0), State::Complete);
        QCOMPARE(b->state(states), State::Ready);
        states.set(*a, State::Error);
        QCOMPARE(d->state(states), State::Error);
    }

    void stackedDiamondsStayLinear()
    {
        // Each level: two aggregations over the level below, joined again.
        // Walking every path would ask 2^levels questions.
        constexpr int levels = 40;
        // owned keeps every vertex alive while pipes point at them; below always points at the
        // newest top join.
        std::vector<std::unique_ptr<ZR::Vertex>> owned;
        int serial = 0;
        owned.push_back(source(++serial, "{}", QStringLiteral("base")));
        const ZR::Vertex *below = owned.back().get();
        for (int level = 0; level < levels; ++level) {
            // The side property gives the left and right joins different tashes; without it, both
            // would hash the same text over the same pipe tash.
            const QByteArray left = QStringLiteral(R"({"side":"l%1"})").arg(level).toUtf8();
            const QByteArray right = QStringLiteral(R"({"side":"r%1"})").arg(level).toUtf8();
            // Each level uses seven serials: a pipe and a join on the left, a pipe and a join on
            // the right, then two pipes and the joining aggregation. Forty levels plus the base
            // give 281 elements.
            const int l = ++serial;
            owned.push_back(join(++serial, edges(pipe(l, *below)), left.constData()));
            const ZR::Vertex *leftVertex = owned.back().get();
            const int r = ++serial;
            owned.push_back(join(++serial, edges(pipe(r, *below)), right.constData()));
            const ZR::Vertex *rightVertex = owned.back().get();
            const int e1 = ++serial;
            const int e2 = ++serial;
            owned.push_back(join(++serial, edges(pipe(e1, *leftVertex), pipe(e2, *rightVertex))));
            below = owned.back().get();
        }

        Test::States states;
        states.budget = 100000;
        states.set(*owned.front(), State::Error);
        // The catch turns a std::runtime_error thrown during state derivation into a test failure
        // instead of an aborted run.
        try {
            QCOMPARE(below->state(states), State::Error);
            // Fewer than 800 lookups across 40 levels, so derivation must reuse answers for shared
            // inputs rather than follow each of the 2^40 paths.
            QVERIFY(states.calls < 20LL * levels);
            states.calls = 0;
            states.set(*owned.front(), State::Complete);
            // With the base Complete, the first joins are Ready. The pipes above them see only
            // Ready and so report Waiting, and Waiting carries up to the top.
            QCOMPARE(below->state(states), State::Waiting);
            QVERIFY(states.calls < 20LL * levels);
            const QJsonObject status = below->toJson(states);
            QCOMPARE(status.value("info").toObject().value("state").toString(), QStringLiteral("Waiting"));
        } catch (const std::runtime_error &) {
            QFAIL("state derivation walked every path");
        }
        std::map<int, const ZR::Element *> all;
        static_cast<const ZR::Vertex *>(below)->elements(all);
        // elements is keyed by serial, so pipes that share a tash with their remote are still each
        // counted.
        QCOMPARE(int(all.size()), serial);
    }

    // Aggregations in a row, each fed by the one before through a pipe or a
    // link in turn: every walk over the chain is as deep as it is long.
    void longChainOnSmallStack_data()
    {
        QTest::addColumn<State>("sourceState");
        QTest::addColumn<State>("topState");
        // A Complete source still leaves the top Waiting, because the first link above a completed
        // join has no result of its own and reports Waiting. An Error at the source climbs all the
        // way up.
        QTest::newRow("nothing computed") << State::Unknown << State::Waiting;
        QTest::newRow("source complete") << State::Complete << State::Waiting;
        QTest::newRow("source in error") << State::Error << State::Error;
    }

    void longChainOnSmallStack()
    {
        QFETCH(State, sourceState);
        QFETCH(State, topState);
        // 5000 aggregations joined by 4999 edges: elements must find 9999 entries, depth must
        // reach 5000, and lookups stay within two per element.
        constexpr int length = 5000;
        size_t count = 0;
        int depth = 0;
        State state = State::Unknown;
        long long calls = 0;
        // Building, walking and freeing all happen inside SmallStack::run; the results are copied
        // to captured locals and compared only after it returns.
        SmallStack::run([&] {
            std::vector<std::unique_ptr<ZR::Vertex>> chain;
            int serial = 0;
            chain.push_back(source(++serial));
            for (int i = 1; i < length; ++i) {
                const int edge = ++serial;
                // Odd positions use a pipe and even positions a link, so both edge kinds are
                // walked along the chain.
                auto input = i % 2 ? pipe(edge, *chain.back()) : link(edge, *chain.back());
                chain.push_back(join(++serial, edges(std::move(input))));
            }
            Test::States states;
            if (sourceState != State::Unknown)
                states.set(*chain.front(), sourceState);
            std::map<int, const ZR::Element *> all;
            chain.back()->elements(all);
            count = all.size();
            depth = chain.back()->depth();
            state = chain.back()->state(states);
            calls = states.calls;
            // Freed from the top down, the chain's own order of release.
            while (!chain.empty())
                chain.pop_back();
        });
        QCOMPARE(count, size_t(2 * length - 1));
        QCOMPARE(depth, length);
        QCOMPARE(state, topState);
        QVERIFY(calls <= 2LL * (2 * length - 1));
    }

    // The constructor takes the vector by reference and moves every edge out of it. Order and
    // object identity are kept, and each edge keeps its remote.
    void aggregationTakesEdges()
    {
        const auto a = source(1);
        std::vector<std::unique_ptr<ZR::Edge>> list = edges(link(2, *a, "{}", QStringLiteral("x")),
                                                            pipe(3, *a, "{}", QStringLiteral("y")));
        const ZR::Edge *first = list.at(0).get();
        Test::Join aggregation(4, json("{}"), QStringLiteral("j"), list);
        QVERIFY(list.empty());
        QCOMPARE(aggregation.edges().size(), size_t(2));
        QCOMPARE(aggregation.edges().at(0), first);
        QCOMPARE(aggregation.edges().at(1)->name(), QStringLiteral("y"));
        QCOMPARE(aggregation.edges().at(1)->remote(), a.get());
    }

    void statusDocuments()
    {
        // The list property checks that arrays are copied into the status unchanged, even though
        // they add nothing but a key to the tash.
        auto a = source(1, R"({"p":1,"list":[1,"x"]})", QStringLiteral("a"));
        a->setPos(10, -20);
        const auto bare = source(2, "{}", QStringLiteral("bare"));
        auto j = join(5, edges(link(3, *a, R"({"q":true})", QStringLiteral("main")), pipe(4, *bare)), "{}",
                      QStringLiteral("j"));
        Test::States states;
        states.set(*a, State::Complete);

        const QJsonObject vertex = a->toJson(states);
        QCOMPARE(vertex.value("id").toString(), QStringLiteral("a"));
        QCOMPARE(vertex.value("class").toString(), QStringLiteral("TestSource"));
        QCOMPARE(vertex.value("xPos").toInt(), 10);
        QCOMPARE(vertex.value("yPos").toInt(), -20);
        QCOMPARE(vertex.value("properties").toObject(), json(R"({"p":1,"list":[1,"x"]})"));
        // Only aggregations carry an edges key.
        QVERIFY(!vertex.contains("edges"));
        const QJsonObject info = vertex.value("info").toObject();
        // A vertex's info object holds exactly these four entries.
        QCOMPARE(info.size(), 4);
        QCOMPARE(info.value("serialNo").toInt(), 1);
        QCOMPARE(info.value("tash").toString(), a->tash().toHex());
        QCOMPARE(info.value("resultUnits").toString(), QStringLiteral("Loss Rows"));
        QCOMPARE(info.value("state").toString(), QStringLiteral("Complete"));

        // An empty properties object is left out of the status.
        QVERIFY(!bare->toJson(states).contains("properties"));

        const QJsonObject aggregation = j->toJson(states);
        QCOMPARE(aggregation.value("class").toString(), QStringLiteral("TestJoin"));
        QCOMPARE(aggregation.value("info").toObject().value("resultUnits").toString(), QStringLiteral("Joined Rows"));
        // Waiting, because the link over the complete a is only Ready and the pipe over bare has
        // no answer.
        QCOMPARE(aggregation.value("info").toObject().value("state").toString(), QStringLiteral("Waiting"));
        const QJsonArray list = aggregation.value("edges").toArray();
        QCOMPARE(list.size(), 2);
        const QJsonObject edge = list.at(0).toObject();
        QCOMPARE(edge.value("class").toString(), QStringLiteral("TestLink"));
        QCOMPARE(edge.value("remote").toString(), QStringLiteral("a"));
        QCOMPARE(edge.value("name").toString(), QStringLiteral("main"));
        QCOMPARE(edge.value("properties").toObject(), json(R"({"q":true})"));
        QCOMPARE(edge.value("info").toObject().value("serialNo").toInt(), 3);
        // The link reports Ready from its completed remote.
        QCOMPARE(edge.value("info").toObject().value("state").toString(), QStringLiteral("Ready"));
        const QJsonObject pipeStatus = list.at(1).toObject();
        QCOMPARE(pipeStatus.value("class").toString(), QStringLiteral("Pipe"));
        QCOMPARE(pipeStatus.value("remote").toString(), QStringLiteral("bare"));
        QCOMPARE(pipeStatus.value("name").toString(), QString());
        // The pipe was built with empty properties, so it has no properties key.
        QVERIFY(!pipeStatus.contains("properties"));
        QCOMPARE(pipeStatus.value("info").toObject().value("state").toString(), QStringLiteral("Waiting"));

        // An aggregation without edges still writes edges, as an empty array.
        QVERIFY(join(6, edges())->toJson(states).value("edges").isArray());
    }
};

// Builds a main that runs the slots without a GUI application; the moc include supplies the
// Q_OBJECT code for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestElement)
#include "tst_element.moc"
