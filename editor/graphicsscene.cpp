#include "editor/graphicsscene.h"

#include "editor/graphicsedgeitem.h"
#include "editor/graphicsvertexitem.h"

class GraphicsScene::I
{
public:
    bool updating = false;
};

GraphicsScene::GraphicsScene()
    : d(std::make_unique<I>())
{
    qRegisterMetaType<QList<QRectF>>("QList<QRectF>");
    connect(this, &QGraphicsScene::changed, this, &GraphicsScene::onUpdateScene, Qt::DirectConnection);
}

GraphicsScene::~GraphicsScene()
{
    // Items go first, while the scene is still a GraphicsScene.
    clear();
}

GraphicsVertexItem *GraphicsScene::findVertex(const QString &id) const
{
    for (QGraphicsItem *item : items()) {
        auto *vertex = dynamic_cast<GraphicsVertexItem *>(item);
        if (vertex && vertex->id() == id)
            return vertex;
    }
    return nullptr;
}

QList<GraphicsVertexItem *> GraphicsScene::vertexItems() const
{
    QList<GraphicsVertexItem *> out;
    for (QGraphicsItem *item : items()) {
        if (auto *vertex = dynamic_cast<GraphicsVertexItem *>(item))
            out.append(vertex);
    }
    return out;
}

QList<GraphicsEdgeItem *> GraphicsScene::edgeItems() const
{
    QList<GraphicsEdgeItem *> out;
    for (QGraphicsItem *item : items()) {
        if (auto *edge = dynamic_cast<GraphicsEdgeItem *>(item))
            out.append(edge);
    }
    return out;
}

void GraphicsScene::onUpdateScene(const QList<QRectF> &)
{
    if (d->updating)
        return;
    d->updating = true;
    for (GraphicsEdgeItem *edge : edgeItems())
        edge->updateLine();
    d->updating = false;
}
