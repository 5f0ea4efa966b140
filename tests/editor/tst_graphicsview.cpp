/*
 * Qt Test cases that drive GraphicsView through its slots (save, save as, maybeSave, add, copy,
 * paste, delete), through key clicks and through context-menu events, then check the scene, the
 * document's file name and hash, the modified flag and the message boxes shown. The helpers in the
 * anonymous namespace build scenes directly: place adds a vertex at a position, link adds an edge
 * item holding a number of records, ids lists the vertex ids, selectOnly replaces the selection
 * and edgeBetween finds an edge by its two ends. Each modal dialog a slot will open is answered
 * beforehand through GuiTest, and its caption, title or text is captured for comparison. Every
 * test builds CanvasTest::Settings before the view, and settings the view reads or writes are
 * checked through settings.store.
 */
#include "tests/editor/canvastest.h"
#include "editor/canvasclipboard.h"
#include "editor/graphicsedgeitem.h"
#include "editor/graphicslayeritem.h"
#include "editor/graphicslossfileitem.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "framework/core/hnhash.h"
#include "tests/common/fulldisk.h"
#include "tests/common/guitest.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTest>

namespace {

// Creates the item from the id alone, adds it to the view's scene and only then positions it. The
// returned pointer stays usable only while the item is in that scene.
template <typename T>
T *place(GraphicsView &view, const QString &id, const QPointF &at)
{
    auto *item = new T(id);
    view.canvasScene()->addItem(item);
    item->setPos(at);
    return item;
}

// One edge item can carry several records, named e0, e1, and so on; records is 1 unless given. All
// records are added before the item joins the scene.
GraphicsEdgeItem *link(GraphicsView &view, GraphicsVertexItem *from, GraphicsVertexItem *to, int records = 1)
{
    auto *edge = new GraphicsEdgeItem(from, to);
    for (int i = 0; i < records; ++i)
        edge->addEdge(QStringLiteral("e%1").arg(i), {});
    view.canvasScene()->addItem(edge);
    return edge;
}

// Sorted so that comparisons do not depend on the scene's item order. Duplicate ids are kept,
// which unloadableModelAsksFirst relies on to see two "New Layer" entries.
QStringList ids(const GraphicsView &view)
{
    QStringList out;
    for (const GraphicsVertexItem *vertex : view.canvasScene()->vertexItems())
        out << vertex->id();
    out.sort();
    return out;
}

// The selection is cleared first, because pasted copies come out selected and would otherwise be
// copied again with the next onCopy.
void selectOnly(GraphicsView &view, const QList<QGraphicsItem *> &items)
{
    view.canvasScene()->clearSelection();
    for (QGraphicsItem *item : items)
        item->setSelected(true);
}

// Direction matters: only an edge whose from() is the first vertex and whose to() is the second
// matches. Returns nullptr when there is no such edge.
GraphicsEdgeItem *edgeBetween(const GraphicsView &view, const GraphicsVertexItem *from, const GraphicsVertexItem *to)
{
    for (GraphicsEdgeItem *edge : view.canvasScene()->edgeItems())
        if (edge->from() == from && edge->to() == to)
            return edge;
    return nullptr;
}

} // namespace

class TestGraphicsView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Element classes are registered once for the whole run. Native dialogs are turned off so
        // that file dialogs are Qt widgets that the test helpers can answer.
        ZR::registerElementClasses();
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }
    // The clipboard is a single shared instance. Clearing it before each test keeps one test's
    // copy out of the next test's paste; emptyClipboardPaste needs it empty.
    void init() { CanvasClipboard::instance().clear(); }

    void saveSuffix_data();
    void saveSuffix();
    void saveNewModelCancelled();
    void failedSaveKeepsWork();
    void fullDiskKeepsOldModel();
    void unloadableModelAsksFirst();
    void placement_data();
    void placement();
    void pasteIds_data();
    void pasteIds();
    void pasteKeepsIdOfGoneSource();
    void pasteVertexWithEdge();
    void pasteEdgeOnlyJoinsExisting();
    void pasteRefusesCycle();
    void pasteSkipsDeletedEnds();
    void pasteIntoOtherCanvas();
    void emptyClipboardPaste();
    void deleteCascade();
    void selectAllAndDelete();
    void rightClickSelects();
};

// The .zrm suffix is added unless the chosen name already ends in lowercase ".zrm", so "model.ZRM"
// is saved as "model.ZRM.zrm".
void TestGraphicsView::saveSuffix_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("saved");
    QTest::newRow("no suffix") << "model" << "model.zrm";
    QTest::newRow("zrm") << "model.zrm" << "model.zrm";
    QTest::newRow("upper case") << "model.ZRM" << "model.ZRM.zrm";
}

void TestGraphicsView::saveSuffix()
{
    QFETCH(QString, chosen);
    QFETCH(QString, saved);
    CanvasTest::Settings settings;
    const QString folder = settings.path(QStringLiteral("models"));
    QDir().mkpath(folder);
    GraphicsView view;
    place<GraphicsLayerItem>(view, "L", {0, 0});
    // Adding an item is enough to mark the model modified, so a save has something to write.
    QVERIFY(view.isModified());
    QString caption;
    // The file dialog's answer and the place for its caption are set before onSaveAs opens the
    // dialog.
    GuiTest::answerFileDialog(folder + QLatin1Char('/') + chosen, &caption);
    view.onSaveAs();
    QCOMPARE(caption, QStringLiteral("Save File As"));
    const QString path = folder + QLatin1Char('/') + saved;
    QCOMPARE(view.document().fileName, path);
    QVERIFY(QFileInfo::exists(path));
    // The stored hash is the hex hash of the bytes actually written, taken from the file on disk.
    QCOMPARE(view.document().hash, HN::Hash::fromFileContents(path).toHex());
    QVERIFY(!view.isModified());
    // A successful save remembers its folder under Application.ModelDir.
    QCOMPARE(settings.store.value(QStringLiteral("Application.ModelDir")).toString(), folder);
    // A second save asks nothing and writes to the same file.
    view.canvasScene()->vertexItems().first()->setId(QStringLiteral("M"));
    view.onSave();
    QVERIFY(!view.isModified());
    QCOMPARE(view.document().fileName, path);
}

// For a model that has no file name, onSave opens a "Save File" dialog. An empty answer counts as
// cancelling, and the file name stays empty.
void TestGraphicsView::saveNewModelCancelled()
{
    CanvasTest::Settings settings;
    GraphicsView view;
    place<GraphicsLayerItem>(view, "L", {0, 0});
    QString caption;
    GuiTest::answerFileDialog(QString(), &caption);
    view.onSave();
    QCOMPARE(caption, QStringLiteral("Save File"));
    QVERIFY(view.document().fileName.isEmpty());

    GuiTest::BoxAnswer box;
    // Yes in the "Model Changed" box starts a save whose file dialog is then answered empty.
    // Because that save is cancelled, maybeSave returns false.
    GuiTest::answerBox(QMessageBox::Yes, &box, [] { GuiTest::answerFileDialog(QString()); });
    QVERIFY(!view.maybeSave());
    QCOMPARE(box.title, QStringLiteral("Model Changed"));
    QCOMPARE(box.text, QStringLiteral("Model has changed. Would you like to save it?"));

    // Cancel also returns false. Only No, which discards the changes, lets maybeSave return true.
    GuiTest::answerBox(QMessageBox::Cancel, &box);
    QVERIFY(!view.maybeSave());
    GuiTest::answerBox(QMessageBox::No, &box);
    QVERIFY(view.maybeSave());
}

// A file that cannot be written is reported; the model stays changed, under
// its old name, and closing it is refused.
void TestGraphicsView::failedSaveKeepsWork()
{
    CanvasTest::Settings settings;
    const QString good = settings.path(QStringLiteral("good.zrm"));
    // A folder path that is a file cannot hold a model, even for root.
    QFile blocker(settings.path(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path runs through a regular file as if it were a folder, so writing to it fails.
    const QString bad = blocker.fileName() + QStringLiteral("/model.zrm");

    GraphicsView view;
    place<GraphicsLayerItem>(view, "L", {0, 0});
    // saveTo writes straight to the given path without opening any dialog.
    QVERIFY(view.saveTo(good));
    place<GraphicsLayerItem>(view, "M", {300, 0});
    QVERIFY(view.isModified());

    GuiTest::BoxAnswer box;
    // The callback queues the Ok answer for the error box that follows the file dialog, because
    // that box appears only once the dialog has been answered.
    GuiTest::answerFileDialog(bad, nullptr, [&box] { GuiTest::answerBox(QMessageBox::Ok, &box); });
    view.onSaveAs();
    QCOMPARE(box.title, QStringLiteral("Problem Saving Model"));
    QVERIFY(box.text.contains(bad));
    QCOMPARE(view.document().fileName, good);
    QVERIFY(view.isModified());
    // The failed save leaves Application.ModelDir at the folder of the earlier good save.
    QCOMPARE(settings.store.value(QStringLiteral("Application.ModelDir")).toString(), settings.dir.path());

    // The model's own file can no longer be written: a folder stands there.
    QVERIFY(QFile::remove(good));
    QVERIFY(QDir().mkdir(good));
    GuiTest::BoxAnswer changed;
    GuiTest::BoxAnswer problem;
    // The first modal is expected to be "Model Changed". The answer for the error box is queued
    // before Yes is clicked, because clicking Yes starts the save that opens the error box.
    GuiTest::answerModal([&](QWidget *modal) {
        auto *messageBox = qobject_cast<QMessageBox *>(modal);
        changed.seen = messageBox != nullptr;
        GuiTest::answerBox(QMessageBox::Ok, &problem);
        if (messageBox)
            messageBox->button(QMessageBox::Yes)->click();
    });
    // maybeSave refuses because the save it started failed.
    QVERIFY(!view.maybeSave());
    QVERIFY(changed.seen);
    QCOMPARE(problem.title, QStringLiteral("Problem Saving Model"));
    QVERIFY(view.isModified());
    QCOMPARE(view.document().fileName, good);
}

// A model of a few kilobytes is only buffered until the save ends; a full
// disk refuses it there, and the old file and the unsaved state must stay.
void TestGraphicsView::fullDiskKeepsOldModel()
{
    FullDisk disk;
    // The test is skipped when FullDisk cannot be prepared on this machine.
    if (!disk.ready())
        QSKIP(disk.why());
    CanvasTest::Settings settings;
    const QString path = disk.path(QStringLiteral("model.zrm"));
    GraphicsView view;
    place<GraphicsLayerItem>(view, "L", {0, 0});
    QVERIFY(view.saveTo(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // Thirty-nine more layers make the second save larger than the first one.
    for (int i = 1; i < 40; ++i)
        place<GraphicsLayerItem>(view, QStringLiteral("L%0").arg(i), {300.0 * i, 0});
    QVERIFY(disk.fill(0));

    GuiTest::BoxAnswer box;
    GuiTest::answerBox(QMessageBox::Ok, &box);
    // The failed save reports the error, leaves the old file's bytes as they were and keeps the
    // model modified.
    QVERIFY(!view.saveTo(path));
    QCOMPARE(box.title, QStringLiteral("Problem Saving Model"));
    QVERIFY(box.text.contains(path));
    QVERIFY(view.isModified());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();
    // Only model.zrm remains in the folder, so the failed save leaves no extra file beside it.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files), QStringList{QStringLiteral("model.zrm")});

    QVERIFY(disk.release());
    // Once the space is released, the same save succeeds and clears the modified flag.
    QVERIFY(view.saveTo(path));
    QVERIFY(!view.isModified());
}

void TestGraphicsView::unloadableModelAsksFirst()
{
    CanvasTest::Settings settings;
    const QString path = settings.path(QStringLiteral("dup.zrm"));
    GraphicsView view;
    // Each onAddLayer adds a layer called "New Layer", so two calls give a model with a duplicate
    // id.
    view.onAddLayer();
    view.onAddLayer();
    QCOMPARE(ids(view), (QStringList{"New Layer", "New Layer"}));

    GuiTest::BoxAnswer box;
    // No in the "Model Will Not Load" box stops the save before anything is written.
    GuiTest::answerBox(QMessageBox::No, &box);
    QVERIFY(!view.saveTo(path));
    QCOMPARE(box.title, QStringLiteral("Model Will Not Load"));
    QVERIFY(box.text.startsWith(QStringLiteral("Error adding duplicate Vertex New Layer to Model NewModel.")));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(view.isModified());

    // Yes writes the model despite the warning and clears the modified flag.
    GuiTest::answerBox(QMessageBox::Yes, &box);
    QVERIFY(view.saveTo(path));
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(!view.isModified());
}

void TestGraphicsView::placement_data()
{
    // A grid of 0 turns snapping off, and the position is only rounded to whole units.
    QTest::addColumn<int>("grid");
    QTest::newRow("grid 10") << 10;
    QTest::newRow("grid 25") << 25;
    QTest::newRow("grid 0") << 0;
}

// The viewport's centre, at 200 % and scrolled to negative scene
// coordinates, falls on half units: rounded half away from zero, then toward
// zero onto the grid.
void TestGraphicsView::placement()
{
    QFETCH(int, grid);
    CanvasTest::Settings settings;
    settings.store.setValue(QStringLiteral("Application.GridSize"), grid);
    // The view is shown at 400 by 300 so that viewport mapping and scroll bars work.
    GuiTest::Shown<GraphicsView> view(QSize(400, 300));
    // At a scale of 2, one viewport pixel spans half a scene unit.
    view->setTransform(QTransform::fromScale(2, 2));
    // The scene rectangle reaches negative coordinates, so centerOn can scroll there.
    view->canvasScene()->setSceneRect(-1000, -1000, 2000, 2000);
    view->centerOn(57.5, -12.5);
    const QRect r = view->viewport()->rect();
    // The viewport's middle pixel, mapped to scene coordinates.
    auto centre = [&] { return view->mapToScene(QPoint((r.right() - r.left()) / 2, (r.bottom() - r.top()) / 2)); };
    // One pixel is half a unit: step the scroll bars onto the half.
    for (QScrollBar *bar : {view->horizontalScrollBar(), view->verticalScrollBar()}) {
        const bool horizontal = bar == view->horizontalScrollBar();
        const qreal target = horizontal ? 57.5 : -12.5;
        // Each bar moves one pixel at a time toward the target, at most four steps, to land
        // exactly on the half unit.
        for (int i = 0; i < 4 && (horizontal ? centre().x() : centre().y()) != target; ++i)
            bar->setValue(bar->value() + ((horizontal ? centre().x() : centre().y()) < target ? 1 : -1));
    }
    QCOMPARE(centre(), QPointF(57.5, -12.5));
    view->onAddLoss();
    const QPointF at = view->canvasScene()->vertexItems().first()->pos();
    // Worked from the centre (57.5, -12.5), rounded half away from zero to (58, -13). With grid 0
    // that is the position. With grid 10, 58 becomes 50 and -13 becomes -10. With grid 25, 58
    // becomes 50 and -13 becomes 0.
    const std::map<int, QPointF> expected{{10, QPointF(50, -10)}, {25, QPointF(50, 0)}, {0, QPointF(58, -13)}};
    QCOMPARE(at, expected.at(grid));
    QCOMPARE(view->canvasScene()->vertexItems().first()->id(), QStringLiteral("New Lossfile"));
}

void TestGraphicsView::pasteIds_data()
{
    QTest::addColumn<bool>("layer");
    QTest::newRow("layer") << true;
    QTest::newRow("loss file") << false;
}

void TestGraphicsView::pasteIds()
{
    // Runs once with a layer and once with a loss file; the copy keeps the source's item type.
    QFETCH(bool, layer);
    CanvasTest::Settings settings;
    GraphicsView view;
    GraphicsVertexItem *l = layer ? static_cast<GraphicsVertexItem *>(place<GraphicsLayerItem>(view, "L", {0, 0}))
                                  : place<GraphicsLossFileItem>(view, "L", {0, 0});
    selectOnly(view, {l});
    view.onCopy();
    view.onPaste();
    // The first paste adds "_Copy" to the source id, and the copy lands 60 units right of and
    // below the source.
    QCOMPARE(ids(view), (QStringList{"L", "L_Copy"}));
    GraphicsVertexItem *first = view.canvasScene()->findVertex(QStringLiteral("L_Copy"));
    QCOMPARE(first->pos(), QPointF(60, 60));
    // After a paste only the pasted items are selected; the source loses its selection.
    QVERIFY(first->isSelected() && !l->isSelected());
    QCOMPARE(layer, dynamic_cast<GraphicsLayerItem *>(first) != nullptr);
    view.onPaste();
    QCOMPARE(ids(view), (QStringList{"L", "L_Copy", "L_Copy1"}));
    // A second paste of the same clipboard takes the next free suffix, "_Copy1", and moves a
    // further 60 units on each axis.
    QCOMPARE(view.canvasScene()->findVertex(QStringLiteral("L_Copy1"))->pos(), QPointF(120, 120));
    selectOnly(view, {view.canvasScene()->findVertex(QStringLiteral("L_Copy1"))});
    view.onCopy();
    view.onPaste();
    // Copying "L_Copy1" gives "L_Copy2", not "L_Copy1_Copy", so the numbering continues from the
    // base "_Copy" name.
    QCOMPARE(ids(view), (QStringList{"L", "L_Copy", "L_Copy1", "L_Copy2"}));
}

// The clipboard keeps the ids it had at copy time. "M" was renamed and "L" was deleted, so both
// ids are free again and are pasted without a suffix.
void TestGraphicsView::pasteKeepsIdOfGoneSource()
{
    CanvasTest::Settings settings;
    GraphicsView view;
    auto *l = place<GraphicsLayerItem>(view, "L", {0, 0});
    auto *m = place<GraphicsLayerItem>(view, "M", {300, 0});
    selectOnly(view, {l, m});
    view.onCopy();
    m->setId(QStringLiteral("Renamed"));
    selectOnly(view, {l});
    view.onDelete();
    view.onPaste();
    QCOMPARE(ids(view), (QStringList{"L", "M", "Renamed"}));
}

void TestGraphicsView::pasteVertexWithEdge()
{
    CanvasTest::Settings settings;
    GraphicsView view;
    auto *a = place<GraphicsLossFileItem>(view, "A", {0, 0});
    auto *b = place<GraphicsLayerItem>(view, "B", {300, 0});
    auto *c = place<GraphicsLayerItem>(view, "C", {600, 0});
    GraphicsEdgeItem *ab = link(view, a, b);
    link(view, b, c);
    // A with its edge, without B: the copy of A feeds B.
    selectOnly(view, {a, ab});
    view.onCopy();
    view.onPaste();
    GraphicsVertexItem *copy = view.canvasScene()->findVertex(QStringLiteral("A_Copy"));
    QVERIFY(copy);
    QVERIFY(edgeBetween(view, copy, b));
    // Three edges: A to B, B to C, and the new edge from the copy of A into the original B.
    QCOMPARE(view.canvasScene()->edgeItems().size(), 3);
    // B and C without the edge between them: pasted unconnected.
    selectOnly(view, {b, c});
    view.onCopy();
    view.onPaste();
    GraphicsVertexItem *b2 = view.canvasScene()->findVertex(QStringLiteral("B_Copy"));
    GraphicsVertexItem *c2 = view.canvasScene()->findVertex(QStringLiteral("C_Copy"));
    QVERIFY(b2 && c2);
    // No edge is added, because the copied selection held none.
    QCOMPARE(view.canvasScene()->edgeItems().size(), 3);
    // All three with both edges: the copies connect among themselves.
    selectOnly(view, {a, b, c, ab, edgeBetween(view, b, c)});
    view.onCopy();
    view.onPaste();
    GraphicsVertexItem *a3 = view.canvasScene()->findVertex(QStringLiteral("A_Copy1"));
    GraphicsVertexItem *b3 = view.canvasScene()->findVertex(QStringLiteral("B_Copy1"));
    GraphicsVertexItem *c3 = view.canvasScene()->findVertex(QStringLiteral("C_Copy1"));
    QVERIFY(edgeBetween(view, a3, b3) && edgeBetween(view, b3, c3));
    // Three vertices and two edges pasted, and all five are selected.
    QCOMPARE(view.canvasScene()->selectedItems().size(), 5);
}

// When an edge is pasted alone between the same two ends, its record joins the existing edge item
// instead of adding a second item: the count stays at 1 and the records go from 1 to 2.
void TestGraphicsView::pasteEdgeOnlyJoinsExisting()
{
    CanvasTest::Settings settings;
    GraphicsView view;
    auto *a = place<GraphicsLossFileItem>(view, "A", {0, 0});
    auto *b = place<GraphicsLayerItem>(view, "B", {300, 0});
    GraphicsEdgeItem *ab = link(view, a, b, 1);
    selectOnly(view, {ab});
    view.onCopy();
    view.onPaste();
    QCOMPARE(view.canvasScene()->edgeItems().size(), 1);
    QCOMPARE(int(ab->edges().size()), 2);
    QVERIFY(ab->isSelected());
}

// Copy A -> B, delete it, draw B -> A: pasting A -> B again would close a
// cycle, so it is refused with the warning.
void TestGraphicsView::pasteRefusesCycle()
{
    CanvasTest::Settings settings;
    GraphicsView view;
    auto *a = place<GraphicsLayerItem>(view, "A", {0, 0});
    auto *b = place<GraphicsLayerItem>(view, "B", {300, 0});
    GraphicsEdgeItem *ab = link(view, a, b);
    selectOnly(view, {ab});
    view.onCopy();
    view.onDelete();
    // B to A now exists, so restoring A to B would close a loop.
    link(view, b, a);
    GuiTest::BoxAnswer box;
    GuiTest::answerBox(QMessageBox::Ok, &box);
    view.onPaste();
    QCOMPARE(box.title, QStringLiteral("Circular Reference"));
    QCOMPARE(box.text, QStringLiteral("Edge would create circular reference."));
    // Only B to A remains.
    QCOMPARE(view.canvasScene()->edgeItems().size(), 1);
    QVERIFY(!edgeBetween(view, a, b));
    // After the refused paste the model still serialises to a JSON object.
    QVERIFY(view.toJson().isObject());
}

// The clipboard's edge names a vertex that was deleted since; a new item
// made afterwards (maybe at the same address) must not be taken for it.
void TestGraphicsView::pasteSkipsDeletedEnds()
{
    CanvasTest::Settings settings;
    GraphicsView view;
    auto *a = place<GraphicsLossFileItem>(view, "A", {0, 0});
    auto *b = place<GraphicsLayerItem>(view, "B", {300, 0});
    selectOnly(view, {link(view, a, b)});
    view.onCopy();
    selectOnly(view, {b});
    view.onDelete();
    // Twenty new vertices are placed before the paste, all with new ids.
    for (int i = 0; i < 20; ++i)
        place<GraphicsLayerItem>(view, QStringLiteral("N%1").arg(i), {0, 200.0 * (i + 1)});
    view.onPaste();
    // The edge's end B is gone, so the paste adds no edge at all.
    QVERIFY(view.canvasScene()->edgeItems().isEmpty());
}

// The clipboard is shared between views. A is pasted into the other canvas under its own id
// because that id is free there. Its edge to B is dropped, since the other canvas has no B.
void TestGraphicsView::pasteIntoOtherCanvas()
{
    CanvasTest::Settings settings;
    GraphicsView view;
    GraphicsView other;
    auto *a = place<GraphicsLossFileItem>(view, "A", {0, 0});
    auto *b = place<GraphicsLayerItem>(view, "B", {300, 0});
    GraphicsEdgeItem *ab = link(view, a, b);
    selectOnly(view, {a, ab});
    view.onCopy();
    other.onPaste();
    QCOMPARE(ids(other), QStringList{"A"});
    QVERIFY(other.canvasScene()->edgeItems().isEmpty());
}

void TestGraphicsView::emptyClipboardPaste()
{
    CanvasTest::Settings settings;
    GraphicsView view;
    auto *a = place<GraphicsLossFileItem>(view, "A", {0, 0});
    a->setSelected(true);
    // With an empty clipboard the paste adds nothing, and the selection stays as it was.
    view.onPaste();
    QCOMPARE(ids(view), QStringList{"A"});
    QVERIFY(a->isSelected());
    view.onPaste(); // the selection went into the clipboard
    QCOMPARE(ids(view), (QStringList{"A", "A_Copy"}));
}

// Deleting a vertex also removes every edge attached to it.
void TestGraphicsView::deleteCascade()
{
    CanvasTest::Settings settings;
    GraphicsView view;
    auto *a = place<GraphicsLossFileItem>(view, "A", {0, 0});
    auto *b = place<GraphicsLayerItem>(view, "B", {300, 0});
    auto *c = place<GraphicsLayerItem>(view, "C", {600, 0});
    GraphicsEdgeItem *ab = link(view, a, b);
    link(view, b, c);
    link(view, a, c);
    // A selected with its own edge: that edge goes once, with the other.
    selectOnly(view, {a, ab});
    // Removing A takes away both A to B and A to C, even though A to B was also selected in its
    // own right; B to C remains.
    view.onDelete();
    QCOMPARE(ids(view), (QStringList{"B", "C"}));
    QCOMPARE(view.canvasScene()->edgeItems().size(), 1);
    selectOnly(view, {c});
    // Deleting C removes the last edge, B to C, with it.
    view.onDelete();
    QCOMPARE(ids(view), QStringList{"B"});
    QVERIFY(view.canvasScene()->edgeItems().isEmpty());
}

void TestGraphicsView::selectAllAndDelete()
{
    CanvasTest::Settings settings;
    GuiTest::Shown<GraphicsView> view(QSize(600, 400));
    auto *a = place<GraphicsLossFileItem>(*view, "A", {0, 0});
    auto *b = place<GraphicsLayerItem>(*view, "B", {300, 0});
    link(*view, a, b);
    // Ctrl+A selects the two vertices and the edge.
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view->canvasScene()->selectedItems().size(), 3);
    // Ctrl+Shift+C copies the selection, and Delete then empties the scene.
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(view.get(), Qt::Key_Delete);
    QVERIFY(view->canvasScene()->items().isEmpty());
    // Ctrl+V restores A and B under their own ids, since both are free again, together with their
    // edge.
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(ids(*view), (QStringList{"A", "B"}));
    QCOMPARE(view->canvasScene()->edgeItems().size(), 1);
}

void TestGraphicsView::rightClickSelects()
{
    CanvasTest::Settings settings;
    GuiTest::Shown<GraphicsView> view(QSize(800, 600));
    auto *a = place<GraphicsLossFileItem>(*view, "A", {0, 0});
    auto *b = place<GraphicsLayerItem>(*view, "B", {300, 0});
    a->setSelected(true);
    // A point given in B's own coordinates, mapped into viewport coordinates.
    const QPoint onB = view->mapFromScene(b->mapToScene(QPointF(60, 40)));
    QContextMenuEvent event(QContextMenuEvent::Mouse, onB, view->viewport()->mapToGlobal(onB));
    QApplication::sendEvent(view->viewport(), &event);
    QVERIFY(event.isAccepted());
    // A right click on B accepts the event and makes B the only selected item, dropping A's
    // selection.
    QCOMPARE(view->canvasScene()->selectedItems(), QList<QGraphicsItem *>{b});
    const QPoint empty = view->mapFromScene(QPointF(100, 400));
    QContextMenuEvent none(QContextMenuEvent::Mouse, empty, view->viewport()->mapToGlobal(empty));
    QApplication::sendEvent(view->viewport(), &none);
    // A right click on an empty spot clears the selection.
    QVERIFY(view->canvasScene()->selectedItems().isEmpty());
}

// QTEST_MAIN supplies main and the application object. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestGraphicsView)
#include "tst_graphicsview.moc"
