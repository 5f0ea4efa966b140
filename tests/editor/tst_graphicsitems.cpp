/*
 * Tests the canvas editor's vertex and edge items: class names derived from properties, grid
 * snapping in setPos, scene rect growth, vertex lookup, edge geometry, port drags that create
 * edges or records, cycle refusal, deferred double-click dialogs, edge editing and rendered
 * pixels. Canvas shows a view whose viewport pixels equal scene coordinates, so QTest mouse events
 * land at known scene points. Its drag presses an item's port and releases either at a scene point
 * or inside a target box. init and cleanup install and remove a settings store around each test
 * function, and the snapping tests write the grid size into it.
 */
#include "editor/graphicsedgeitem.h"
#include "editor/graphicslayeritem.h"
#include "editor/graphicslossfileitem.h"
#include "editor/graphicsscene.h"
#include "framework/core/hnsettingsstore.h"
#include "tests/editor/canvastest.h"
#include "tests/common/guitest.h"

#include <QDialog>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A layer item that counts the openings of its dialog instead of opening it.
class CountingLayer : public GraphicsLayerItem
{
public:
    using GraphicsLayerItem::GraphicsLayerItem;
    // Counting replaces opening the dialog, so a test can tell whether and when a double click
    // reached the item.
    void editProperties() override { ++edits; }
    int edits = 0;
};

// A canvas whose viewport pixel (x, y) is scene point (x, y).
struct Canvas
{
    Canvas()
    {
        view.setScene(&scene);
        // Top-left alignment, no scroll bars and a scene rect the size of the shown view make
        // viewport pixel (x, y) the scene point (x, y), which pixel and drag rely on.
        view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scene.setSceneRect(0, 0, 1200, 900);
        GuiTest::showSized(&view, QSize(1200, 900));
    }
    template <typename T>
    T *add(const QString &id, const QPointF &at)
    {
        auto *item = new T(id);
        scene.addItem(item);
        item->setPos(at);
        return item;
    }
    QPoint pixel(const QGraphicsItem *item, const QPointF &local) const
    {
        // Maps an item point through the scene to a whole viewport pixel.
        return view.mapFromScene(item->mapToScene(local));
    }
    // A connection drag from the port of one item to a point of the scene.
    void drag(const GraphicsVertexItem *from, const QPointF &sceneTo)
    {
        // Item point (150, 90) lies in the port's hit area, which runs from (134, 72) to the box
        // corner (161, 99), so the press starts a connection rather than a move.
        const QPoint start = pixel(from, QPointF(150, 90));
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, start);
        QTest::mouseMove(view.viewport(), view.mapFromScene(sceneTo));
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, view.mapFromScene(sceneTo));
    }
    void drag(const GraphicsVertexItem *from, const GraphicsVertexItem *to)
    {
        // Item point (60, 40) is inside the target box and clear of its port at x 134 and beyond.
        drag(from, to->mapToScene(QPointF(60, 40)));
    }
    GraphicsEdgeItem *edge(const GraphicsVertexItem *from, const GraphicsVertexItem *to) const
    {
        // The search matches direction, so an edge from to to from is not returned and the result
        // is nullptr.
        for (GraphicsEdgeItem *e : scene.edgeItems())
            if (e->from() == from && e->to() == to)
                return e;
        return nullptr;
    }
    // The events of a real double click: a click, then the double-click
    // event and its release. The scene takes a double-click event for a
    // press when the item did not have the press before it.
    void doubleClick(const QPoint &at)
    {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        QMouseEvent event(QEvent::MouseButtonDblClick, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at);
    }
    QImage render(QGraphicsItem *item, const QRectF &area)
    {
        QImage image(area.size().toSize(), QImage::Format_ARGB32);
        // The white fill lets pixels the item leaves unpainted compare equal to Qt::white.
        image.fill(Qt::white);
        QPainter painter(&image);
        // After the translation, item point area.topLeft() is image pixel (0, 0); the item paints
        // in its own coordinates, without the scene or view.
        painter.translate(-area.topLeft());
        QStyleOptionGraphicsItem option;
        item->paint(&painter, &option, nullptr);
        return image;
    }

    GraphicsScene scene;
    QGraphicsView view;
};

} // namespace

class TestGraphicsItems : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Each test function gets a fresh store on the same file in dir, installed as the instance
        // that snapping reads its grid size from.
        settings = std::make_unique<HNSettingsStore>(dir.filePath(QStringLiteral("settings.ini")));
        HNSettingsStore::setInstance(settings.get());
    }
    void cleanup()
    {
        // The instance is cleared before the store is destroyed, so it never points at a deleted
        // object.
        HNSettingsStore::setInstance(nullptr);
        settings.reset();
    }

    void className_data();
    void className();
    void snapping_data();
    void snapping();
    void copyIsPlacedUnsnapped();
    void movingGrowsSceneRect();
    void findVertex();
    void edgesFollowMovedBoxes();
    void portHits_data();
    void portHits();
    void cycles_data();
    void cycles();
    void diamondStackAnsweredAtOnce();
    void secondDragAddsRecordAndDashes();
    void releasesOffLayerCreateNothing_data();
    void releasesOffLayerCreateNothing();
    void deletedDuringDragTakesItsLine();
    void doubleClickOpensDialogLater();
    void doubleClickRunsItsDialog_data();
    void doubleClickRunsItsDialog();
    void edgeEditing_data();
    void edgeEditing();
    void vertexPixels();
    void edgePixels();
    void arrowTipOnBorder();

private:
    QTemporaryDir dir;
    std::unique_ptr<HNSettingsStore> settings;
};

void TestGraphicsItems::className_data()
{
    QTest::addColumn<bool>("layer");
    QTest::addColumn<QVariantMap>("properties");
    QTest::addColumn<QString>("expected");
    const QVariantMap none;
    QTest::newRow("layer, module") << true << QVariantMap{{"module", "ab"}} << "LayerVertex";
    QTest::newRow("layer, empty module") << true << QVariantMap{{"module", ""}} << "LayerVertex";
    QTest::newRow("layer, none") << true << none << "PassThroughVertex";
    QTest::newRow("loss, module") << false << QVariantMap{{"module", ""}, {"lossFile", "x"}} << "LossFileGenVertex";
    QTest::newRow("loss, wrapped file") << false << QVariantMap{{"lossFile", "x"}} << "LossFileWrapperVertex";
    QTest::newRow("loss, none") << false << QVariantMap{{"filename", "a.csv"}} << "LossFileImportVertex";
}

void TestGraphicsItems::className()
{
    QFETCH(bool, layer);
    QFETCH(QVariantMap, properties);
    QFETCH(QString, expected);
    // The item constructors take a std::map, so the fetched QVariantMap is copied into one.
    const std::map<QString, QVariant> map(properties.constKeyValueBegin(), properties.constKeyValueEnd());
    std::unique_ptr<GraphicsVertexItem> item;
    if (layer)
        item = std::make_unique<GraphicsLayerItem>(QStringLiteral("v"), map);
    else
        item = std::make_unique<GraphicsLossFileItem>(QStringLiteral("v"), map);
    // The presence of a key decides the name, not its value: an empty "module" still makes a
    // LayerVertex, and for a loss file "module" wins over "lossFile".
    QCOMPARE(item->className(), expected);
    item->properties().erase(QStringLiteral("module"));
    item->properties().erase(QStringLiteral("lossFile"));
    // With both keys erased the name is worked out again from the current properties.
    QCOMPARE(item->className(), layer ? QStringLiteral("PassThroughVertex") : QStringLiteral("LossFileImportVertex"));
}

void TestGraphicsItems::snapping_data()
{
    QTest::addColumn<int>("grid");
    QTest::addColumn<QPointF>("proposed");
    QTest::addColumn<QPointF>("expected");
    // Snapping truncates toward zero to a multiple of the grid: 27.9 gives 20, -27.9 gives -20 and
    // 29.99 gives 20, not 30. A grid of 0 or below acts as 1, so 3.5 gives 3, and coordinates are
    // clamped to plus or minus 1e9.
    QTest::newRow("grid 10") << 10 << QPointF(27.9, 14.2) << QPointF(20, 10);
    QTest::newRow("negative") << 10 << QPointF(-27.9, -14.2) << QPointF(-20, -10);
    QTest::newRow("on the grid") << 10 << QPointF(30, -40) << QPointF(30, -40);
    QTest::newRow("truncated first") << 10 << QPointF(29.99, 9.99) << QPointF(20, 0);
    QTest::newRow("grid 25") << 25 << QPointF(74, 50) << QPointF(50, 50);
    QTest::newRow("grid 0 counts as 1") << 0 << QPointF(27.9, -14.2) << QPointF(27, -14);
    QTest::newRow("negative grid") << -5 << QPointF(3.5, 2.5) << QPointF(3, 2);
    QTest::newRow("far out is clamped") << 10 << QPointF(1e300, -1e300) << QPointF(1e9, -1e9);
}

void TestGraphicsItems::snapping()
{
    QFETCH(int, grid);
    QFETCH(QPointF, proposed);
    QFETCH(QPointF, expected);
    settings->setValue(QStringLiteral("Application.GridSize"), grid);
    GraphicsScene scene;
    auto *item = new GraphicsLayerItem(QStringLiteral("L"));
    scene.addItem(item);
    // The check runs on setPos for an item that is already in a scene.
    item->setPos(proposed);
    QCOMPARE(item->pos(), expected);
}

void TestGraphicsItems::copyIsPlacedUnsnapped()
{
    settings->setValue(QStringLiteral("Application.GridSize"), 20);
    GraphicsScene scene;
    auto *original = new GraphicsLossFileItem(QStringLiteral("A"), std::map<QString, QVariant>{{"module", "m"}});
    scene.addItem(original);
    original->setPos(20, 20);
    // Copying from the original offsets the copy by (30, 30) and copies its properties. (50, 50)
    // is off the grid of 20 and survives addItem, but the next setPos snaps (55, 55) down to (40,
    // 40).
    auto *copy = new GraphicsLossFileItem(QStringLiteral("B"), original);
    QCOMPARE(copy->pos(), QPointF(50, 50));
    QCOMPARE(copy->properties(), original->properties());
    scene.addItem(copy);
    QCOMPARE(copy->pos(), QPointF(50, 50));
    copy->setPos(55, 55);
    QCOMPARE(copy->pos(), QPointF(40, 40));
}

void TestGraphicsItems::movingGrowsSceneRect()
{
    GraphicsScene scene;
    scene.setSceneRect(0, 0, 100, 100);
    auto *item = new GraphicsLayerItem(QStringLiteral("L"));
    scene.addItem(item);
    item->setPos(500, 300);
    // The box is 162 by 100, so at (500, 300) it reaches (662, 400). The rect grows to hold it
    // while its top-left stays at the origin.
    QVERIFY(scene.sceneRect().contains(QRectF(500, 300, 162, 100)));
    QCOMPARE(scene.sceneRect().topLeft(), QPointF(0, 0));
}

void TestGraphicsItems::findVertex()
{
    GraphicsScene scene;
    auto *lower = new GraphicsLayerItem(QStringLiteral("Same"));
    auto *upper = new GraphicsLossFileItem(QStringLiteral("Same"));
    auto *other = new GraphicsLayerItem(QStringLiteral("Other"));
    scene.addItem(lower);
    scene.addItem(upper);
    scene.addItem(other);
    upper->setZValue(2);
    scene.addItem(new GraphicsEdgeItem(other, lower));
    // Two vertices share the id "Same"; findVertex returns upper, which has the higher z value of
    // 2.
    QCOMPARE(scene.findVertex(QStringLiteral("Same")), upper);
    QCOMPARE(scene.findVertex(QStringLiteral("Other")), other);
    // The lookup is case-sensitive, and an empty id finds nothing.
    QCOMPARE(scene.findVertex(QStringLiteral("other")), nullptr);
    QCOMPARE(scene.findVertex(QString()), nullptr);
    // Edge items are counted apart from vertices.
    QCOMPARE(scene.vertexItems().size(), 3);
    QCOMPARE(scene.edgeItems().size(), 1);
}

void TestGraphicsItems::edgesFollowMovedBoxes()
{
    GraphicsScene scene;
    auto *a = new GraphicsLossFileItem(QStringLiteral("A"));
    auto *b = new GraphicsLayerItem(QStringLiteral("B"));
    auto *c = new GraphicsLayerItem(QStringLiteral("C"));
    for (auto *item : {static_cast<GraphicsVertexItem *>(a), static_cast<GraphicsVertexItem *>(b),
                       static_cast<GraphicsVertexItem *>(c)})
        scene.addItem(item);
    b->setPos(300, 0);
    c->setPos(300, 300);
    auto *ab = new GraphicsEdgeItem(a, b);
    auto *bc = new GraphicsEdgeItem(b, c);
    scene.addItem(ab);
    scene.addItem(bc);
    // Edges run from centre to centre. A box at (0, 0) has its centre at (81, 50), and B at (300,
    // 0) has its centre at (381, 50).
    QCOMPARE(ab->line(), QLineF(81, 50, 381, 50)); // laid at once
    b->setPos(600, 200);
    // B at (600, 200) has its centre at (681, 250); QTRY lets the line be updated after setPos
    // returns rather than inside it.
    QTRY_COMPARE(ab->line(), QLineF(81, 50, 681, 250));
    QTRY_COMPARE(bc->line(), QLineF(681, 250, 381, 350));
}

void TestGraphicsItems::portHits_data()
{
    QTest::addColumn<QPointF>("press");
    QTest::addColumn<bool>("drags");
    // Press points are item coordinates. The port's hit area runs from (134, 72) to the corner
    // (161, 99), so one pixel left of it or above it misses.
    QTest::newRow("port") << QPointF(140, 80) << true;
    QTest::newRow("corner") << QPointF(161, 99) << true;
    QTest::newRow("left of port") << QPointF(133, 80) << false;
    QTest::newRow("above port") << QPointF(140, 71) << false;
    QTest::newRow("middle") << QPointF(80, 50) << false;
}

void TestGraphicsItems::portHits()
{
    QFETCH(QPointF, press);
    QFETCH(bool, drags);
    Canvas canvas;
    auto *item = canvas.add<GraphicsLayerItem>(QStringLiteral("L"), QPointF(100, 100));
    const QPoint at = canvas.pixel(item, press);
    QTest::mousePress(canvas.view.viewport(), Qt::LeftButton, {}, at);
    // A press on the port starts a drag line and leaves the item unselected; a press anywhere else
    // selects the item, and the move then drags it by (200, 150).
    QCOMPARE(item->dragLine() != nullptr, drags);
    QCOMPARE(item->isSelected(), !drags);
    QTest::mouseMove(canvas.view.viewport(), at + QPoint(200, 150));
    QCOMPARE(item->pos(), drags ? QPointF(100, 100) : QPointF(300, 250));
    if (drags)
        QCOMPARE(item->dragLine()->line(), QLineF(item->mapToScene(press), item->mapToScene(press) + QPointF(200, 150)));
    QTest::mouseRelease(canvas.view.viewport(), Qt::LeftButton, {}, at + QPoint(200, 150));
    QCOMPARE(item->dragLine(), nullptr);
    // After the release only the item remains, so the drag line is gone and no edge came from a
    // release on empty canvas.
    QCOMPARE(canvas.scene.items().size(), 1); // the drag line has gone
}

void TestGraphicsItems::cycles_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("refused");
    // With A -> B -> C drawn, an edge into A from A, B or C closes a cycle and is refused. A -> C
    // only adds a second path, and D is unconnected.
    QTest::newRow("self") << "A" << "A" << true;
    QTest::newRow("C to A") << "C" << "A" << true;
    QTest::newRow("B to A") << "B" << "A" << true;
    QTest::newRow("A to C") << "A" << "C" << false;
    QTest::newRow("D to A") << "D" << "A" << false;
}

// Layers A, B, C and D with A -> B -> C drawn first.
void TestGraphicsItems::cycles()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, refused);
    Canvas canvas;
    std::map<QString, GraphicsLayerItem *> layers;
    int x = 20;
    for (const char *id : {"A", "B", "C", "D"}) {
        // The boxes are 250 apart on y = 100 (A at 20, B at 270, C at 520, D at 770), so they do
        // not overlap.
        layers[QLatin1String(id)] = canvas.add<GraphicsLayerItem>(QLatin1String(id), QPointF(x, 100));
        x += 250;
    }
    canvas.drag(layers["A"], layers["B"]);
    canvas.drag(layers["B"], layers["C"]);
    QCOMPARE(canvas.scene.edgeItems().size(), 2);

    // The refusal's box is modal: shown and answered before the release returns.
    bool warned = false;
    // Any refusal box is answered with OK, and warned records whether one appeared.
    auto watch = GuiTest::answer<QMessageBox>([](QMessageBox *b) { b->button(QMessageBox::Ok)->click(); }, &warned);
    canvas.drag(layers[from], layers[to]);
    *watch = false;
    QCOMPARE(warned, refused);
    QCOMPARE(canvas.scene.edgeItems().size(), refused ? 2 : 3);
    QCOMPARE(canvas.edge(layers[from], layers[to]) != nullptr, !refused);
}

void TestGraphicsItems::diamondStackAnsweredAtOnce()
{
    // Each level is a diamond: top -> left, top -> right, left -> bottom,
    // right -> bottom; the bottom is the next level's top. Without a visited
    // set the walk would take 2^30 steps.
    GraphicsScene scene;
    auto *top = new GraphicsLayerItem(QStringLiteral("T0"));
    GraphicsLayerItem *first = top;
    scene.addItem(top);
    for (int level = 0; level < 30; ++level) {
        auto *left = new GraphicsLayerItem(QStringLiteral("L%1").arg(level));
        auto *right = new GraphicsLayerItem(QStringLiteral("R%1").arg(level));
        auto *bottom = new GraphicsLayerItem(QStringLiteral("T%1").arg(level + 1));
        for (auto *item : {left, right, bottom})
            scene.addItem(item);
        scene.addItem(new GraphicsEdgeItem(top, left));
        scene.addItem(new GraphicsEdgeItem(top, right));
        scene.addItem(new GraphicsEdgeItem(left, bottom));
        scene.addItem(new GraphicsEdgeItem(right, bottom));
        top = bottom;
    }
    auto *loose = new GraphicsLayerItem(QStringLiteral("X"));
    scene.addItem(loose);
    // createsCycle(x) asks whether an edge from this item to x would close a cycle, that is,
    // whether x already reaches it. T30 -> T0 would, while T30 -> X and T0 -> T30 would not.
    QVERIFY(top->createsCycle(first));
    QVERIFY(!top->createsCycle(loose));
    QVERIFY(!first->createsCycle(top));
}

void TestGraphicsItems::secondDragAddsRecordAndDashes()
{
    Canvas canvas;
    auto *a = canvas.add<GraphicsLossFileItem>(QStringLiteral("A"), QPointF(20, 100));
    auto *b = canvas.add<GraphicsLayerItem>(QStringLiteral("B"), QPointF(400, 100));
    canvas.drag(a, b);
    GraphicsEdgeItem *edge = canvas.edge(a, b);
    QVERIFY(edge);
    QCOMPARE(int(edge->edges().size()), 1);
    const QImage solid = canvas.render(edge, QRectF(0, 0, 600, 300));
    // A second drag between the same pair adds a record to the existing edge item instead of a
    // second item, and each record gets the default name and no properties.
    canvas.drag(a, b);
    QCOMPARE(canvas.scene.edgeItems().size(), 1);
    QCOMPARE(int(edge->edges().size()), 2);
    for (const EdgeInfo &info : edge->edges()) {
        QCOMPARE(info.name, QStringLiteral("Edge Properties"));
        QVERIFY(info.properties.empty());
    }
    // The line at y = 150 between the boxes: gaps appear once it is dashed.
    const QImage dashed = canvas.render(edge, QRectF(0, 0, 600, 300));
    auto gaps = [](const QImage &image) {
        int count = 0;
        // Both boxes span y 100 to 200, so y = 150 is their centre line, and x 200 to 389 lies
        // between A's right side at 182 and B's left side at 400.
        for (int x = 200; x < 390; ++x)
            count += image.pixelColor(x, 150) == QColor(Qt::white);
        return count;
    };
    QCOMPARE(gaps(solid), 0);
    QVERIFY(gaps(dashed) > 20);
    CanvasTest::keepRendering(dashed, QStringLiteral("edge-dashed.png"));
}

void TestGraphicsItems::releasesOffLayerCreateNothing_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("empty canvas") << "empty";
    QTest::newRow("loss-file box") << "loss";
    QTest::newRow("own loss-file box") << "self";
    QTest::newRow("edge line") << "edge";
}

void TestGraphicsItems::releasesOffLayerCreateNothing()
{
    QFETCH(QString, where);
    Canvas canvas;
    auto *a = canvas.add<GraphicsLossFileItem>(QStringLiteral("A"), QPointF(20, 100));
    auto *b = canvas.add<GraphicsLossFileItem>(QStringLiteral("B"), QPointF(20, 400));
    auto *c = canvas.add<GraphicsLayerItem>(QStringLiteral("C"), QPointF(500, 100));
    canvas.scene.addItem(new GraphicsEdgeItem(b, c));
    canvas.scene.edgeItems().first()->addEdge(QStringLiteral("e"), {});
    // The targets are empty canvas, inside B, inside A itself, and (300, 330). That last point is
    // near the B to C line, which runs from B's centre (101, 450) to C's centre (581, 150) and
    // passes y 325.6 at x 300.
    const std::map<QString, QPointF> targets{{"empty", QPointF(900, 700)},
                                             {"loss", b->mapToScene(QPointF(60, 40))},
                                             {"self", a->mapToScene(QPointF(60, 40))},
                                             {"edge", QPointF(300, 330)}};
    const int before = canvas.scene.items().size();
    canvas.drag(a, targets.at(where));
    // An unchanged item count and a single record on the B to C edge show that nothing was added
    // and that the drag line was removed.
    QCOMPARE(canvas.scene.items().size(), before);
    QCOMPARE(int(canvas.scene.edgeItems().first()->edges().size()), 1);
}

void TestGraphicsItems::deletedDuringDragTakesItsLine()
{
    Canvas canvas;
    auto *a = canvas.add<GraphicsLayerItem>(QStringLiteral("A"), QPointF(20, 100));
    QTest::mousePress(canvas.view.viewport(), Qt::LeftButton, {}, canvas.pixel(a, QPointF(150, 90)));
    QVERIFY(a->dragLine());
    // The press adds the drag line as a second scene item, and deleting the vertex must remove the
    // line as well.
    QCOMPARE(canvas.scene.items().size(), 2);
    delete a;
    QCOMPARE(canvas.scene.items().size(), 0);

    // The scene going first must not leave the item a dangling line either.
    auto *b = canvas.add<GraphicsLayerItem>(QStringLiteral("B"), QPointF(20, 100));
    QTest::mousePress(canvas.view.viewport(), Qt::LeftButton, {}, canvas.pixel(b, QPointF(150, 90)));
    QVERIFY(b->dragLine());
    canvas.scene.clear();
    QCOMPARE(canvas.scene.items().size(), 0);
}

void TestGraphicsItems::doubleClickOpensDialogLater()
{
    Canvas canvas;
    auto *item = canvas.add<CountingLayer>(QStringLiteral("L"), QPointF(100, 100));
    canvas.doubleClick(canvas.pixel(item, QPointF(60, 40)));
    // The dialog does not open inside the double-click handling; it follows within two seconds
    // here.
    QCOMPARE(item->edits, 0);
    QTRY_COMPARE_WITH_TIMEOUT(item->edits, 1, 2000);

    // Nothing may fire on the deleted item: its dialog was due before the
    // one of the item double-clicked after it, which is waited for.
    QPointer<CountingLayer> gone = canvas.add<CountingLayer>(QStringLiteral("M"), QPointF(400, 100));
    canvas.doubleClick(canvas.pixel(gone, QPointF(60, 40)));
    delete gone.data();
    auto *later = canvas.add<CountingLayer>(QStringLiteral("N"), QPointF(700, 100));
    canvas.doubleClick(canvas.pixel(later, QPointF(60, 40)));
    QTRY_COMPARE_WITH_TIMEOUT(later->edits, 1, 10000);
    // The first item's count staying at 1 shows that its double click was not handled again.
    QCOMPARE(item->edits, 1);
}

void TestGraphicsItems::doubleClickRunsItsDialog_data()
{
    QTest::addColumn<bool>("layer");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("layer") << true << "LayerDialog";
    QTest::newRow("loss file") << false << "LossFileDialog";
}

void TestGraphicsItems::doubleClickRunsItsDialog()
{
    QFETCH(bool, layer);
    QFETCH(QString, dialog);
    Canvas canvas;
    GraphicsVertexItem *item = layer ? static_cast<GraphicsVertexItem *>(canvas.add<GraphicsLayerItem>("V", {100, 100}))
                                     : canvas.add<GraphicsLossFileItem>("V", {100, 100});
    QString seen;
    // The callback records the class name of whichever modal widget opens and rejects it if it is
    // a dialog, so the test does not block.
    GuiTest::answerModal([&seen](QWidget *modal) {
        seen = QString::fromLatin1(modal->metaObject()->className());
        if (auto *d = qobject_cast<QDialog *>(modal))
            d->reject();
    });
    canvas.doubleClick(canvas.pixel(item, QPointF(60, 40)));
    QTRY_COMPARE_WITH_TIMEOUT(seen, dialog, 3000);
    // Rejecting the dialog leaves the id unchanged.
    QCOMPARE(item->id(), QStringLiteral("V"));
}

void TestGraphicsItems::edgeEditing_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("every record deleted, OK") << true;
    QTest::newRow("every record deleted, Cancel") << false;
}

void TestGraphicsItems::edgeEditing()
{
    QFETCH(bool, accept);
    Canvas canvas;
    auto *a = canvas.add<GraphicsLossFileItem>(QStringLiteral("A"), QPointF(20, 100));
    auto *b = canvas.add<GraphicsLayerItem>(QStringLiteral("B"), QPointF(400, 100));
    QPointer<GraphicsEdgeItem> edge = new GraphicsEdgeItem(a, b);
    edge->addEdge(QStringLiteral("one"), {});
    edge->addEdge(QStringLiteral("two"), {{"k", 1}});
    canvas.scene.addItem(edge);
    GuiTest::answerModal([accept](QWidget *modal) {
        auto *del = modal->findChild<QAbstractButton *>(QStringLiteral("btnDelEdge"));
        if (del) {
            // One press per record: the two presses delete both records.
            emit del->pressed();
            emit del->pressed();
        }
        auto *d = qobject_cast<QDialog *>(modal);
        if (accept)
            d->accept();
        else
            d->reject();
    });
    edge->onEdit();
    if (accept) {
        // Accepting with no records left takes the edge out of the scene at once; the QPointer
        // shows that the item itself is deleted later.
        QVERIFY(canvas.scene.edgeItems().isEmpty());
        QTRY_VERIFY(edge.isNull());
    } else {
        QCOMPARE(canvas.scene.edgeItems().size(), 1);
        QCOMPARE(int(edge->edges().size()), 2);
    }
}

void TestGraphicsItems::vertexPixels()
{
    Canvas canvas;
    auto *layer = canvas.add<GraphicsLayerItem>(QStringLiteral("Layer"), QPointF(0, 0));
    auto *loss = canvas.add<GraphicsLossFileItem>(QStringLiteral("Losses"), QPointF(200, 0));
    // The area starts at (-4, -4), so the border drawn just outside the box, at y = -1, falls
    // inside the image.
    const QRectF area(-4, -4, 170, 108);
    const QImage plain = canvas.render(layer, area);
    layer->setSelected(true);
    const QImage selected = canvas.render(layer, area);
    const QImage lossImage = canvas.render(loss, area);
    // Pixel (x, y) of the image is item point (x - 4, y - 4).
    auto at = [](const QImage &image, int x, int y) { return image.pixelColor(x + 4, y + 4); };
    // Border colours at item point (80, -1) for plain, selected and loss file; fill colours come
    // from inside the box at (40, 20).
    QCOMPARE(at(plain, 80, -1), QColor(QStringLiteral("#014875")));
    QCOMPARE(at(selected, 80, -1), QColor(QStringLiteral("#FFA500")));
    QCOMPARE(at(selected, 40, 20), QColor(QStringLiteral("#006BAF")));
    QCOMPARE(at(lossImage, 80, -1), QColor(QStringLiteral("#018871")));
    QCOMPARE(at(lossImage, 40, 20), QColor(QStringLiteral("#00C09F")));
    // Nothing but the border outside the box: no dashed selection outline.
    QCOMPARE(at(selected, -4, 50), QColor(Qt::white));
    // The port sits at (134, 72), 24 x 24; it differs from the fill there.
    bool portDrawn = false;
    for (int y = 72; y < 96; ++y)
        for (int x = 134; x < 158; ++x)
            portDrawn |= at(plain, x, y) != QColor(QStringLiteral("#006BAF"));
    QVERIFY(portDrawn);
    // (133, 71), just outside the port's top-left corner, keeps the fill colour.
    QCOMPARE(at(plain, 133, 71), QColor(QStringLiteral("#006BAF")));
    // The id, in white, near the middle.
    bool white = false;
    for (int x = 40; x < 120; ++x)
        white |= at(plain, x, 50).lightness() > 200;
    QVERIFY(white);
    CanvasTest::keepRendering(selected, QStringLiteral("layer-selected.png"));
    CanvasTest::keepRendering(lossImage, QStringLiteral("lossfile.png"));
}

void TestGraphicsItems::edgePixels()
{
    Canvas canvas;
    auto *a = canvas.add<GraphicsLossFileItem>(QStringLiteral("A"), QPointF(0, 0));
    auto *b = canvas.add<GraphicsLayerItem>(QStringLiteral("B"), QPointF(400, 0));
    auto *edge = new GraphicsEdgeItem(a, b);
    edge->addEdge(QStringLiteral("e"), {});
    canvas.scene.addItem(edge);
    // A's centre is (81, 50) and B's centre is (481, 50), so the line stays on y = 50, and its
    // head ends at x 398.5, short of B's left side at 400.
    const QRectF area(0, 0, 600, 120);
    const QImage plain = canvas.render(edge, area);
    edge->setSelected(true);
    const QImage selected = canvas.render(edge, area);
    QCOMPARE(plain.pixelColor(300, 50), QColor(QStringLiteral("#505050")));
    QCOMPARE(selected.pixelColor(300, 50), QColor(QStringLiteral("#FFA500")));
    // The head's inside, just left of its tip at (398.5, 50).
    QCOMPARE(selected.pixelColor(394, 50), QColor(QStringLiteral("#FFA500")));
    QCOMPARE(selected.pixelColor(392, 47), QColor(QStringLiteral("#FFA500")));
    QCOMPARE(plain.pixelColor(392, 47), QColor(QStringLiteral("#505050")));
    // Three pixels further from the axis, at (392, 44), the point lies outside the head and stays
    // white.
    QCOMPARE(plain.pixelColor(392, 44), QColor(Qt::white));
    CanvasTest::keepRendering(selected, QStringLiteral("edge-selected.png"));
}

void TestGraphicsItems::arrowTipOnBorder()
{
    GraphicsScene scene;
    auto *a = new GraphicsLossFileItem(QStringLiteral("A"));
    auto *b = new GraphicsLayerItem(QStringLiteral("B"));
    scene.addItem(a);
    scene.addItem(b);
    b->setPos(400, 300);
    GraphicsEdgeItem edge(a, b);
    // Centre (81, 50) to centre (481, 350): crosses B's top side at y = 298.5.
    const QPointF tip = edge.arrowTip();
    QCOMPARE(tip.y(), 298.5);
    QVERIFY(qAbs(tip.x() - (81 + 400 * 248.5 / 300)) < 1e-9);
    // Overlapping boxes: no side crossed, no head.
    b->setPos(20, 10);
    // updateLine recomputes the line after the move, before the tip is read.
    edge.updateLine();
    QCOMPARE(edge.arrowTip(), QPointF());
}

QTEST_MAIN(TestGraphicsItems)
#include "tst_graphicsitems.moc"
