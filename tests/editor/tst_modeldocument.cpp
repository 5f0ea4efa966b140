/*
 * Qt Test suite for the editor's model descriptors: the canvas must write compact JSON in a fixed
 * order, read it back, and keep the same bytes across saves. Each test builds a GraphicsView
 * canvas, either by placing items with the helpers below or by loading a descriptor through
 * loadModel or loadFile. It then checks the compact JSON, the hashes, or the state of the items
 * and the document. The data-driven tests feed builders, descriptors and expected texts through
 * QFETCH. The chain tests check reading and writing at depths that would exhaust the stack of a
 * walk that recursed once per vertex.
 */
#include "tests/editor/canvastest.h"
#include "editor/graphicsedgeitem.h"
#include "editor/graphicslayeritem.h"
#include "editor/graphicslossfileitem.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/modeldescriptor.h"
#include "editor/modeldocument.h"
#include "engine/model.h"
#include "engine/modelfactory.h"
#include "engine/vertex.h"
#include "framework/core/hnhash.h"
#include "framework/core/hnsystemtools.h"
#include "tests/common/guitest.h"
#include "tests/common/smallstack.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

using Properties = std::map<QString, QVariant>;

// Builds an item of type T from an id and its own properties, adds it to the canvas scene and only
// then moves it. The golden rows show that saved positions are offsets from the items themselves,
// so the absolute point matters only relative to the other items.
template <typename T>
T *place(GraphicsView &view, const QString &id, const QPointF &at, const Properties &properties = {})
{
    auto *item = new T(id, properties);
    view.canvasScene()->addItem(item);
    item->setPos(at);
    return item;
}

// Makes a single edge item for the pair from→to and gives it one named edge per record, in the
// order given. Several records on one pair are therefore written as several edges with the same
// remote.
GraphicsEdgeItem *link(GraphicsView &view, GraphicsVertexItem *from, GraphicsVertexItem *to,
                          const std::vector<EdgeInfo> &records)
{
    auto *edge = new GraphicsEdgeItem(from, to);
    for (const EdgeInfo &record : records)
        edge->addEdge(record.name, record.properties);
    view.canvasScene()->addItem(edge);
    return edge;
}

// The view's descriptor as compact JSON bytes, which the tests compare byte for byte with their
// expected texts.
QByteArray compact(const GraphicsView &view)
{
    return view.toJson().toJson(QJsonDocument::Compact);
}

// Raw file bytes with no text decoding, so comparisons see exactly what a save wrote.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Each vertex fed by the one before, v0 an import; spaced out downwards.
QByteArray chainDescriptor(int length)
{
    // For length 3 this gives v0 (an import), then v1 at yPos 150 fed by v0, then v2 at yPos 300
    // fed by v1.
    QByteArray descriptor = R"({"name":"Chain","vertices":[{"class":"LossFileImportVertex","id":"v0",)"
                            R"("properties":{"filename":"f"}})";
    // Starts at 1 because v0 is already in the text; each later entry brings its own leading
    // comma, so no trailing comma is left.
    for (int i = 1; i < length; ++i)
        descriptor += QStringLiteral(R"(,{"class":"PassThroughVertex","id":"v%1","yPos":%2,"xPos":0,)"
                                     R"("edges":[{"class":"Pipe","remote":"v%3"}]})")
                          .arg(i)
                          .arg(i * 150)
                          .arg(i - 1)
                          .toUtf8();
    // Closes the vertices array and the root object.
    return descriptor + "]}";
}

using Builder = std::function<void(GraphicsView &)>;

} // namespace

// Lets the std::function type serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Builder)

class TestModelDocument : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test slot, so every test below can load and write its vertex and
    // edge classes.
    void initTestCase() { ZR::registerElementClasses(); }

    void golden_data();
    void golden();
    void stableAcrossSaves();
    void foreignDescriptorKept();
    void classFromModelPropertiesKept();
    void twoEdgesFromOneRemote();
    void loadedClassKept_data();
    void loadedClassKept();
    void extremePositions_data();
    void extremePositions();
    void loadFailures_data();
    void loadFailures();
    void untouchedLoadIsUnchanged();
    void depthOfCycleEnds();
    void longChainOpens();
    void longChainOnSmallStack();
    void branchingLoadSavePinned();
};

// Each row pairs a builder that fills an empty view with the exact compact text the view must then
// write. Keys come out in sorted order, and empty properties are left out.
void TestModelDocument::golden_data()
{
    QTest::addColumn<Builder>("build");
    QTest::addColumn<QByteArray>("expected");
    // An empty canvas still writes the default name and an empty vertices array.
    QTest::newRow("new model") << Builder([](GraphicsView &) {}) << QByteArray(R"({"name":"NewModel","vertices":[]})");
    // A layer item with no module is written as a PassThroughVertex. It gets an empty edges array,
    // and its point (0,0) is saved as (1,1).
    QTest::newRow("unfed layer") << Builder([](GraphicsView &v) { place<GraphicsLayerItem>(v, "L", {0, 0}); })
                                 << QByteArray(R"({"name":"NewModel","vertices":[{"class":"PassThroughVertex",)"
                                               R"("edges":[],"id":"L","xPos":1,"yPos":1}]})");
    // Both records sit on one edge item and come out as two edges with remote A, in record order.
    // The record with properties is written as a LossFileEdge, and B's module makes it a
    // LayerVertex saved at x 300+1.
    QTest::newRow("pipe and loss-file edge")
        << Builder([](GraphicsView &v) {
               auto *a = place<GraphicsLossFileItem>(v, "A", {0, 0});
               auto *b = place<GraphicsLayerItem>(v, "B", {300, 0}, {{"module", "m"}});
               link(v, a, b, {{"in", {}}, {"f", {{"share", 0.5}}}});
           })
        << QByteArray(R"({"name":"NewModel","vertices":[{"class":"LossFileImportVertex","id":"A","xPos":1,"yPos":1},)"
                      R"({"class":"LayerVertex","edges":[{"class":"Pipe","name":"in","remote":"A"},)"
                      R"({"class":"LossFileEdge","name":"f","properties":{"share":0.5},"remote":"A"}],)"
                      R"("id":"B","properties":{"module":"m"},"xPos":301,"yPos":1}]})");
    // A and b are both sources, so id decides their order, and "A" precedes "b" because uppercase
    // letters have lower code points. C's edges are also ordered by remote, even though b was
    // linked first.
    QTest::newRow("A, b, C")
        << Builder([](GraphicsView &v) {
               auto *b = place<GraphicsLossFileItem>(v, "b", {0, 0});
               auto *a = place<GraphicsLossFileItem>(v, "A", {0, 200});
               auto *c = place<GraphicsLayerItem>(v, "C", {300, 100});
               link(v, b, c, {{"e", {}}});
               link(v, a, c, {{"e", {}}});
           })
        << QByteArray(R"({"name":"NewModel","vertices":[{"class":"LossFileImportVertex","id":"A","xPos":1,"yPos":201},)"
                      R"({"class":"LossFileImportVertex","id":"b","xPos":1,"yPos":1},)"
                      R"({"class":"PassThroughVertex","edges":[{"class":"Pipe","name":"e","remote":"A"},)"
                      R"({"class":"Pipe","name":"e","remote":"b"}],"id":"C","xPos":301,"yPos":101}]})");
    // Offsets are taken from the leftmost and topmost item: L at (500,300) becomes (1,1) and M at
    // (800,600) becomes (301,301). A module key, even an empty one, makes the loss file item a
    // LossFileGenVertex.
    QTest::newRow("relative to the items")
        << Builder([](GraphicsView &v) {
               place<GraphicsLayerItem>(v, "L", {500, 300});
               place<GraphicsLossFileItem>(v, "M", {800, 600}, {{"module", ""}, {"iterations", 10}});
           })
        << QByteArray(R"({"name":"NewModel","vertices":[{"class":"PassThroughVertex","edges":[],"id":"L","xPos":1,"yPos":1},)"
                      R"({"class":"LossFileGenVertex","id":"M","properties":{"iterations":10,"module":""},)"
                      R"("xPos":301,"yPos":301}]})");
    // Z is written before A although its id sorts later, because a source comes before the vertex
    // it feeds. An empty edge name is still written as "name":"".
    QTest::newRow("depth before id")
        << Builder([](GraphicsView &v) {
               auto *z = place<GraphicsLossFileItem>(v, "Z", {0, 0});
               auto *a = place<GraphicsLayerItem>(v, "A", {300, 0});
               link(v, z, a, {{"", {}}});
           })
        << QByteArray(R"({"name":"NewModel","vertices":[{"class":"LossFileImportVertex","id":"Z","xPos":1,"yPos":1},)"
                      R"({"class":"PassThroughVertex","edges":[{"class":"Pipe","name":"","remote":"Z"}],"id":"A",)"
                      R"("xPos":301,"yPos":1}]})");
}

// Runs one golden row: the written bytes must match, and the model hash must equal the hash of the
// expected text. That ties the hash to the same compact form.
void TestModelDocument::golden()
{
    QFETCH(Builder, build);
    QFETCH(QByteArray, expected);
    CanvasTest::Settings settings;
    GraphicsView view;
    build(view);
    QCOMPARE(compact(view), expected);
    QCOMPARE(view.modelHash(view.toJson()), HN::Hash::fromString(QString::fromUtf8(expected)).toHex());
}

// A layer fed by several sources, saved and loaded three times: the file's
// bytes never change, and its SHA-256 is both the model hash and the mash.
void TestModelDocument::stableAcrossSaves()
{
    CanvasTest::Settings settings;
    const QString path = settings.path(QStringLiteral("m.zrm"));
    QByteArray first;
    {
        GraphicsView view;
        auto *a = place<GraphicsLossFileItem>(view, "A", {0, 0}, {{"filename", "a.csv"}});
        auto *b = place<GraphicsLossFileItem>(view, "B", {0, 200}, {{"filename", "b.csv"}});
        auto *c = place<GraphicsLossFileItem>(view, "C", {0, 400}, {{"filename", "c.csv"}});
        auto *l = place<GraphicsLayerItem>(view, "L", {300, 200});
        // Links are made in the order C, A, B; the checks below show the saved file orders them by
        // remote id instead.
        link(view, c, l, {{"c", {}}});
        link(view, a, l, {{"a1", {}}, {"a2", {{"w", 2}}}});
        link(view, b, l, {{"b", {}}});
        QVERIFY(view.saveTo(path));
        first = readAll(path);
        QVERIFY(first.indexOf("\"remote\":\"A\"") < first.indexOf("\"remote\":\"B\""));
        QVERIFY(first.indexOf("\"remote\":\"B\"") < first.indexOf("\"remote\":\"C\""));
        // Within one edge item the records keep the order they were added in.
        QVERIFY(first.indexOf("a1") < first.indexOf("a2"));
    }
    // Three separate load-save cycles, each on a fresh view; every one must leave the file exactly
    // as the first save wrote it.
    for (int cycle = 0; cycle < 3; ++cycle) {
        GraphicsView view;
        view.loadFile(path);
        // A file in the editor's own compact form loads as unmodified.
        QVERIFY(!view.isModified());
        QVERIFY(view.saveTo(path));
        const QByteArray bytes = readAll(path);
        QCOMPARE(bytes, first);
        // The file's hash must agree with the document's stored hash, the view's model hash and
        // the engine factory's mash of the same bytes.
        const QString sha = HN::Hash::fromFileContents(path).toHex();
        QCOMPARE(view.document().hash, sha);
        QCOMPARE(view.modelHash(view.toJson()), sha);
        QCOMPARE(ZR::ModelFactory().create(QString::fromUtf8(bytes))->mash().toHex(), sha);
    }
}

// What the editor does not edit still survives a load and a save: the root's
// properties and secrets, each element's own properties (not the merged
// ones), pipes, and a wrapped loss file.
void TestModelDocument::foreignDescriptorKept()
{
    CanvasTest::Settings settings;
    // Written with line breaks and members out of order, and with positions at 0; the view must
    // still keep every part of it.
    const QByteArray foreign = R"({"name":"Foreign","properties":{"Currency":"EUR"},"secrets":{"token":"t"},
        "vertices":[{"class":"LossFileWrapperVertex","id":"w","xPos":0,"yPos":0,"properties":{"lossFile":"ab"}},
        {"class":"PassThroughVertex","id":"p","xPos":300,"yPos":0,
         "edges":[{"class":"Pipe","remote":"w","name":"in"}]}]})";
    const QString path = settings.path(QStringLiteral("foreign.zrm"));
    QVERIFY(HN::SystemTools::writeTextFile(QString::fromUtf8(foreign), path));
    GraphicsView view;
    view.loadFile(path);
    QCOMPARE(view.document().name, QStringLiteral("Foreign"));
    QCOMPARE(view.document().properties, (Properties{{"Currency", "EUR"}}));
    QCOMPARE(view.document().secrets, (Properties{{"token", "t"}}));
    // The same model in compact form: keys sorted, positions shifted to start at 1, nothing
    // dropped.
    const QByteArray expected =
        R"({"name":"Foreign","properties":{"Currency":"EUR"},"secrets":{"token":"t"},"vertices":[)"
        R"({"class":"LossFileWrapperVertex","id":"w","properties":{"lossFile":"ab"},"xPos":1,"yPos":1},)"
        R"({"class":"PassThroughVertex","edges":[{"class":"Pipe","name":"in","remote":"w"}],"id":"p","xPos":301,"yPos":1}]})";
    QCOMPARE(compact(view), expected);
    // Loading this file does not mark the view modified, even though its text differs from what
    // the editor would write.
    QVERIFY(!view.isModified());
    QVERIFY(view.saveTo(path));
    // The save rewrites the file in compact form.
    QCOMPARE(readAll(path), expected);
}

// A layer whose module only the model's properties name stays a layer, and
// computes the same.
void TestModelDocument::classFromModelPropertiesKept()
{
    CanvasTest::Settings settings;
    // Only the root properties carry a module; vertex l has no properties of its own and no yPos.
    const QByteArray foreign = R"({"name":"m","properties":{"module":"abc"},"vertices":[
        {"class":"LossFileImportVertex","id":"a","properties":{"filename":"f"}},
        {"class":"LayerVertex","id":"l","xPos":300,"edges":[{"class":"Pipe","remote":"a"}]}]})";
    GraphicsView view;
    QVERIFY(view.loadModel(foreign));
    const QByteArray saved = compact(view);
    // The saved l carries the module in its own properties, which keeps it a LayerVertex.
    QVERIFY(saved.contains(R"({"class":"LayerVertex","edges":[{"class":"Pipe","name":"","remote":"a"}],"id":"l",)"
                           R"("properties":{"module":"abc"})"));
    // Comparing the engine's tash of l from both texts shows the saved model computes the same as
    // the one that was loaded.
    const ZR::ModelFactory factory;
    QCOMPARE(factory.create(QString::fromUtf8(saved))->vertex(QStringLiteral("l"))->tash(),
             factory.create(QString::fromUtf8(foreign))->vertex(QStringLiteral("l"))->tash());
}

void TestModelDocument::twoEdgesFromOneRemote()
{
    CanvasTest::Settings settings;
    GraphicsView view;
    QVERIFY(view.loadModel(R"({"name":"m","vertices":[{"class":"LossFileImportVertex","id":"a","properties":{"filename":"f"}},
        {"class":"PassThroughVertex","id":"l","xPos":300,"edges":[{"class":"Pipe","remote":"a","name":"one"},
        {"class":"LossFileEdge","remote":"a","name":"two","properties":{"k":1}}]}]})"));
    // Two edges from the same remote are merged into one edge item, with its records in file
    // order.
    const QList<GraphicsEdgeItem *> edges = view.canvasScene()->edgeItems();
    QCOMPARE(edges.size(), 1);
    QCOMPARE(int(edges.first()->edges().size()), 2);
    QCOMPARE(edges.first()->edges()[0].name, QStringLiteral("one"));
    QCOMPARE(edges.first()->edges()[1].properties, (Properties{{"k", 1}}));
    const QByteArray text = compact(view);
    // Written back as two separate entries, in their original order and each with its own class.
    QVERIFY(text.contains(R"("edges":[{"class":"Pipe","name":"one","remote":"a"},)"
                          R"({"class":"LossFileEdge","name":"two","properties":{"k":1},"remote":"a"}])"));
}

// Another program may give a vertex a "module" its class does not run; the
// canvas must not turn it into the class that would run it. The class
// follows the key only once the user adds or removes it.
void TestModelDocument::loadedClassKept_data()
{
    // Rows 1 and 2 load a class that ignores its module, so dropping the key leaves the class
    // unchanged. The last two rows add the key to vertices that lack it.
    QTest::addColumn<QByteArray>("vertex");
    QTest::addColumn<QString>("toggled"); // class once "module" is added or removed
    QTest::newRow("import with a module")
        << QByteArray(R"({"class":"LossFileImportVertex","id":"v","properties":{"filename":"f","module":"m"}})")
        << "LossFileImportVertex";
    QTest::newRow("pass-through with a module")
        << QByteArray(R"({"class":"PassThroughVertex","id":"v","edges":[],"properties":{"module":"m"}})")
        << "PassThroughVertex";
    QTest::newRow("generator")
        << QByteArray(R"({"class":"LossFileGenVertex","id":"v","properties":{"iterations":5,"module":"m"}})")
        << "LossFileImportVertex";
    QTest::newRow("layer") << QByteArray(R"({"class":"LayerVertex","id":"v","edges":[],"properties":{"module":"m"}})")
                           << "PassThroughVertex";
    QTest::newRow("pass-through given a module")
        << QByteArray(R"({"class":"PassThroughVertex","id":"v","edges":[]})") << "LayerVertex";
    QTest::newRow("import given a module")
        << QByteArray(R"({"class":"LossFileImportVertex","id":"v","properties":{"filename":"f"}})")
        << "LossFileGenVertex";
}

void TestModelDocument::loadedClassKept()
{
    QFETCH(QByteArray, vertex);
    QFETCH(QString, toggled);
    CanvasTest::Settings settings;
    // The class the row's JSON names, read straight from the row so it can be compared with the
    // item and the saved model.
    const QString loaded = QJsonDocument::fromJson(vertex).object().value(QStringLiteral("class")).toString();
    GraphicsView view;
    QVERIFY(view.loadModel(R"({"name":"m","vertices":[)" + vertex + "]}"));
    GraphicsVertexItem *item = view.canvasScene()->vertexItems().first();
    // The canvas item keeps the loaded class, even where its properties would have chosen another.
    QCOMPARE(item->className(), loaded);
    const QByteArray saved = compact(view);
    // The kept class also survives a save and a load through the engine factory.
    QCOMPARE(ZR::ModelFactory().create(QString::fromUtf8(saved))->vertex(QStringLiteral("v"))->className(), loaded);
    // A pasted copy is the same kind of vertex.
    std::unique_ptr<GraphicsVertexItem> copy;
    // Copies are made with the constructor that takes a new id and a source item. Any item that is
    // not a layer item is treated as a loss file item here.
    if (auto *layer = dynamic_cast<GraphicsLayerItem *>(item))
        copy = std::make_unique<GraphicsLayerItem>(QStringLiteral("c"), layer);
    else
        copy = std::make_unique<GraphicsLossFileItem>(QStringLiteral("c"), static_cast<GraphicsLossFileItem *>(item));
    QCOMPARE(copy->className(), loaded);

    // A reference, so the edits below act on the item's own map.
    Properties &properties = item->properties();
    const Properties original = properties;
    // erase returns how many keys it removed: zero means there was no module, so one is added
    // instead. Each row therefore flips whether the key is present.
    if (!properties.erase(QStringLiteral("module")))
        properties[QStringLiteral("module")] = QStringLiteral("m");
    // Once the key is edited, the class follows it again.
    QCOMPARE(item->className(), toggled);
    // Putting the loaded properties back brings the loaded class back as well.
    properties = original;
    QCOMPARE(item->className(), loaded);
}

// The factory takes any 32-bit position; saved offsets from such boxes
// must not wrap.
void TestModelDocument::extremePositions_data()
{
    // The expected values are those of boxes held within ±1e9. In "both ends", a's x becomes -1e9
    // and b's becomes 1e9, so b is saved at 2e9 + 1 = 2000000001, which still fits an int. In
    // "least", a at the minimum is held at -1e9, so b at 0 is saved 1e9 + 1 from it.
    QTest::addColumn<QPoint>("a");
    QTest::addColumn<QPoint>("b");
    QTest::addColumn<QPoint>("savedA");
    QTest::addColumn<QPoint>("savedB");
    const int least = std::numeric_limits<int>::min();
    const int most = std::numeric_limits<int>::max();
    QTest::newRow("both ends") << QPoint(least, 0) << QPoint(most, most) << QPoint(1, 1)
                               << QPoint(2000000001, 1000000001);
    QTest::newRow("least") << QPoint(least, least) << QPoint(0, 0) << QPoint(1, 1) << QPoint(1000000001, 1000000001);
    QTest::newRow("most") << QPoint(most, most) << QPoint(0, 0) << QPoint(1000000001, 1000000001) << QPoint(1, 1);
}

void TestModelDocument::extremePositions()
{
    QFETCH(QPoint, a);
    QFETCH(QPoint, b);
    QFETCH(QPoint, savedA);
    QFETCH(QPoint, savedB);
    CanvasTest::Settings settings;
    GraphicsView view;
    QVERIFY(view.loadModel(QStringLiteral(R"({"name":"m","vertices":[)"
                                          R"({"class":"PassThroughVertex","id":"a","edges":[],"xPos":%1,"yPos":%2},)"
                                          R"({"class":"PassThroughVertex","id":"b","edges":[],"xPos":%3,"yPos":%4}]})")
                               .arg(a.x())
                               .arg(a.y())
                               .arg(b.x())
                               .arg(b.y())
                               .toUtf8()));
    // Positions are read as int, which works only because every saved offset stays below the int
    // limit.
    const QJsonArray vertices = view.toJson().object().value(QStringLiteral("vertices")).toArray();
    QCOMPARE(vertices.size(), 2);
    auto at = [](const QJsonValue &v) {
        return QPoint(v[QStringLiteral("xPos")].toInt(), v[QStringLiteral("yPos")].toInt());
    };
    QCOMPARE(at(vertices[0]), savedA);
    QCOMPARE(at(vertices[1]), savedB);
    // The box stays where a move could have put it.
    const QPointF pos = view.canvasScene()->findVertex(QStringLiteral("a"))->pos();
    // Checks that the loaded box was held within the ±1e9 range.
    QVERIFY(std::abs(pos.x()) <= 1e9 && std::abs(pos.y()) <= 1e9);
}

void TestModelDocument::loadFailures_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<QString>("message");
    // Broken JSON and an empty file give the same message.
    QTest::newRow("not json") << QByteArray("{") << "Error: descriptor is not a valid Json document.";
    QTest::newRow("empty file") << QByteArray("") << "Error: descriptor is not a valid Json document.";
    // No file (a null descriptor), or a folder in its place.
    QTest::newRow("missing") << QByteArray() << "The file does not exist.";
    // "/" is not written to the file: it tells the test to create a directory where the file would
    // be.
    QTest::newRow("folder") << QByteArray("/") << "The file could not be read: file to open is a directory.";
    QTest::newRow("no name") << QByteArray(R"({"vertices":[]})") << "Error: No model name.";
    QTest::newRow("bad name") << QByteArray(R"({"name":"a:b","vertices":[]})")
                              << "Error: Model name contains URL-unfriendly characters.";
    QTest::newRow("missing remote")
        << QByteArray(R"({"name":"m","vertices":[{"class":"PassThroughVertex","id":"l","edges":[{"class":"Pipe","remote":"x"}]}]})")
        << "Error: remote vertex x does not exist.";
    QTest::newRow("duplicate")
        << QByteArray(R"({"name":"m","vertices":[{"class":"PassThroughVertex","id":"l","edges":[]},)"
                      R"({"class":"PassThroughVertex","id":"l","edges":[]}]})")
        << "Error adding duplicate Vertex l to Model m.";
    // Every row's message is placed after the file line in the box text the test checks.
    QTest::newRow("unknown class") << QByteArray(R"({"name":"m","vertices":[{"class":"Foo","id":"f"}]})")
                                   << "Error: unknown vertex class Foo.";
    // The engine refuses these files, so the editor must not open them.
    QTest::newRow("latin-1") << QByteArray("{\"name\":\"Mod\xe8le\",\"vertices\":[]}")
                             << "Error: descriptor is not valid UTF-8 text.";
    // The length is given explicitly because the bytes contain zeros, which would cut a plain
    // C-string construction short at the first one.
    QTest::newRow("utf-16") << QByteArray("\xff\xfe{\0\"\0n\0\"\0:\0\"\0m\0\"\0}\0", 20)
                            << "Error: descriptor is not valid UTF-8 text.";
}

void TestModelDocument::loadFailures()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(QString, message);
    CanvasTest::Settings settings;
    const QString path = settings.path(QStringLiteral("bad.zrm"));
    // Builds the case the row asks for: a directory, no file at all for a null descriptor, or the
    // file with the row's exact bytes.
    if (descriptor == "/") {
        QVERIFY(QDir().mkpath(path));
    } else if (!descriptor.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The write count is checked so that a short write cannot pass for a load failure.
        QCOMPARE(file.write(descriptor), descriptor.size());
        file.close();
    }
    GraphicsView view;
    // An item already on the canvas, so the checks below show that a failed load clears it.
    place<GraphicsLayerItem>(view, "old", {0, 0});
    GuiTest::BoxAnswer box;
    // The error box is answered with Ok and captured, so its title and text can be checked without
    // a user.
    GuiTest::answerBox(QMessageBox::Ok, &box);
    // A failed load returns false and shows exactly one box.
    QVERIFY(!view.loadFile(path));
    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("Problem Loading Model"));
    // The file first, then what is wrong with it.
    QCOMPARE(box.text, QStringLiteral("The model file '%0' could not be loaded.\n\n%1").arg(path, message));
    // A new, empty model without a file.
    QCOMPARE(view.document().name, QStringLiteral("NewModel"));
    QVERIFY(view.document().fileName.isEmpty());
    QVERIFY(view.canvasScene()->vertexItems().isEmpty());
    QVERIFY(!view.isModified());
}

void TestModelDocument::untouchedLoadIsUnchanged()
{
    CanvasTest::Settings settings;
    const QString path = settings.path(QStringLiteral("pretty.zrm"));
    // Indented, members out of order: not the editor's own form.
    QVERIFY(HN::SystemTools::writeTextFile(QStringLiteral(R"({
        "vertices": [ { "id": "a", "class": "LossFileImportVertex", "properties": { "filename": "f" } } ],
        "name": "Pretty" })"),
                                           path));
    GraphicsView view;
    view.loadFile(path);
    QCOMPARE(view.document().fileName, path);
    QCOMPARE(view.document().name, QStringLiteral("Pretty"));
    // The stored hash differs from the hash of the file's bytes, because this file is not in the
    // editor's compact form.
    QVERIFY(view.document().hash != HN::Hash::fromFileContents(path).toHex());
    QVERIFY(view.maybeSave()); // no box: it would not be answered
    // Renaming a vertex is enough to mark the view modified.
    view.canvasScene()->vertexItems().first()->setId(QStringLiteral("b"));
    QVERIFY(view.isModified());
}

// A canvas can hold a cycle only through a fault elsewhere; writing it must
// still end.
void TestModelDocument::depthOfCycleEnds()
{
    CanvasTest::Settings settings;
    GraphicsView view;
    auto *a = place<GraphicsLayerItem>(view, "A", {0, 0});
    auto *b = place<GraphicsLayerItem>(view, "B", {300, 0});
    link(view, a, b, {{"", {}}});
    link(view, b, a, {{"", {}}});
    // Writing ends and still includes both vertices of the cycle.
    QCOMPARE(view.toJson().object().value(QStringLiteral("vertices")).toArray().size(), 2);
}

// Each vertex fed by the one before: the factory takes any length, so the
// canvas must open it too, and write the chain in order.
void TestModelDocument::longChainOpens()
{
    // Long enough to overflow the stack of a recursive walk under the
    // sanitizers; the full 200 000 takes minutes there.
    const int length = 50000;
    // 50000 vertices, each one deeper than the last.
    const QByteArray descriptor = chainDescriptor(length);
    CanvasTest::Settings settings;
    const QString path = settings.path(QStringLiteral("chain.zrm"));
    QVERIFY(HN::SystemTools::writeTextFile(QString::fromUtf8(descriptor), path));
    GraphicsView view;
    // A refusal would be a box; it is closed at once, so that the test fails
    // rather than waits.
    bool refused = false;
    // Any message box is answered with Ok and sets refused, so a refusal shows up as a failed
    // check.
    GuiTest::answerMessageBox(QMessageBox::Ok, 0, &refused);
    view.loadFile(path);
    // Lets any pending box be shown and answered before the check.
    QCoreApplication::processEvents();
    QVERIFY(!refused);
    QCOMPARE(view.canvasScene()->vertexItems().size(), length);
    const QJsonArray vertices = view.toJson().object().value(QStringLiteral("vertices")).toArray();
    QCOMPARE(vertices.size(), length);
    // The deepest vertex comes last, as the depth-first ordering requires.
    QCOMPARE(vertices.last().toObject().value(QStringLiteral("id")).toString(), QStringLiteral("v%1").arg(length - 1));
    // Even a very long file in compact form loads as unmodified.
    QVERIFY(!view.isModified());
}

// The reading and the writing of a chain, on a stack that a walk recursing
// once per vertex overflows within a few thousand vertices.
void TestModelDocument::longChainOnSmallStack()
{
    const int length = 5000;
    const QByteArray descriptor = chainDescriptor(length);
    // The port picture is made once, on the GUI thread where pixmaps belong.
    { GraphicsLossFileItem first(QStringLiteral("first")); }
    int items = 0;
    QByteArray written;
    // Runs the reading and the writing directly through ModelDescriptor, skipping the view, on the
    // small stack. The results are copied out through reference captures.
    SmallStack::run([&] {
        GraphicsScene scene;
        ModelDocument document;
        ModelDescriptor::read(descriptor, scene, document);
        items = scene.vertexItems().size();
        written = ModelDescriptor::compact(ModelDescriptor::write(scene, document));
        // The items are removed while still inside the small-stack run.
        scene.clear();
    });
    QCOMPARE(items, length);
    const QJsonArray vertices = QJsonDocument::fromJson(written).object().value(QStringLiteral("vertices")).toArray();
    QCOMPARE(vertices.size(), length);
    // Every vertex has a depth equal to its index, so the ids must come out in index order.
    for (int i = 0; i < length; ++i)
        QCOMPARE(vertices.at(i).toObject().value(QStringLiteral("id")).toString(), QStringLiteral("v%1").arg(i));
}

// A branching model loaded and saved gives the bytes it gave before the
// walks over a model lost their recursion.
void TestModelDocument::branchingLoadSavePinned()
{
    CanvasTest::Settings settings;
    const QByteArray descriptor = R"({"name":"Branches","vertices":[
        {"class":"LossFileImportVertex","id":"s1","xPos":0,"yPos":0,"properties":{"filename":"a.csv"}},
        {"class":"LossFileGenVertex","id":"S2","xPos":0,"yPos":300,"properties":{"module":"m","iterations":5}},
        {"class":"PassThroughVertex","id":"l","xPos":300,"yPos":0,
         "edges":[{"class":"LossFileEdge","remote":"s1","name":"f","properties":{"filter":"x"}},
                  {"class":"Pipe","remote":"S2","name":"p"}]},
        {"class":"LayerVertex","id":"r","xPos":300,"yPos":300,"properties":{"module":"n"},
         "edges":[{"class":"Pipe","remote":"s1","name":"q"}]},
        {"class":"PassThroughVertex","id":"top","xPos":600,"yPos":150,
         "edges":[{"class":"Pipe","remote":"r","name":"b"},{"class":"Pipe","remote":"l","name":"a"},
                  {"class":"Pipe","remote":"S2","name":"c"},{"class":"Pipe","remote":"l","name":"d"}]}]})";
    const QString path = settings.path(QStringLiteral("branches.zrm"));
    QVERIFY(HN::SystemTools::writeTextFile(QString::fromUtf8(descriptor), path));
    GraphicsView view;
    view.loadFile(path);
    // S2 and s1 are both sources and are ordered by id (uppercase first); l and r, at depth one,
    // come next, then top. Edges are ordered by remote, so top's read c(S2), a(l), d(l), b(r),
    // with a and d keeping their file order. Positions start at (1,1) because the lowest x and y
    // are 0.
    QCOMPARE(compact(view),
             QByteArray(R"({"name":"Branches","vertices":[{"class":"LossFileGenVertex","id":"S2",)"
                        R"("properties":{"iterations":5,"module":"m"},"xPos":1,"yPos":301},)"
                        R"({"class":"LossFileImportVertex","id":"s1","properties":{"filename":"a.csv"},"xPos":1,"yPos":1},)"
                        R"({"class":"PassThroughVertex","edges":[{"class":"Pipe","name":"p","remote":"S2"},)"
                        R"({"class":"LossFileEdge","name":"f","properties":{"filter":"x"},"remote":"s1"}],)"
                        R"("id":"l","xPos":301,"yPos":1},)"
                        R"({"class":"LayerVertex","edges":[{"class":"Pipe","name":"q","remote":"s1"}],"id":"r",)"
                        R"("properties":{"module":"n"},"xPos":301,"yPos":301},)"
                        R"({"class":"PassThroughVertex","edges":[{"class":"Pipe","name":"c","remote":"S2"},)"
                        R"({"class":"Pipe","name":"a","remote":"l"},{"class":"Pipe","name":"d","remote":"l"},)"
                        R"({"class":"Pipe","name":"b","remote":"r"}],"id":"top","xPos":601,"yPos":151}]})"));
    // The pinned output also counts as an unmodified load.
    QVERIFY(!view.isModified());
}

// Generates the main function, which creates the application object and runs the slots in
// declaration order.
QTEST_MAIN(TestModelDocument)
#include "tst_modeldocument.moc"
