#pragma once

#include "framework/widgets/hngraphicsscene.h"

#include <QList>
#include <QRectF>

class GraphicsEdgeItem;
class GraphicsVertexItem;

// The model canvas's scene: holds the vertex and edge items of one model and
// keeps every edge attached to its boxes while they move.
class GraphicsScene : public HNGraphicsScene
{
    Q_OBJECT

public:
    GraphicsScene();
    ~GraphicsScene() override;

    // The topmost vertex item with exactly this id; null when none has it.
    GraphicsVertexItem *findVertex(const QString &id) const;

    // The editor's own items, in the scene's stacking order (topmost first);
    // the rubber band and a connection's drag line are not among them.
    QList<GraphicsVertexItem *> vertexItems() const;
    QList<GraphicsEdgeItem *> edgeItems() const;

public slots:
    void onUpdateScene(const QList<QRectF> &region);

private:
    class I;
    std::unique_ptr<I> d;
};
