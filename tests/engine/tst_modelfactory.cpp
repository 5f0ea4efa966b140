/*
 * Tests ModelFactory::create(), which turns a JSON descriptor into a Model of vertices,
 * aggregations and their edges. initTestCase registers test creators once in the factory's global
 * tables, including creators that return null or throw. Each slot then feeds descriptors to a
 * factory and checks the resulting errors and the order in which they are detected. The slots also
 * cover accepted names, serial numbering, vertex positions, property inheritance, the tash and
 * mash rules and task states over a pinned branching model. The remaining slots cover a
 * 5000-vertex chain, replacement of registrations and whether a failed build leaves the factory
 * usable.
 */
#include "tests/engine/testelements.h"
#include "tests/common/smallstack.h"

#include "engine/model.h"
#include "engine/modelfactory.h"
#include "engine/pipe.h"
#include "framework/core/hnexception.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using ZR::ModelFactory;
using State = ZR::TaskStateManager::State;

namespace {

// Hex SHA-256 of the UTF-8 text, the form in which the tests write expected tashes and mashes.
QString sha(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Vertex creator that throws its own context and message when the "module" property is absent;
// otherwise it delegates to Test::Source::create.
std::unique_ptr<ZR::Vertex> needsModule(int serialNo, const QJsonObject &properties, const QString &id)
{
    if (!properties.contains(QStringLiteral("module")))
        throw HN::Exception(QStringLiteral("NeedsModule::create()"),
                            QStringLiteral("Error creating NeedsModule: missing module property"));
    return Test::Source::create(serialNo, properties, id);
}

// Collects every element of model into a map keyed by serial number, so iterating the map visits
// elements in serial order.
std::map<int, const ZR::Element *> elementsOf(const ZR::Model &model)
{
    std::map<int, const ZR::Element *> all;
    model.elements(all);
    return all;
}

} // namespace

class TestModelFactory : public QObject
{
    Q_OBJECT

private slots:
    // Registrations are global and remain for every later slot; the Null creators return nullptr
    // so the factory's own "could not create" errors can be checked.
    void initTestCase()
    {
        ModelFactory::registerVertex(QStringLiteral("TestSource"), &Test::Source::create);
        ModelFactory::registerVertex(QStringLiteral("NeedsModule"), &needsModule);
        ModelFactory::registerVertex(QStringLiteral("NullVertex"),
                                     [](int, const QJsonObject &, const QString &) { return nullptr; });
        ModelFactory::registerAggregation(QStringLiteral("TestJoin"), &Test::Join::create);
        ModelFactory::registerAggregation(
            QStringLiteral("NullJoin"),
            [](int, const QJsonObject &, const QString &, std::vector<std::unique_ptr<ZR::Edge>> &) {
                return nullptr;
            });
        ModelFactory::registerEdge(QStringLiteral("TestLink"), &Test::Link::create);
        ModelFactory::registerEdge(QStringLiteral("NullEdge"),
                                   [](int, const QJsonObject &, const QString &, const ZR::Vertex &) { return nullptr; });
    }

    void errors_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("message");
        // Context of every error raised by the factory itself; only the two fixed rows at the end
        // expect another context.
        const QString factory = QStringLiteral("ModelFactory::I::create()");
        auto row = [&](const char *tag, const char *descriptor, const QString &message) {
            QTest::newRow(tag) << QString::fromUtf8(descriptor) << factory << message;
        };
        row("bad JSON", R"({"name":"m","vertices":[)", "Error: descriptor is not a valid Json document");
        row("empty text", "", "Error: descriptor is not a valid Json document");
        // A top-level array has no name member, so it fails the name check rather than the JSON
        // check.
        row("array at the top", R"([{"name":"m","vertices":[]}])", "Error: No model name");
        row("no name", R"({"vertices":[]})", "Error: No model name");
        // Empty and non-string names are rejected alike, but a name made only of spaces is
        // accepted, as acceptedNames shows.
        row("empty name", R"({"name":"","vertices":[]})", "Error: No model name");
        row("numeric name", R"({"name":5,"vertices":[]})", "Error: No model name");
        row("no name, no vertices", R"({})", "Error: No model name");
        // The name is checked before vertices: an object missing both reports the name.
        row("no vertices", R"({"name":"m"})", "Error: Model contains no vertices");
        row("vertices not an array", R"({"name":"m","vertices":{}})", "Error: vertices is not an array");
        row("vertex without class", R"({"name":"m","vertices":[{"id":"a"}]})", "Error: vertex missing class or id");
        row("vertex without id", R"({"name":"m","vertices":[{"class":"TestSource"}]})",
            "Error: vertex missing class or id");
        // A vertex that is not an object has neither member and gets the same message as a missing
        // class or id.
        row("vertex not an object", R"({"name":"m","vertices":[7]})", "Error: vertex missing class or id");
        row("edges not an array", R"({"name":"m","vertices":[{"class":"TestJoin","id":"b","edges":{}}]})",
            "Error: edges is not an array");
        row("edge without remote",
            R"({"name":"m","vertices":[{"class":"TestSource","id":"a"},
                {"class":"TestJoin","id":"b","edges":[{"class":"TestLink"}]}]})",
            "Error: edge missing class or remote vertex");
        row("edge without class",
            R"({"name":"m","vertices":[{"class":"TestSource","id":"a"},
                {"class":"TestJoin","id":"b","edges":[{"remote":"a"}]}]})",
            "Error: edge missing class or remote vertex");
        // A remote resolves only to a vertex listed earlier in the array, so order in the
        // descriptor matters.
        row("remote listed later",
            R"({"name":"m","vertices":[{"class":"TestJoin","id":"b","edges":[{"class":"TestLink","remote":"a"}]},
                {"class":"TestSource","id":"a"}]})",
            "Error: remote vertex a does not exist");
        // The remote's existence is checked before the edge's class is looked up.
        row("missing remote before unknown class",
            R"({"name":"m","vertices":[{"class":"TestJoin","id":"b","edges":[{"class":"Nope","remote":"x"}]}]})",
            "Error: remote vertex x does not exist");
        row("unknown edge class",
            R"({"name":"m","vertices":[{"class":"TestSource","id":"a"},
                {"class":"TestJoin","id":"b","edges":[{"class":"Nope","remote":"a"}]}]})",
            "Error: unknown class Nope");
        // Edges are built before the aggregation's own class is resolved, so the unknown edge
        // class is reported first.
        row("edge class before aggregation class",
            R"({"name":"m","vertices":[{"class":"TestSource","id":"a"},
                {"class":"Unknown","id":"b","edges":[{"class":"Nope","remote":"a"}]}]})",
            "Error: unknown class Nope");
        row("edge creator gives nothing",
            R"({"name":"m","vertices":[{"class":"TestSource","id":"a"},
                {"class":"TestJoin","id":"b","edges":[{"class":"NullEdge","remote":"a"}]}]})",
            "Error: could not create edge for NullEdge");
        // An edges member, even an empty one, selects the aggregation table; without it the vertex
        // table is used, as the next row shows.
        row("plain vertex class with edges", R"({"name":"m","vertices":[{"class":"TestSource","id":"b","edges":[]}]})",
            "Error: unknown aggregation class TestSource");
        row("aggregation class without edges", R"({"name":"m","vertices":[{"class":"TestJoin","id":"b"}]})",
            "Error: unknown vertex class TestJoin");
        row("class names are case-sensitive", R"({"name":"m","vertices":[{"class":"testsource","id":"b"}]})",
            "Error: unknown vertex class testsource");
        row("vertex creator gives nothing", R"({"name":"m","vertices":[{"class":"NullVertex","id":"b"}]})",
            "Error: could not create vertex for NullVertex");
        row("aggregation creator gives nothing",
            R"({"name":"m","vertices":[{"class":"NullJoin","id":"b","edges":[]}]})",
            "Error: could not create aggregation for NullJoin");
        // Duplicate ids are rejected when the model adds the vertex, so the context is
        // Model::add().
        QTest::newRow("duplicate vertex")
            << QStringLiteral(R"({"name":"m","vertices":[{"class":"TestSource","id":"a"},{"class":"TestSource","id":"a"}]})")
            << QStringLiteral("Model::add()") << QStringLiteral("Error adding duplicate Vertex a to Model m");
        // An exception thrown by a creator reaches the caller with its own context and message.
        QTest::newRow("creator's own error")
            << QStringLiteral(R"({"name":"m","vertices":[{"class":"NeedsModule","id":"a"}]})")
            << QStringLiteral("NeedsModule::create()")
            << QStringLiteral("Error creating NeedsModule: missing module property");

        // Each of these characters, placed alone between a and b, makes the name URL-unfriendly,
        // giving one row per character.
        const QString refused = QStringLiteral("/\\'\"*#?$|@:`");
        for (const QChar c : refused) {
            QJsonObject root{{"name", QStringLiteral("a%1b").arg(c)}, {"vertices", QJsonArray()}};
            // The tag contains the character itself, for example "name with /".
            QTest::addRow("name with %c", c.toLatin1())
                << QString::fromUtf8(QJsonDocument(root).toJson()) << factory
                << QStringLiteral("Error: Model name contains URL-unfriendly characters");
        }
    }
    void errors()
    {
        QFETCH(QString, descriptor);
        QFETCH(QString, context);
        QFETCH(QString, message);
        ModelFactory factory;
        try {
            factory.create(descriptor);
            // Reached only if create() returns instead of throwing.
            QFAIL("no exception");
        } catch (const HN::Exception &e) {
            QCOMPARE(e.message(), message);
            QCOMPARE(e.context(), context);
        }
    }

    void acceptedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces only") << "   ";
        // Punctuation outside the refused set passes, including brackets, braces and angle
        // brackets.
        QTest::newRow("punctuation that is allowed") << "a-b_c.d (e) [f] {g} ~!%^&+=,;<>";
        QTest::newRow("non-ASCII") << QString::fromUtf8(u8"Modèl €");
    }
    void acceptedNames()
    {
        QFETCH(QString, name);
        // An empty vertices array is valid, unlike a missing one, and a secrets member is
        // accepted.
        QJsonObject root{{"name", name}, {"vertices", QJsonArray()}, {"secrets", QJsonObject{{"k", "v"}}}};
        const QString descriptor = QString::fromUtf8(QJsonDocument(root).toJson());
        const auto model = ModelFactory().create(descriptor);
        QVERIFY(model);
        QCOMPARE(model->name(), name);
        QVERIFY(elementsOf(*model).empty());
        // The mash is the SHA-256 of the exact descriptor text, so it changes with formatting.
        QCOMPARE(model->mash().toHex(), sha(descriptor));
    }

    void serialNumbers()
    {
        // A vertex takes the next serial after its edges have taken theirs: z=1, b's edges 2 and
        // 3, b=4, a=5, c=6.
        const auto model = ModelFactory().create(QStringLiteral(R"({"name":"m","vertices":[
            {"class":"TestSource","id":"z"},
            {"class":"TestJoin","id":"b","edges":[{"class":"TestLink","remote":"z","name":"one"},
                                                  {"class":"Pipe","remote":"z"}]},
            {"class":"TestSource","id":"a","properties":{"n":1}},
            {"class":"TestJoin","id":"c","edges":[]}]})"));
        const auto all = elementsOf(*model);
        QCOMPARE(all.size(), size_t(6));
        const auto *z = model->vertex(QStringLiteral("z"));
        const auto *b = dynamic_cast<const ZR::Aggregation *>(model->vertex(QStringLiteral("b")));
        QVERIFY(z && b);
        QCOMPARE(z->serialNo(), 1);
        QCOMPARE(b->edges().at(0)->serialNo(), 2);
        QCOMPARE(b->edges().at(0)->name(), QStringLiteral("one"));
        QCOMPARE(b->edges().at(1)->serialNo(), 3);
        QCOMPARE(b->edges().at(1)->name(), QString());
        // Pipe works without having been registered in initTestCase.
        QCOMPARE(b->edges().at(1)->className(), QStringLiteral("Pipe"));
        QCOMPARE(b->edges().at(1)->remote(), z);
        QCOMPARE(b->serialNo(), 4);
        QCOMPARE(model->vertex(QStringLiteral("a"))->serialNo(), 5);
        QCOMPARE(model->vertex(QStringLiteral("c"))->serialNo(), 6);
        // Vertex ids are case-sensitive.
        QVERIFY(!model->vertex(QStringLiteral("Z")));
        // Serials run from 1 without gaps across vertices and edges.
        int serial = 1;
        for (const auto &[key, element] : all)
            QCOMPARE(key, serial++);

        // Vertices in id order, each followed by its edges: the pipe under b
        // comes before z, with which it shares its tash.
        QCOMPARE(model->element(z->tash()), static_cast<const ZR::Element *>(b->edges().at(1)));
        // A link edge has its own tash, unlike the pipe.
        QCOMPARE(model->element(b->edges().at(0)->tash()), static_cast<const ZR::Element *>(b->edges().at(0)));
        QCOMPARE(model->element(b->tash()), static_cast<const ZR::Element *>(b));
        // An unknown tash gives null.
        QVERIFY(!model->element(ZR::Tash(HN::Hash::fromString(QStringLiteral("none")))));
    }

    void positions_data()
    {
        QTest::addColumn<QString>("members");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        // Both coordinates must be present, and each must be an integral number that fits in int;
        // a coordinate that fails this becomes 0 on its own.
        QTest::newRow("both") << R"("xPos":10,"yPos":-20)" << 10 << -20;
        // With only one coordinate present, both stay 0.
        QTest::newRow("x only") << R"("xPos":10)" << 0 << 0;
        QTest::newRow("y only") << R"("yPos":10)" << 0 << 0;
        QTest::newRow("fraction") << R"("xPos":1.5,"yPos":3)" << 0 << 3;
        // Doubles with integral values are accepted: 2.0 gives 2 and 3e2 gives 300.
        QTest::newRow("integral double") << R"("xPos":2.0,"yPos":3e2)" << 2 << 300;
        // -2147483648 is the smallest int and is kept; 3000000000 does not fit and gives 0.
        QTest::newRow("beyond 32 bits") << R"("xPos":3000000000,"yPos":-2147483648)" << 0 << int(-2147483647 - 1);
        QTest::newRow("text") << R"("xPos":"5","yPos":6)" << 0 << 6;
    }
    void positions()
    {
        QFETCH(QString, members);
        QFETCH(int, x);
        QFETCH(int, y);
        const auto model = ModelFactory().create(
            QStringLiteral(R"({"name":"m","vertices":[{"class":"TestSource","id":"a",%1}]})").arg(members));
        QCOMPARE(model->vertex(QStringLiteral("a"))->xPos(), x);
        QCOMPARE(model->vertex(QStringLiteral("a"))->yPos(), y);
    }

    void propertiesMerge()
    {
        // Model properties flow into every vertex and edge; an element's own value for a key wins,
        // and an edge does not take its aggregation's properties.
        const auto model = ModelFactory().create(QStringLiteral(R"({"name":"m","properties":{"p":1,"q":"model"},
            "vertices":[{"class":"TestSource","id":"a","properties":{"p":2,"v":"own"}},
                        {"class":"TestJoin","id":"b","properties":{"p":4},"edges":[
                            {"class":"TestLink","remote":"a"},
                            {"class":"TestLink","remote":"a","properties":{"p":3}}]}]})"));
        const auto *a = model->vertex(QStringLiteral("a"));
        const auto *b = dynamic_cast<const ZR::Aggregation *>(model->vertex(QStringLiteral("b")));
        QCOMPARE(a->properties().at("p").toInt(), 2);
        QCOMPARE(a->properties().at("q").toString(), QStringLiteral("model"));
        QCOMPARE(a->properties().at("v").toString(), QStringLiteral("own"));
        const auto *first = b->edges().at(0);
        const auto *second = b->edges().at(1);
        // The first edge has no properties of its own, so it holds exactly the model's p = 1 and
        // q, not b's p = 4.
        QCOMPARE(first->properties().size(), size_t(2));
        QCOMPARE(first->properties().at("p").toInt(), 1);
        QCOMPARE(second->properties().at("p").toInt(), 3);
        QCOMPARE(b->properties().at("p").toInt(), 4);
        QCOMPARE(model->properties().size(), size_t(2));

        // Vertex tash: SHA-256 of the class name, the digits that follow it, then the merged
        // properties as key:value in key order; a string value appears without quotes.
        QCOMPARE(a->tash().toHex(), sha(QStringLiteral("TestSource8p:2q:modelv:own")));
        // An edge appends its remote's tash in hex after its properties.
        QCOMPARE(first->tash().toHex(), sha(QStringLiteral("TestLink5p:1q:model") + a->tash().toHex()));
        // An aggregation appends its edges' tashes sorted as hex strings, so the order of edges in
        // the descriptor does not change it.
        QStringList inputs{first->tash().toHex(), second->tash().toHex()};
        inputs.sort();
        QCOMPARE(b->tash().toHex(), sha(QStringLiteral("TestJoin9p:4q:model") + inputs.join(QString())));
    }

    void mashAndTashes()
    {
        const QString compact = QStringLiteral(
            R"({"name":"m","vertices":[{"class":"TestSource","id":"a"},{"class":"TestJoin","id":"b","edges":[{"class":"TestLink","remote":"a"}]}]})");
        // The same JSON with different whitespace.
        const QString indented = QString::fromUtf8(QJsonDocument::fromJson(compact.toUtf8()).toJson(QJsonDocument::Indented));
        const QString withSecrets = QString(compact).replace(QStringLiteral(R"("name":"m",)"),
                                                              QStringLiteral(R"("name":"m","secrets":{"k":"v"},)"));
        const QString withProperty = QString(compact).replace(QStringLiteral(R"("name":"m",)"),
                                                               QStringLiteral(R"("name":"m","properties":{"d":"x"},)"));
        ModelFactory factory;
        const auto base = factory.create(compact);
        QCOMPARE(base->mash().toHex(), sha(compact));
        auto tashes = [](const ZR::Model &model) {
            QStringList list;
            for (const auto &[serial, element] : elementsOf(model))
                list << element->tash().toHex();
            return list;
        };
        // Formatting and secrets change the mash, which hashes the raw text, but no tash, because
        // tashes come from classes and properties.
        for (const QString &same : {indented, withSecrets}) {
            const auto model = factory.create(same);
            QCOMPARE(model->mash().toHex(), sha(same));
            QVERIFY(model->mash() != base->mash());
            QCOMPARE(tashes(*model), tashes(*base));
        }
        // The new model property is inherited by a, the link and b, and each downstream tash
        // contains the upstream one, so all three tashes change.
        const auto changed = factory.create(withProperty);
        const QStringList before = tashes(*base);
        const QStringList after = tashes(*changed);
        QCOMPARE(after.size(), 3);
        for (int i = 0; i < after.size(); ++i)
            QVERIFY(after.at(i) != before.at(i));
    }

    // A small branching model: its serial order, its tashes and what the
    // walks over it give stay as they were before the walks lost their
    // recursion.
    void branchingModelPinned()
    {
        // Ids sort as alone, l, r, s1, s2, top. s2 and alone have no properties, so they share a
        // tash with the pipes from s2. s1 shares its tash with the pipe under r.
        const auto model = ModelFactory().create(QStringLiteral(R"({"name":"pins","properties":{"m":1},"vertices":[
            {"class":"TestSource","id":"s1","properties":{"p":"one"}},
            {"class":"TestSource","id":"s2"},
            {"class":"TestJoin","id":"l","edges":[{"class":"TestLink","remote":"s1"},{"class":"Pipe","remote":"s2"}]},
            {"class":"TestJoin","id":"r","edges":[{"class":"Pipe","remote":"s1","name":"x"}]},
            {"class":"TestJoin","id":"top","edges":[{"class":"TestLink","remote":"l"},{"class":"TestLink","remote":"r"},
                                                    {"class":"Pipe","remote":"s2"}]},
            {"class":"TestSource","id":"alone"}]})"));
        QStringList walked;
        for (const auto &[serial, element] : elementsOf(*model)) {
            const auto *vertex = dynamic_cast<const ZR::Vertex *>(element);
            // Each line holds the serial, class and tash; vertices add their depth and the serials
            // elements() collects upstream, including the vertex itself; the line ends with the
            // serial that model->element() returns for the tash.
            QString line = QStringLiteral("%1 %2 %3").arg(serial).arg(element->className(), element->tash().toHex());
            if (vertex) {
                std::map<int, const ZR::Element *> upstream;
                vertex->elements(upstream);
                QStringList serials;
                for (const auto &entry : upstream)
                    serials << QString::number(entry.first);
                line += QStringLiteral(" depth %1 upstream %2")
                            .arg(vertex->depth())
                            .arg(serials.join(QLatin1Char(',')));
            }
            line += QStringLiteral(" found %1").arg(model->element(element->tash())->serialNo());
            walked << line;
        }
        // Serials 2, 4, 10 and 12 share one tash and resolve to 12, the vertex alone, whose id
        // sorts first; 1 and 6 resolve to 6, the pipe under r. Depth counts vertex levels: sources
        // 1, l and r 2, top 3.
        const QStringList expected{
            "1 TestSource 68ce8af4856467393a49a34308f539f813e83d2d76a62290b5b3abd5029ac1f7 depth 1 upstream 1 found 6",
            "2 TestSource f8d97a86837d17aa59fe6eb545b03d8f1015216711ba9951d4f337068e7c0bae depth 1 upstream 2 found 12",
            "3 TestLink 779c13a5c8df4655db481d4e0ae7e50c72421850a3c8f34f734290a6bb8eb088 found 3",
            "4 Pipe f8d97a86837d17aa59fe6eb545b03d8f1015216711ba9951d4f337068e7c0bae found 12",
            "5 TestJoin 0f56fd5ed219d2b61033b2dc8ecb74ae18cdccf63014676b04255ecde374e959 depth 2 upstream 1,2,3,4,5 found 5",
            "6 Pipe 68ce8af4856467393a49a34308f539f813e83d2d76a62290b5b3abd5029ac1f7 found 6",
            "7 TestJoin edb675e62e492a4ed703d4328b7b8b741198330b0dcdac09fa7e19479ec4293f depth 2 upstream 1,6,7 found 7",
            "8 TestLink 50a6a2c07eb16e324bf5a4bba66270cf8a37632c086e2fa1c2c54ca6d7f1c360 found 8",
            "9 TestLink cf5e5b070a878d8301b65f35e77dc95882e99481fb0f8c8e7900f3bf5975a1cc found 9",
            "10 Pipe f8d97a86837d17aa59fe6eb545b03d8f1015216711ba9951d4f337068e7c0bae found 12",
            "11 TestJoin 20c960131b9d924799bdfc7af9dc392088393cfa8502962c35f5259514cd7a62 depth 3 upstream "
            "1,2,3,4,5,6,7,8,9,10,11 found 11",
            "12 TestSource f8d97a86837d17aa59fe6eb545b03d8f1015216711ba9951d4f337068e7c0bae depth 1 upstream 12 found 12",
        };
        QCOMPARE(walked.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(walked.at(i), expected.at(i));

        // Each element's state, by serial number, as three task tables give them.
        const std::vector<std::pair<std::map<int, State>, QString>> tables{
            {{}, "Ready Ready Waiting Waiting Waiting Waiting Waiting Waiting Waiting Waiting Waiting Ready"},
            {{{1, State::Complete}, {3, State::Complete}},
             "Complete Ready Complete Waiting Waiting Complete Ready Waiting Waiting Waiting Waiting Ready"},
            {{{1, State::Complete}, {2, State::Running}, {8, State::Error}},
             "Complete Running Ready Running Waiting Complete Ready Error Waiting Running Error Running"},
        };
        // A state set for one element shows on every element with the same tash: in the third
        // table only serial 2 is set Running, yet pipes 4 and 10 and source 12 read Running too.
        const auto all = elementsOf(*model);
        // In these tables sources start Ready and the rest Waiting. A link whose remote is
        // Complete is Ready (3). r is Ready once its only edge, pipe 6, is Complete, and top shows
        // Error because its edge 8 is in Error.
        for (const auto &[table, expectedStates] : tables) {
            Test::States states;
            for (const auto &[serial, state] : table)
                states.set(*all.at(serial), state);
            QStringList names;
            for (const auto &[serial, element] : all)
                names << ZR::TaskStateManager::stateName(element->state(states));
            QCOMPARE(names.join(QLatin1Char(' ')), expectedStates);
        }
    }

    // The factory builds a chain of any length, and the tash of its top
    // follows from the rule link by link.
    void longChainOnSmallStack()
    {
        // Each join has one edge to the previous vertex: odd positions use Pipe, even positions
        // use TestLink.
        constexpr int length = 5000;
        QString descriptor = QStringLiteral(R"({"name":"chain","vertices":[{"class":"TestSource","id":"v0"})");
        QString expected = sha(QStringLiteral("TestSource8"));
        for (int i = 1; i < length; ++i) {
            const bool piped = i % 2;
            descriptor += QStringLiteral(R"(,{"class":"TestJoin","id":"v%1","edges":[{"class":"%2","remote":"v%3"}]})")
                              .arg(i)
                              .arg(piped ? QStringLiteral("Pipe") : QStringLiteral("TestLink"))
                              .arg(i - 1);
            // A pipe's tash equals its remote's, while a link hashes "TestLink5" plus the remote's
            // tash. For i = 1 the edge is sha("TestSource8") and v1 = sha("TestJoin9" + edge); for
            // i = 2 the link hashes "TestLink5" + v1.
            const QString edge = piped ? expected : sha(QStringLiteral("TestLink5") + expected);
            expected = sha(QStringLiteral("TestJoin9") + edge);
        }
        descriptor += QStringLiteral("]}");

        QString top;
        size_t count = 0;
        // The build, the tash lookup and the element walk all run inside SmallStack::run; only the
        // top tash and the count leave the lambda.
        SmallStack::run([&] {
            const auto model = ModelFactory().create(descriptor);
            top = model->vertex(QStringLiteral("v%1").arg(length - 1))->tash().toHex();
            count = elementsOf(*model).size();
        });
        // 5000 vertices plus 4999 edges gives 2 × 5000 − 1 elements.
        QCOMPARE(count, size_t(2 * length - 1));
        QCOMPARE(top, expected);
    }

    void registrationReplaces()
    {
        // Returns a vertex creator that builds a Test::Source reporting the given class name and
        // computes its tash with calcTash before returning it.
        auto named = [](const char *name) {
            return [name](int serialNo, const QJsonObject &properties, const QString &id) {
                auto vertex = std::make_unique<Test::Source>(serialNo, properties, id, QString::fromLatin1(name));
                ZR::Element::calcTash(*vertex);
                return std::unique_ptr<ZR::Vertex>(std::move(vertex));
            };
        };
        const QString descriptor = QStringLiteral(
            R"({"name":"m","vertices":[{"class":"Swap","id":"a"},{"class":"TestJoin","id":"b","edges":[{"class":"Pipe","remote":"a"}]}]})");
        ModelFactory::registerVertex(QStringLiteral("Swap"), named("First"));
        ModelFactory factory;
        QCOMPARE(factory.create(descriptor)->vertex(QStringLiteral("a"))->className(), QStringLiteral("First"));
        // Registering the same name again replaces the creator, and the factory built earlier sees
        // the change on its next create().
        ModelFactory::registerVertex(QStringLiteral("Swap"), named("Second"));
        QCOMPARE(factory.create(descriptor)->vertex(QStringLiteral("a"))->className(), QStringLiteral("Second"));

        // Every new factory puts the pipe back.
        ModelFactory::registerEdge(QStringLiteral("Pipe"), &Test::Link::create);
        // Class of the single edge under b.
        auto edgeClass = [&](const ModelFactory &f) {
            const auto model = f.create(descriptor);
            return dynamic_cast<const ZR::Aggregation *>(model->vertex(QStringLiteral("b")))->edges().at(0)->className();
        };
        // Pipe now maps to Test::Link, even for a factory that already existed.
        QCOMPARE(edgeClass(factory), QStringLiteral("TestLink"));
        const ModelFactory fresh;
        // Constructing fresh restored Pipe in the shared table, so the older factory builds a Pipe
        // too.
        QCOMPARE(edgeClass(factory), QStringLiteral("Pipe"));
        QCOMPARE(edgeClass(fresh), QStringLiteral("Pipe"));
    }

    void failedBuildReleasesTheLock()
    {
        // A creator that throws during create() must leave the factory's lock released.
        ModelFactory factory;
        QVERIFY_THROWS_EXCEPTION(HN::Exception,
                                 factory.create(QStringLiteral(R"({"name":"m","vertices":[{"class":"NeedsModule","id":"a"}]})")));
        // A second build and a registration would block on a held mutex.
        ModelFactory::registerVertex(QStringLiteral("Later"), &Test::Source::create);
        // This build uses NeedsModule, now given its module, together with the class registered
        // after the failure.
        QVERIFY(factory.create(QStringLiteral(
            R"({"name":"m","vertices":[{"class":"NeedsModule","id":"a","properties":{"module":"x"}},{"class":"Later","id":"b"}]})")));
    }
};

QTEST_GUILESS_MAIN(TestModelFactory)
#include "tst_modelfactory.moc"
