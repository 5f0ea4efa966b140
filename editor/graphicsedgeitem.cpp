/*
 * Draws one canvas arrow that stands for a list of edge records between two vertex items, which it
 * holds by guarded pointers so a deleted end reads as null. updateLine sets the line from centre
 * to centre in this item's coordinates. shape() widens the line for picking and bounds, and
 * paint() adds a head where the line crosses the target's box. A double click opens the records in
 * a dialog once the event has returned, and an accepted empty list takes the item out of the scene
 * and deletes it.
 */
#include "editor/graphicsedgeitem.h"

#include "editor/edgepropertiesdialog.h"
#include "editor/globals.h"
#include "editor/graphicsvertexitem.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPointer>
#include <QTimer>

#include <cmath>

class GraphicsEdgeItem::I
{
public:
    QPointer<GraphicsVertexItem> from;
    QPointer<GraphicsVertexItem> to;
    std::vector<EdgeInfo> edges;
};

namespace {

// The edge dialog on a copy of the records; true when confirmed, with the
// records as confirmed.
bool editEdges(std::vector<EdgeInfo> &edges)
{
    EdgePropertiesDialog dialog(edges, mainWindow());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    edges = dialog.edges();
    return true;
}

} // namespace

GraphicsEdgeItem::GraphicsEdgeItem(GraphicsVertexItem *from, GraphicsVertexItem *to)
    : GraphicsEdgeItem(std::vector<EdgeInfo>(), from, to)
{
}

GraphicsEdgeItem::GraphicsEdgeItem(const std::vector<EdgeInfo> &edges, GraphicsVertexItem *from,
                                   GraphicsVertexItem *to)
    : d(std::make_unique<I>())
{
    d->from = from;
    d->to = to;
    d->edges = edges;
    // Selectable only: it is not dragged on its own, because its line comes from its ends.
    setFlags(ItemIsSelectable);
    setZValue(0);
    // Laid at once, so that a new edge never stands at the origin and widens
    // the model's bounds.
    updateLine();
}

GraphicsEdgeItem::~GraphicsEdgeItem() = default;

GraphicsVertexItem *GraphicsEdgeItem::from() const
{
    return d->from;
}

GraphicsVertexItem *GraphicsEdgeItem::to() const
{
    return d->to;
}

void GraphicsEdgeItem::addEdge(const QString &name, const std::map<QString, QVariant> &properties)
{
    d->edges.push_back(EdgeInfo{name, properties});
    update();
}

const std::vector<EdgeInfo> &GraphicsEdgeItem::edges() const
{
    return d->edges;
}

void GraphicsEdgeItem::setEdges(const std::vector<EdgeInfo> &edges)
{
    d->edges = edges;
    update();
}

void GraphicsEdgeItem::updateLine()
{
    // With either end gone, the line stays where it was.
    if (!d->from || !d->to)
        return;
    const QLineF line(mapFromItem(d->from, d->from->boundingRect().center()),
                      mapFromItem(d->to, d->to->boundingRect().center()));
    // An unchanged line is not set again, which spares a geometry change and a repaint.
    if (line != this->line())
        setLine(line);
}

QPainterPath GraphicsEdgeItem::shape() const
{
    QPainterPath path(line().p1());
    path.lineTo(line().p2());
    QPainterPathStroker stroker;
    // A band 10 wide, 5 on each side of the line, is what picks and selects the edge; boundingRect
    // uses the same band.
    stroker.setWidth(10);
    return stroker.createStroke(path);
}

QRectF GraphicsEdgeItem::boundingRect() const
{
    return shape().boundingRect();
}

QPointF GraphicsEdgeItem::arrowTip() const
{
    if (!d->to)
        return QPointF();
    const QRectF box = d->to->boundingRect().translated(d->to->pos());
    // Top, bottom, left and right are tried in that order, and the first side the line actually
    // crosses gives the tip.
    const QLineF sides[] = {QLineF(box.topLeft(), box.topRight()), QLineF(box.bottomLeft(), box.bottomRight()),
                            QLineF(box.topLeft(), box.bottomLeft()), QLineF(box.topRight(), box.bottomRight())};
    for (const QLineF &side : sides) {
        QPointF point;
        if (line().intersects(side, &point) == QLineF::BoundedIntersection)
            return point;
    }
    return QPointF();
}

void GraphicsEdgeItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QLineF l = line();
    const QColor colour(isSelected() ? QStringLiteral("#FFA500") : QStringLiteral("#505050"));
    // One record draws a solid line and two or more a dashed one; an item with no records also
    // draws solid.
    QPen pen(QBrush(colour), 3, d->edges.size() < 2 ? Qt::SolidLine : Qt::DashLine, Qt::FlatCap, Qt::BevelJoin);
    painter->setPen(pen);
    painter->drawLine(l);

    // No side crossed (overlapping boxes): there is nowhere to put a head.
    const QPointF tip = arrowTip();
    if (tip.isNull())
        return;
    // The y difference is negated because scene y grows downward, which gives the angle in the
    // usual counter-clockwise sense.
    const double t = std::atan2(-(l.y2() - l.y1()), l.x2() - l.x1());
    // Each barb lies 10 back from the tip at 60 degrees to the line. For a line running right, t
    // is 0, p1 is tip - (8.66, 5) and p2 is tip - (8.66, -5).
    const QPointF p1 = tip - 10 * QPointF(std::sin(t + M_PI / 3), std::cos(t + M_PI / 3));
    const QPointF p2 = tip - 10 * QPointF(std::sin(t + M_PI - M_PI / 3), std::cos(t + M_PI - M_PI / 3));
    // A width of 0 is a cosmetic pen, so the head's outline stays one pixel at any scale.
    pen.setWidth(0);
    painter->setPen(pen);
    painter->setBrush(QBrush(colour));
    painter->drawPolygon(QPolygonF({tip, p1, p2}), Qt::OddEvenFill);
}

void GraphicsEdgeItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    // The dialog opens from a timer, after this event has returned to the scene; with this item as
    // the timer's context, the call is dropped if the item is destroyed first.
    QTimer::singleShot(250, this, &GraphicsEdgeItem::onEdit);
    QGraphicsLineItem::mouseDoubleClickEvent(event);
}

void GraphicsEdgeItem::onEdit()
{
    // Edited on a copy, so a cancelled dialog leaves the records untouched.
    std::vector<EdgeInfo> edges = d->edges;
    if (!editEdges(edges))
        return;
    d->edges = edges;
    update();
    if (d->edges.empty()) {
        // Called from this item's own timer: it must not delete itself here.
        if (QGraphicsScene *s = scene())
            s->removeItem(this);
        deleteLater();
    }
}
