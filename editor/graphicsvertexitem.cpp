/*
 * Draws a model vertex as a rounded box with its id and a port image, and turns mouse input into
 * either a box move or a connection drag. A press on the port creates a drag line tracked through
 * the private pointer. Moves stretch that line, and the release deletes it and then tries to link
 * to the layer under the cursor after a cycle check over the scene's edges. Position changes of an
 * item in a scene pass through itemChange, which truncates, snaps to the grid and grows the scene
 * rect. A class kept at load is paired with the class the keys gave at that moment, so it applies
 * only while the keys still give that class.
 */
#include "editor/graphicsvertexitem.h"

#include "editor/globals.h"
#include "editor/graphicsedgeitem.h"
#include "editor/graphicslayeritem.h"
#include "editor/graphicsscene.h"
#include "framework/core/hnsettings.h"
#include "framework/core/hnsettingsstore.h"

#include <QCoreApplication>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {

constexpr qreal BoxWidth = 162;
constexpr qreal BoxHeight = 100;
// The port image is PortSize square and sits PortMargin in from the bottom-right corner. The same
// square is the hit area that starts a connection drag.
constexpr int PortSize = 24;
constexpr int PortMargin = 5;
// Far inside the 32 bits a saved position must fit in, box included.
constexpr double PositionLimit = 1e9;

QPixmap *g_portPixmap = nullptr;

void releasePortPixmap()
{
    delete g_portPixmap;
    g_portPixmap = nullptr;
}

// Shared by every vertex item; released with the application object, since
// a pixmap must not outlive it.
const QPixmap &portPixmap()
{
    if (!g_portPixmap) {
        g_portPixmap = new QPixmap(QPixmap(QStringLiteral(":/images/plug.png"))
                                       .scaled(PortSize, PortSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // The routine is registered only on the creation path. It frees the pixmap when the
        // application object is destroyed.
        qAddPostRoutine(releasePortPixmap);
    }
    return *g_portPixmap;
}

QPen boxPen(const char *colour)
{
    return QPen(QBrush(QColor(QLatin1String(colour))), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// NaN maps to 0. Other values are clamped to ±PositionLimit before truncation toward zero, so the
// int cast cannot overflow. Example: 1e12 gives 1000000000, and -7.9 gives -7.
int truncated(double value)
{
    if (std::isnan(value))
        return 0;
    return int(std::trunc(std::clamp(value, -PositionLimit, PositionLimit)));
}

} // namespace

// The connection line of a drag. It tells its vertex when the scene deletes
// it first (the scene being cleared), so the vertex never deletes it twice.
class DragLineItem : public QGraphicsLineItem
{
public:
    // owner points at the vertex's dragLine field.
    explicit DragLineItem(QGraphicsLineItem **owner) : owner(owner) {}
    ~DragLineItem() override
    {
        // Clears the vertex's pointer so that neither its destructor nor its next press deletes
        // this line again.
        if (owner)
            *owner = nullptr;
    }
    QGraphicsLineItem **owner;
};

class GraphicsVertexItem::I
{
public:
    QString id;
    std::map<QString, QVariant> properties;
    // Set only while a connection drag lasts. The line also sits in the scene, and DragLineItem
    // nulls this pointer if the scene deletes the line first.
    QGraphicsLineItem *dragLine = nullptr;
    // The class a loaded vertex was loaded as, and the one its keys gave then.
    QString keptClass;
    // Holds the value className() returned just before keepClass stored keptClass. keptClassOr
    // compares against it.
    QString keysClass;
};

GraphicsVertexItem::GraphicsVertexItem(const QString &id, const QPen &border, const QBrush &fill)
    : QGraphicsRectItem(0, 0, BoxWidth, BoxHeight)
    , d(std::make_unique<I>())
{
    // Builds the shared pixmap now, while an application object exists.
    portPixmap();
    d->id = id;
    setPen(border);
    setBrush(fill);
    // Without ItemSendsGeometryChanges, itemChange would not receive ItemPositionChange and moves
    // would not snap.
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
    // Stacks the box above items left at the default z of 0.
    setZValue(1);
}

GraphicsVertexItem::GraphicsVertexItem(const QString &id, const GraphicsVertexItem *other, const QPen &border,
                                       const QBrush &fill)
    : GraphicsVertexItem(id, border, fill)
{
    d->properties = other->d->properties;
    // A copy is the same kind of vertex as its original.
    d->keptClass = other->d->keptClass;
    d->keysClass = other->d->keysClass;
    // In no scene yet, so the position is not snapped.
    setPos(other->pos() + QPointF(30, 30));
}

GraphicsVertexItem::GraphicsVertexItem(const QString &id, const std::map<QString, QVariant> &properties,
                                       const QPen &border, const QBrush &fill)
    : GraphicsVertexItem(id, border, fill)
{
    d->properties = properties;
}

GraphicsVertexItem::~GraphicsVertexItem()
{
    if (d->dragLine) {
        // Detached first, so the line's destructor leaves d->dragLine alone while this item is
        // being destroyed.
        static_cast<DragLineItem *>(d->dragLine)->owner = nullptr;
        delete d->dragLine;
    }
}

QString GraphicsVertexItem::id() const
{
    return d->id;
}

void GraphicsVertexItem::setId(const QString &id)
{
    d->id = id;
    update();
}

std::map<QString, QVariant> &GraphicsVertexItem::properties()
{
    return d->properties;
}

const std::map<QString, QVariant> &GraphicsVertexItem::properties() const
{
    return d->properties;
}

void GraphicsVertexItem::setProperties(const std::map<QString, QVariant> &properties)
{
    // Self-assignment is skipped, which matters when a caller passes properties() straight back
    // in.
    if (&properties != &d->properties)
        d->properties = properties;
}

void GraphicsVertexItem::keepClass(const QString &className)
{
    // keptClass is cleared first so that the className() call below returns the class the keys
    // give, not a previously kept one.
    d->keptClass.clear();
    d->keysClass = this->className();
    d->keptClass = className;
}

QString GraphicsVertexItem::keptClassOr(const QString &byKeys) const
{
    // Example: a vertex was loaded as X while its keys gave LayerVertex, so className returns X.
    // Once its module key is removed, the keys give PassThroughVertex, which no longer matches, so
    // PassThroughVertex is returned.
    return !d->keptClass.isEmpty() && byKeys == d->keysClass ? d->keptClass : byKeys;
}

QGraphicsLineItem *GraphicsVertexItem::dragLine() const
{
    return d->dragLine;
}

int GraphicsVertexItem::gridSize()
{
    // A setting of 0 or below counts as 1.
    return std::max(1, HNSettingsStore::read(HN::Settings::ApplicationGridSize));
}

QPointF GraphicsVertexItem::bounded(const QPointF &position)
{
    return QPointF(truncated(position.x()), truncated(position.y()));
}

QPointF GraphicsVertexItem::snapped(const QPointF &proposed, int grid)
{
    const int g = std::max(1, grid);
    const int x = truncated(proposed.x());
    const int y = truncated(proposed.y());
    // The remainder takes the coordinate's sign, so both move toward zero.
    return QPointF(x - x % g, y - y % g);
}

void GraphicsVertexItem::onEdit()
{
    editProperties();
}

void GraphicsVertexItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setBrush(brush());
    if (isSelected())
        painter->setPen(boxPen("#FFA500"));
    else
        painter->setPen(pen());
    const QRectF bounds = boundingRect();
    // Corner radius of 6 in absolute units, whatever the box size.
    painter->drawRoundedRect(bounds, 6, 6, Qt::AbsoluteSize);
    // The port is drawn in the same bottom-right square that mousePressEvent tests for a drag
    // start.
    painter->drawPixmap(int(bounds.right() - PortSize - PortMargin), int(bounds.bottom() - PortSize - PortMargin),
                        portPixmap());
    painter->setFont(QFont(QStringLiteral("Arial"), 12));
    painter->setPen(Qt::white);
    painter->drawText(rect(), Qt::AlignCenter, d->id);
}

bool GraphicsVertexItem::createsCycle(GraphicsVertexItem *target) const
{
    // An edge from an item to itself is always a cycle.
    if (target == this)
        return true;
    auto *graphicsScene = dynamic_cast<GraphicsScene *>(scene());
    // Outside a GraphicsScene no edges are known, so no cycle can be found.
    if (!graphicsScene)
        return false;
    // Maps each vertex to the set of vertices with an edge into it. Edges missing either end are
    // left out.
    std::map<const GraphicsVertexItem *, std::set<const GraphicsVertexItem *>> inputs;
    for (const GraphicsEdgeItem *edge : graphicsScene->edgeItems()) {
        if (edge->from() && edge->to())
            inputs[edge->to()].insert(edge->from());
    }
    // Upstream from this item; each vertex is looked at once, so stacked
    // diamonds stay linear.
    std::set<const GraphicsVertexItem *> visited{this};
    std::vector<const GraphicsVertexItem *> pending{this};
    while (!pending.empty()) {
        const GraphicsVertexItem *vertex = pending.back();
        pending.pop_back();
        const auto found = inputs.find(vertex);
        if (found == inputs.end())
            continue;
        for (const GraphicsVertexItem *input : found->second) {
            // Finding target upstream means target already feeds this item, so a new edge from
            // this item into target would close a loop. Example: with edges A→B and B→C,
            // C.createsCycle(A) reaches B and then A, and returns true.
            if (input == target)
                return true;
            if (visited.insert(input).second)
                pending.push_back(input);
        }
    }
    return false;
}

void GraphicsVertexItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    const QPointF at = event->pos();
    const QRectF box = rect();
    // Only a press inside the port square of an item in a scene starts a connection. Any other
    // press goes to the base class, which handles selection and moving.
    if (scene() && at.x() > box.right() - PortSize - PortMargin && at.y() > box.bottom() - PortSize - PortMargin) {
        // A line left from an earlier drag is removed before the new one starts.
        delete d->dragLine;
        auto *line = new DragLineItem(&d->dragLine);
        line->setPen(QPen(QBrush(QColor(QStringLiteral("#505050"))), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        scene()->addItem(line);
        // Starts as a zero-length line at the press point. mouseMoveEvent keeps p1 and moves p2.
        line->setLine(QLineF(event->scenePos(), event->scenePos()));
        d->dragLine = line;
        // Accepting the press makes this item the mouse grabber, so it receives the move and
        // release events of the drag.
        event->accept();
        return;
    }
    QGraphicsRectItem::mousePressEvent(event);
}

void GraphicsVertexItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    // While a connection drag is in progress, the box itself does not move.
    if (d->dragLine) {
        d->dragLine->setLine(QLineF(d->dragLine->line().p1(), event->scenePos()));
        event->accept();
        return;
    }
    QGraphicsRectItem::mouseMoveEvent(event);
}

void GraphicsVertexItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (!d->dragLine) {
        QGraphicsRectItem::mouseReleaseEvent(event);
        return;
    }
    delete d->dragLine; // leaves the scene and clears d->dragLine
    // Called after the line is gone, so itemAt finds the item under the cursor rather than the
    // line's own end.
    finishConnection(event->scenePos());
}

void GraphicsVertexItem::finishConnection(const QPointF &scenePos)
{
    QGraphicsScene *s = scene();
    if (!s)
        return;
    // itemAt returns the topmost item at the point. Only layer items accept edges, so a drop on a
    // loss-file box, an edge or empty space does nothing.
    auto *target = dynamic_cast<GraphicsLayerItem *>(s->itemAt(scenePos, QTransform()));
    if (!target)
        return;
    if (createsCycle(target)) {
        QMessageBox::warning(mainWindow(), QStringLiteral("Circular Reference"),
                             QStringLiteral("Edge would create circular reference."), QMessageBox::Ok);
        return;
    }
    const QString name = QStringLiteral("Edge Properties");
    for (QGraphicsItem *item : s->items()) {
        auto *edge = dynamic_cast<GraphicsEdgeItem *>(item);
        // If an edge already joins the same pair, it gets one more record instead of a second edge
        // item being created.
        if (edge && edge->from() == this && edge->to() == target) {
            edge->addEdge(name, {});
            return;
        }
    }
    auto *edge = new GraphicsEdgeItem(this, target);
    edge->addEdge(name, {});
    s->addItem(edge);
}

void GraphicsVertexItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    // The dialog opens once the click has been handled; not at all when the
    // item is gone by then.
    QTimer::singleShot(250, this, &GraphicsVertexItem::onEdit);
    QGraphicsRectItem::mouseDoubleClickEvent(event);
}

QVariant GraphicsVertexItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    QGraphicsScene *s = scene();
    // Only position changes of items that are in a scene are adjusted.
    if (change != ItemPositionChange || !s)
        return QGraphicsRectItem::itemChange(change, value);
    // A null rectangle schedules a repaint of the whole scene.
    s->update(QRectF());
    const QPointF at = snapped(value.toPointF(), gridSize());
    const QRectF box(at, rect().size());
    // The scene rect grows to include the box at its new place and never shrinks here.
    if (!s->sceneRect().contains(box))
        s->setSceneRect(s->sceneRect().united(box));
    // Returning the snapped point makes Qt use it in place of the proposed one.
    return at;
}
