#pragma once

#include "editor/edgeinfo.h"

#include <QGraphicsLineItem>
#include <QObject>

#include <memory>
#include <vector>

class GraphicsVertexItem;

// Every edge from one vertex into one layer vertex, drawn as one arrow from
// box to box; dashed when it holds more than one edge.
class GraphicsEdgeItem : public QObject, public QGraphicsLineItem
{
    Q_OBJECT

public:
    GraphicsEdgeItem(GraphicsVertexItem *from, GraphicsVertexItem *to);
    GraphicsEdgeItem(const std::vector<EdgeInfo> &edges, GraphicsVertexItem *from, GraphicsVertexItem *to);
    ~GraphicsEdgeItem() override;

    GraphicsEdgeItem(const GraphicsEdgeItem &) = delete;
    GraphicsEdgeItem &operator=(const GraphicsEdgeItem &) = delete;

    // Null once the vertex item has been deleted.
    GraphicsVertexItem *from() const;
    GraphicsVertexItem *to() const;

    void addEdge(const QString &name, const std::map<QString, QVariant> &properties);
    const std::vector<EdgeInfo> &edges() const;
    void setEdges(const std::vector<EdgeInfo> &edges);

    // From the centre of one box to the centre of the other.
    void updateLine();

    // Where the arrow meets the target's box; (0, 0) when the line crosses
    // none of its sides.
    QPointF arrowTip() const;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

public slots:
    void onEdit();

protected:
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

private:
    class I;
    std::unique_ptr<I> d;
};
