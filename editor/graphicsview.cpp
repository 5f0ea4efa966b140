/*
 * Hosts the canvas scene and the model document, and implements the model file operations and edit
 * commands on top of them. Loading clears the editor's items, reads a descriptor into the scene
 * and the document, and then frames the items. Saving serialises the scene and document to JSON,
 * test-builds a model from it and writes the file through a save file. Unsaved changes are found
 * by comparing a hash of the current JSON with the hash stored at the last new model, load or
 * save. Copy, paste and delete act on the selection through the shared clipboard, and paste adds
 * edges only into layers and only where they close no cycle.
 */
#include "editor/graphicsview.h"

#include "editor/canvasclipboard.h"
#include "editor/graphicsedgeitem.h"
#include "editor/graphicslayeritem.h"
#include "editor/graphicslossfileitem.h"
#include "editor/graphicsscene.h"
#include "editor/modeldescriptor.h"
#include "editor/modelpropertiesdialog.h"
#include "engine/modelfactory.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnsettings.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/core/hnsystemtools.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

class GraphicsView::I
{
public:
    // Owned here. The destructor detaches it from the view before it is destroyed.
    std::unique_ptr<GraphicsScene> scene;
    // Holds the model's name, its file name and the hash of the baseline state.
    ModelDocument document;
};

namespace {

const QString ModelFilter = QStringLiteral("Model Files(*.zrm)");
const QString LoadContext = QStringLiteral("GraphicsView::loadModel()");

void warnLoadProblem(QWidget *parent, const QString &message)
{
    QMessageBox::warning(parent, QStringLiteral("Problem Loading Model"), message, QMessageBox::Ok);
}

// The file first, then what is wrong with it.
QString fileProblem(const QString &path, const QString &problem)
{
    return QStringLiteral("The model file '%0' could not be loaded.\n\n%1")
        .arg(QDir::toNativeSeparators(path), problem);
}

QString modelDir()
{
    return HNSettingsStore::read(HN::Settings::ApplicationModelDir);
}

QString withSuffix(const QString &fileName)
{
    // Example: "a.zrm" is kept as it is, while "a.txt" becomes "a.txt.zrm".
    return QFileInfo(fileName).suffix() == QLatin1String("zrm") ? fileName : fileName + QStringLiteral(".zrm");
}

// Rounded half away from zero, then toward zero onto the grid.
int onGrid(qreal value, int grid)
{
    // Example with grid 20: 47.6 rounds to 48, and 48 / 20 = 2 gives 40. -47.6 rounds to -48 and
    // gives -40, because integer division truncates toward zero. NaN ends as 0.
    const double rounded = std::round(std::clamp(double(value), -1e9, 1e9));
    const int v = std::isnan(rounded) ? 0 : int(rounded);
    return grid * (v / grid);
}

// The model-properties dialog on the name; true when confirmed, with the
// name as confirmed.
bool editModelName(QString &name, QWidget *parent)
{
    ModelPropertiesDialog dialog(name, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    name = dialog.name();
    return true;
}

QString pasteId(const GraphicsScene &scene, const QString &id)
{
    // An id that is free is kept as it is.
    if (!scene.findVertex(id))
        return id;
    // Every "_Copy" suffix, with or without digits, is stripped first, so copying a copy does not
    // stack suffixes. Example: with "New Layer" and "New Layer_Copy" taken, pasting either one
    // gives "New Layer_Copy1".
    const QString base = QString(id).remove(QRegularExpression(QStringLiteral("_Copy[0-9]*")));
    for (int n = 0;; ++n) {
        const QString candidate = QStringLiteral("%0_Copy%1").arg(base, n == 0 ? QString() : QString::number(n));
        if (!scene.findVertex(candidate))
            return candidate;
    }
}

GraphicsVertexItem *pasteCopy(const GraphicsVertexItem *copy, const QString &id)
{
    // Only the two known vertex kinds can be pasted. Any other kind gives null, which onPaste
    // skips while still keeping its slot.
    if (const auto *layer = dynamic_cast<const GraphicsLayerItem *>(copy))
        return new GraphicsLayerItem(id, layer);
    if (const auto *loss = dynamic_cast<const GraphicsLossFileItem *>(copy))
        return new GraphicsLossFileItem(id, loss);
    return nullptr;
}

} // namespace

GraphicsView::GraphicsView(QWidget *parent)
    : HNGraphicsView(parent)
    , d(std::make_unique<I>())
{
    d->scene = std::make_unique<GraphicsScene>();
    // Starts at the widget's current size. Vertex moves grow it later.
    d->scene->setSceneRect(0, 0, width(), height());
    setScene(d->scene.get());
    setRenderHint(QPainter::Antialiasing);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Starts with an empty model so the document has a name and a baseline hash.
    newModel();
}

GraphicsView::~GraphicsView()
{
    // Detached while the scene still exists, before the members are destroyed.
    setScene(nullptr);
}

GraphicsScene *GraphicsView::canvasScene() const
{
    return d->scene.get();
}

ModelDocument GraphicsView::document() const
{
    return d->document;
}

void GraphicsView::clearItems()
{
    // Only the editor's own items: the framework scene keeps its rubber band.
    for (GraphicsEdgeItem *edge : d->scene->edgeItems())
        delete edge;
    for (GraphicsVertexItem *vertex : d->scene->vertexItems())
        delete vertex;
}

void GraphicsView::newModel()
{
    clearItems();
    d->document = ModelDocument();
    d->document.name = QStringLiteral("NewModel");
    // The empty model's hash becomes the baseline, so a fresh canvas reports no modification.
    d->document.hash = modelHash(toJson());
}

bool GraphicsView::loadFile(const QString &path)
{
    // Kept if loading succeeds. On failure, newModel resets the whole document, file name
    // included.
    d->document.fileName = path;
    // The engine takes a file it cannot read for an empty descriptor; the
    // user is told what is really wrong.
    QString problem;
    QByteArray descriptor;
    QFile file(path);
    // Existence and readability are checked first so that the warning can say which of the two
    // went wrong.
    if (!file.exists()) {
        problem = QStringLiteral("The file does not exist.");
    } else if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("The file could not be read: %0.").arg(file.errorString());
    } else {
        // Closed at once, because the engine opens the file itself.
        file.close();
        // Read as the engine reads it, so that the editor opens exactly the
        // files the engine takes.
        try {
            descriptor = ZR::ModelFactory::readDescriptor(path, LoadContext).toUtf8();
        } catch (const HN::Exception &e) {
            problem = e.message() + QStringLiteral(".");
        }
    }
    // loadDescriptor warns about its own failures, so only file-level problems are reported here.
    // Either kind of failure ends in an empty model.
    if (problem.isEmpty() && loadDescriptor(descriptor, path)) {
        // The loaded state becomes the unmodified baseline.
        d->document.hash = modelHash(toJson());
        return true;
    }
    if (!problem.isEmpty())
        warnLoadProblem(this, fileProblem(path, problem));
    newModel();
    return false;
}

QJsonDocument GraphicsView::toJson() const
{
    return ModelDescriptor::write(*d->scene, d->document);
}

QString GraphicsView::modelHash(const QJsonDocument &json) const
{
    return ModelDescriptor::hash(json);
}

bool GraphicsView::isModified() const
{
    // Compares a fresh serialisation with the stored hash, so an edit undone by hand counts as
    // unmodified.
    return modelHash(toJson()) != d->document.hash;
}

bool GraphicsView::loadModel(const QByteArray &descriptor)
{
    return loadDescriptor(descriptor, QString());
}

bool GraphicsView::loadDescriptor(const QByteArray &descriptor, const QString &path)
{
    QString message;
    try {
        // The current items are removed before the descriptor is read into the scene.
        clearItems();
        ModelDescriptor::read(descriptor, *d->scene, d->document);
        // Centres a frame the size of the visible area on the loaded items and passes it to
        // updateRect before fitting the zoom.
        const QRectF visible = mapToScene(viewport()->rect()).boundingRect();
        QRectF frame(QPointF(), visible.size());
        frame.moveCenter(d->scene->itemsBoundingRect().center());
        d->scene->updateRect(frame);
        onZoomFit();
        return true;
    } catch (...) {
        // currentMessage turns the exception being handled into text, with "Unknown error" as its
        // fallback.
        message = HN::Exception::currentMessage(QStringLiteral("Unknown error")) + QStringLiteral(".");
    }
    warnLoadProblem(this, path.isEmpty() ? message : fileProblem(path, message));
    // Only the document is reset here. Callers such as loadFile then decide what follows.
    d->document = ModelDocument();
    return false;
}

bool GraphicsView::saveTo(const QString &fileName)
{
    QString problem;
    try {
        const QJsonDocument json = toJson();
        const QByteArray bytes = ModelDescriptor::compact(json);
        try {
            // The engine builds a model from the same bytes as a check, and the result is thrown
            // away. A failure only asks whether to save anyway, with No as the default.
            ZR::ModelFactory().create(QString::fromUtf8(bytes));
        } catch (const HN::Exception &e) {
            const auto answer = QMessageBox::warning(
                this, QStringLiteral("Model Will Not Load"),
                QStringLiteral("%0.\n\nSave the model anyway?").arg(e.message()), QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No);
            if (answer != QMessageBox::Yes)
                return false;
        }
        // Written aside and moved over the old file only when complete.
        QSaveFile file(fileName);
        // Open, full write and commit must all succeed, and a short write counts as a failure. The
        // target is replaced only when the commit succeeds.
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
            && HN::SystemTools::commitSaveFile(file)) {
            HNSettingsStore::rememberFolder(HN::Settings::ApplicationModelDir, fileName);
            d->document.fileName = fileName;
            // Hashes the JSON that was actually written, so the view reports no modification right
            // after saving.
            d->document.hash = modelHash(json);
            return true;
        }
        problem = file.errorString();
    } catch (...) {
        problem = HN::Exception::currentMessage(QStringLiteral("Unknown error"));
    }
    QMessageBox::warning(this, QStringLiteral("Problem Saving Model"),
                         QStringLiteral("The model could not be saved to %0: %1.").arg(fileName, problem),
                         QMessageBox::Ok);
    return false;
}

bool GraphicsView::save()
{
    QString fileName = d->document.fileName;
    if (fileName.isEmpty()) {
        // With no file name yet this acts as Save As, starting in the remembered model folder.
        // Cancelling the dialog returns false.
        fileName = QFileDialog::getSaveFileName(this, QStringLiteral("Save File"), modelDir(), ModelFilter);
        if (fileName.isEmpty())
            return false;
    }
    return saveTo(withSuffix(fileName));
}

void GraphicsView::onSave()
{
    save();
}

void GraphicsView::onSaveAs()
{
    // Starts at the current file when there is one, otherwise at the remembered model folder.
    const QString start = d->document.fileName.isEmpty() ? modelDir() : d->document.fileName;
    const QString fileName = QFileDialog::getSaveFileName(this, QStringLiteral("Save File As"), start, ModelFilter);
    if (!fileName.isEmpty())
        saveTo(withSuffix(fileName));
}

bool GraphicsView::maybeSave()
{
    // Returns true when the model may be discarded: it is unchanged, it was saved, or the user
    // chose No. Returns false on Cancel or on a failed save.
    if (!isModified())
        return true;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Model Changed"),
                    QStringLiteral("Model has changed. Would you like to save it?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return save();
    case QMessageBox::Cancel:
        return false;
    default:
        return true;
    }
}

void GraphicsView::onEditProperties()
{
    QString name = d->document.name;
    if (editModelName(name, this)) {
        d->document.name = name;
        // Emitted only when the dialog was confirmed.
        emit propertiesChanged();
    }
}

void GraphicsView::addVertex(GraphicsVertexItem *item)
{
    const QRect r = viewport()->rect();
    // Maps the viewport's centre to scene coordinates, and onGrid puts it onto the grid so that
    // new boxes start aligned.
    const QPointF centre = mapToScene(QPoint((r.right() - r.left()) / 2, (r.bottom() - r.top()) / 2));
    const int grid = GraphicsVertexItem::gridSize();
    item->setPos(onGrid(centre.x(), grid), onGrid(centre.y(), grid));
    d->scene->addItem(item);
}

void GraphicsView::onAddLayer()
{
    addVertex(new GraphicsLayerItem(QStringLiteral("New Layer")));
}

void GraphicsView::onAddLoss()
{
    addVertex(new GraphicsLossFileItem(QStringLiteral("New Lossfile")));
}

void GraphicsView::onCopy()
{
    // Oldest first, so that pasted copies take their ids in drawing order.
    QList<QGraphicsItem *> selected;
    for (QGraphicsItem *item : d->scene->items(Qt::AscendingOrder))
        if (item->isSelected())
            selected.append(item);
    CanvasClipboard::instance().copy(selected);
}

void GraphicsView::onPaste()
{
    GraphicsScene &scene = *d->scene;
    CanvasClipboard &clipboard = CanvasClipboard::instance();
    // The new item of each clipboard vertex, by its place in the clipboard.
    std::vector<GraphicsVertexItem *> pasted;
    bool cleared = false;
    // The first item selected clears the old selection, so a paste that adds nothing leaves the
    // selection unchanged.
    auto select = [&](QGraphicsItem *item) {
        if (!cleared) {
            scene.clearSelection();
            cleared = true;
        }
        item->setSelected(true);
    };

    for (const CanvasClipboard::Vertex &entry : clipboard.vertices()) {
        GraphicsVertexItem *item = pasteCopy(entry.copy.get(), pasteId(scene, entry.copy->id()));
        // Pushed even when null, so that positions keep matching the clipboard indices the edges
        // refer to.
        pasted.push_back(item);
        if (!item)
            continue;
        scene.addItem(item);
        select(item);
    }

    bool refused = false;
    for (const CanvasClipboard::Edge &entry : clipboard.edges()) {
        const GraphicsEdgeItem *copy = entry.copy.get();
        auto end = [&](int index, GraphicsVertexItem *copied) {
            // An end whose vertex was pasted maps to its new item. With a negative index or a
            // failed paste, the edge keeps the vertex the copied edge pointed at.
            return index >= 0 && pasted[index] ? pasted[index] : copied;
        };
        GraphicsVertexItem *from = end(entry.from, copy->from());
        GraphicsVertexItem *to = end(entry.to, copy->to());
        // Skips edges with a missing end, an end outside this scene, or a target that is not a
        // layer, as the drag rule requires.
        if (!from || !to || from->scene() != &scene || to->scene() != &scene || !dynamic_cast<GraphicsLayerItem *>(to))
            continue;
        // The canvas may have changed since the copy: an edge drawn the
        // other way meanwhile would close a cycle.
        if (from->createsCycle(to)) {
            refused = true;
            continue;
        }
        GraphicsEdgeItem *existing = nullptr;
        // If several edges join the pair, the last one found is used.
        for (GraphicsEdgeItem *edge : scene.edgeItems())
            if (edge->from() == from && edge->to() == to)
                existing = edge;
        if (existing) {
            // Copied records are appended to the existing edge, just as a drag onto an already
            // connected pair adds a record.
            std::vector<EdgeInfo> records = existing->edges();
            records.insert(records.end(), copy->edges().begin(), copy->edges().end());
            existing->setEdges(records);
            select(existing);
        } else {
            auto *edge = new GraphicsEdgeItem(copy->edges(), from, to);
            scene.addItem(edge);
            select(edge);
        }
    }
    // A single warning covers every refused edge.
    if (refused)
        QMessageBox::warning(this, QStringLiteral("Circular Reference"),
                             QStringLiteral("Edge would create circular reference."), QMessageBox::Ok);

    // Copies the new selection, so the next paste copies the pasted items. Each copy is placed 30
    // units right of and below its source, so repeated pastes step further on each time.
    onCopy();
    // Repaints the visible part of the scene so the new items show.
    scene.updateRect(visibleSceneRect());
}

void GraphicsView::onDelete()
{
    const QList<GraphicsEdgeItem *> edges = d->scene->edgeItems();
    // Items are collected first, without duplicates, so an edge that is selected along with its
    // vertex is deleted only once.
    QList<QGraphicsItem *> doomed;
    auto list = [&doomed](QGraphicsItem *item) {
        if (!doomed.contains(item))
            doomed.append(item);
    };
    for (QGraphicsItem *item : d->scene->selectedItems()) {
        if (auto *vertex = dynamic_cast<GraphicsVertexItem *>(item)) {
            list(vertex);
            // Deleting a vertex also deletes every edge touching it, so no edge is left with a
            // dangling end.
            for (GraphicsEdgeItem *edge : edges)
                if (edge->from() == vertex || edge->to() == vertex)
                    list(edge);
        } else if (auto *edge = dynamic_cast<GraphicsEdgeItem *>(item)) {
            list(edge);
        }
    }
    for (QGraphicsItem *item : doomed) {
        // Removed from the scene before it is deleted.
        d->scene->removeItem(item);
        delete item;
    }
}

void GraphicsView::keyPressEvent(QKeyEvent *event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (event->key() == Qt::Key_Delete) {
        onDelete();
    } else if (control && event->key() == Qt::Key_A) {
        // Selects every item in the scene, not only vertices and edges.
        for (QGraphicsItem *item : d->scene->items())
            item->setSelected(true);
    } else if (control && event->key() == Qt::Key_C) {
        onCopy();
    } else if (control && event->key() == Qt::Key_V) {
        onPaste();
    } else {
        HNGraphicsView::keyPressEvent(event);
    }
}

void GraphicsView::resizeEvent(QResizeEvent *event)
{
    HNGraphicsView::resizeEvent(event);
    // The zoom is fitted again after every resize.
    onZoomFit();
}

void GraphicsView::contextMenuEvent(QContextMenuEvent *event)
{
    // A right-click selects only the item under the cursor. No menu is shown, and the event is
    // accepted so it goes no further.
    d->scene->clearSelection();
    if (QGraphicsItem *item = itemAt(event->pos()))
        item->setSelected(true);
    event->accept();
}
