#include "tests/engine/testelements.h"

#include "engine/model.h"
#include "engine/modelfactory.h"
#include "engine/pipe.h"
#include "framework/core/hnexception.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using ZR::ModelFactory;

namespace {

QString sha(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::unique_ptr<ZR::Vertex> needsModule(int serialNo, const QJsonObject &properties, const QString &id)
{
    if (!properties.contains(QStringLiteral("module")))
        throw HN::Exception(QStringLiteral("NeedsModule::create()"),
                            QStringLiteral("Error creating NeedsModule: missing module property"));
    return Test::Source::create(serialNo, properties, id);
}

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
        const QString factory = QStringLiteral("ModelFactory::I::create()");
        auto row = [&](const char *tag, const char *descriptor, const QString &message) {
            QTest::newRow(tag) << QString::fromUtf8(descriptor) << factory << message;
        };
        row("bad JSON", R"({"name":"m","vertices":[)", "Error: descriptor is not a valid Json document");
        row("empty text", "", "Error: descriptor is not a valid Json document");
        row("array at the top", R"([{"name":"m","vertices":[]}])", "Error: No model name");
        row("no name", R"({"vertices":[]})", "Error: No model name");
        row("empty name", R"({"name":"","vertices":[]})", "Error: No model name");
        row("numeric name", R"({"name":5,"vertices":[]})", "Error: No model name");
        row("no name, no vertices", R"({})", "Error: No model name");
        row("no vertices", R"({"name":"m"})", "Error: Model contains no vertices");
        row("vertices not an array", R"({"name":"m","vertices":{}})", "Error: vertices is not an array");
        row("vertex without class", R"({"name":"m","vertices":[{"id":"a"}]})", "Error: vertex missing class or id");
        row("vertex without id", R"({"name":"m","vertices":[{"class":"TestSource"}]})",
            "Error: vertex missing class or id");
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
        row("remote listed later",
            R"({"name":"m","vertices":[{"class":"TestJoin","id":"b","edges":[{"class":"TestLink","remote":"a"}]},
                {"class":"TestSource","id":"a"}]})",
            "Error: remote vertex a does not exist");
        row("missing remote before unknown class",
            R"({"name":"m","vertices":[{"class":"TestJoin","id":"b","edges":[{"class":"Nope","remote":"x"}]}]})",
            "Error: remote vertex x does not exist");
        row("unknown edge class",
            R"({"name":"m","vertices":[{"class":"TestSource","id":"a"},
                {"class":"TestJoin","id":"b","edges":[{"class":"Nope","remote":"a"}]}]})",
            "Error: unknown class Nope");
        row("edge class before aggregation class",
            R"({"name":"m","vertices":[{"class":"TestSource","id":"a"},
                {"class":"Unknown","id":"b","edges":[{"class":"Nope","remote":"a"}]}]})",
            "Error: unknown class Nope");
        row("edge creator gives nothing",
            R"({"name":"m","vertices":[{"class":"TestSource","id":"a"},
                {"class":"TestJoin","id":"b","edges":[{"class":"NullEdge","remote":"a"}]}]})",
            "Error: could not create edge for NullEdge");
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
        QTest::newRow("duplicate vertex")
            << QStringLiteral(R"({"name":"m","vertices":[{"class":"TestSource","id":"a"},{"class":"TestSource","id":"a"}]})")
            << QStringLiteral("Model::add()") << QStringLiteral("Error adding duplicate Vertex a to Model m");
        QTest::newRow("creator's own error")
            << QStringLiteral(R"({"name":"m","vertices":[{"class":"NeedsModule","id":"a"}]})")
            << QStringLiteral("NeedsModule::create()")
            << QStringLiteral("Error creating NeedsModule: missing module property");

        const QString refused = QStringLiteral("/\\'\"*#?$|@:`");
        for (const QChar c : refused) {
            QJsonObject root{{"name", QStringLiteral("a%1b").arg(c)}, {"vertices", QJsonArray()}};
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
        QTest::newRow("punctuation that is allowed") << "a-b_c.d (e) [f] {g} ~!%^&+=,;<>";
        QTest::newRow("non-ASCII") << QString::fromUtf8(u8"Modèl €");
    }
    void acceptedNames()
    {
        QFETCH(QString, name);
        QJsonObject root{{"name", name}, {"vertices", QJsonArray()}, {"secrets", QJsonObject{{"k", "v"}}}};
        const QString descriptor = QString::fromUtf8(QJsonDocument(root).toJson());
        const auto model = ModelFactory().create(descriptor);
        QVERIFY(model);
        QCOMPARE(model->name(), name);
        QVERIFY(elementsOf(*model).empty());
        QCOMPARE(model->mash().toHex(), sha(descriptor));
    }

    void serialNumbers()
    {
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
        QCOMPARE(b->edges().at(1)->className(), QStringLiteral("Pipe"));
        QCOMPARE(b->edges().at(1)->remote(), z);
        QCOMPARE(b->serialNo(), 4);
        QCOMPARE(model->vertex(QStringLiteral("a"))->serialNo(), 5);
        QCOMPARE(model->vertex(QStringLiteral("c"))->serialNo(), 6);
        QVERIFY(!model->vertex(QStringLiteral("Z")));
        int serial = 1;
        for (const auto &[key, element] : all)
            QCOMPARE(key, serial++);

        // Vertices in id order, each followed by its edges: the pipe under b
        // comes before z, with which it shares its tash.
        QCOMPARE(model->element(z->tash()), static_cast<const ZR::Element *>(b->edges().at(1)));
        QCOMPARE(model->element(b->edges().at(0)->tash()), static_cast<const ZR::Element *>(b->edges().at(0)));
        QCOMPARE(model->element(b->tash()), static_cast<const ZR::Element *>(b));
        QVERIFY(!model->element(ZR::Tash(HN::Hash::fromString(QStringLiteral("none")))));
    }

    void positions_data()
    {
        QTest::addColumn<QString>("members");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::newRow("both") << R"("xPos":10,"yPos":-20)" << 10 << -20;
        QTest::newRow("x only") << R"("xPos":10)" << 0 << 0;
        QTest::newRow("y only") << R"("yPos":10)" << 0 << 0;
        QTest::newRow("fraction") << R"("xPos":1.5,"yPos":3)" << 0 << 3;
        QTest::newRow("integral double") << R"("xPos":2.0,"yPos":3e2)" << 2 << 300;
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
        QCOMPARE(first->properties().size(), size_t(2));
        QCOMPARE(first->properties().at("p").toInt(), 1);
        QCOMPARE(second->properties().at("p").toInt(), 3);
        QCOMPARE(b->properties().at("p").toInt(), 4);
        QCOMPARE(model->properties().size(), size_t(2));

        QCOMPARE(a->tash().toHex(), sha(QStringLiteral("TestSource8p:2q:modelv:own")));
        QCOMPARE(first->tash().toHex(), sha(QStringLiteral("TestLink5p:1q:model") + a->tash().toHex()));
        QStringList inputs{first->tash().toHex(), second->tash().toHex()};
        inputs.sort();
        QCOMPARE(b->tash().toHex(), sha(QStringLiteral("TestJoin9p:4q:model") + inputs.join(QString())));
    }

    void mashAndTashes()
    {
        const QString compact = QStringLiteral(
            R"({"name":"m","vertices":[{"class":"TestSource","id":"a"},{"class":"TestJoin","id":"b","edges":[{"class":"TestLink","remote":"a"}]}]})");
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
        for (const QString &same : {indented, withSecrets}) {
            const auto model = factory.create(same);
            QCOMPARE(model->mash().toHex(), sha(same));
            QVERIFY(model->mash() != base->mash());
            QCOMPARE(tashes(*model), tashes(*base));
        }
        const auto changed = factory.create(withProperty);
        const QStringList before = tashes(*base);
        const QStringList after = tashes(*changed);
        QCOMPARE(after.size(), 3);
        for (int i = 0; i < after.size(); ++i)
            QVERIFY(after.at(i) != before.at(i));
    }

    void registrationReplaces()
    {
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
        ModelFactory::registerVertex(QStringLiteral("Swap"), named("Second"));
        QCOMPARE(factory.create(descriptor)->vertex(QStringLiteral("a"))->className(), QStringLiteral("Second"));

        // Every new factory puts the pipe back.
        ModelFactory::registerEdge(QStringLiteral("Pipe"), &Test::Link::create);
        auto edgeClass = [&](const ModelFactory &f) {
            const auto model = f.create(descriptor);
            return dynamic_cast<const ZR::Aggregation *>(model->vertex(QStringLiteral("b")))->edges().at(0)->className();
        };
        QCOMPARE(edgeClass(factory), QStringLiteral("TestLink"));
        const ModelFactory fresh;
        QCOMPARE(edgeClass(factory), QStringLiteral("Pipe"));
        QCOMPARE(edgeClass(fresh), QStringLiteral("Pipe"));
    }

    void failedBuildReleasesTheLock()
    {
        ModelFactory factory;
        QVERIFY_THROWS_EXCEPTION(HN::Exception,
                                 factory.create(QStringLiteral(R"({"name":"m","vertices":[{"class":"NeedsModule","id":"a"}]})")));
        // A second build and a registration would block on a held mutex.
        ModelFactory::registerVertex(QStringLiteral("Later"), &Test::Source::create);
        QVERIFY(factory.create(QStringLiteral(
            R"({"name":"m","vertices":[{"class":"NeedsModule","id":"a","properties":{"module":"x"}},{"class":"Later","id":"b"}]})")));
    }
};

QTEST_GUILESS_MAIN(TestModelFactory)
#include "tst_modelfactory.moc"
