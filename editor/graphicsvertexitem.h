#pragma once

#include <QGraphicsRectItem>
#include <QObject>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>

class QGraphicsLineItem;

// One vertex of the model on the canvas: a rounded box showing its id, with a
// connection port in its bottom-right corner. Dragging from the port onto a
// layer box connects the two; the box keeps to the grid while it is moved.
class GraphicsVertexItem : public QObject, public QGraphicsRectItem
{
    Q_OBJECT

public:
    ~GraphicsVertexItem() override;

    GraphicsVertexItem(const GraphicsVertexItem &) = delete;
    GraphicsVertexItem &operator=(const GraphicsVertexItem &) = delete;

    QString id() const;
    void setId(const QString &id);
    std::map<QString, QVariant> &properties();
    const std::map<QString, QVariant> &properties() const;
    void setProperties(const std::map<QString, QVariant> &properties);

    virtual void editProperties() = 0;
    // The element class the vertex is saved as.
    virtual QString className() const = 0;
    // A loaded vertex is saved as the class it was loaded as, for as long as
    // its properties would give the class they gave at load.
    void keepClass(const QString &className);

    // Whether an edge from this item into target would close a cycle.
    bool createsCycle(GraphicsVertexItem *target) const;

    // The drag line of a connection in progress; null otherwise.
    QGraphicsLineItem *dragLine() const;

    // The position the grid allows for a proposed one: each coordinate is
    // truncated, then moved toward zero onto the grid. A grid below 1 counts as 1.
    static QPointF snapped(const QPointF &proposed, int grid);
    // The position a move allows, without the grid: each coordinate
    // truncated and kept far enough inside 32 bits for a saved offset.
    static QPointF bounded(const QPointF &position);
    // "Application.GridSize", at least 1.
    static int gridSize();

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

public slots:
    void onEdit();

protected:
    GraphicsVertexItem(const QString &id, const QPen &border, const QBrush &fill);
    GraphicsVertexItem(const QString &id, const GraphicsVertexItem *other, const QPen &border, const QBrush &fill);
    GraphicsVertexItem(const QString &id, const std::map<QString, QVariant> &properties, const QPen &border,
                       const QBrush &fill);

    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

    // className as kept by keepClass, else the class the keys give.
    QString keptClassOr(const QString &byKeys) const;

private:
    void finishConnection(const QPointF &scenePos);

    class I;
    std::unique_ptr<I> d;
};
