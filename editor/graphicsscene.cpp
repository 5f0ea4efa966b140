/*
 * Holds the editor's vertex and edge items and re-routes every edge each time the scene reports a
 * change. Each query walks the full item list and filters by dynamic type, so it is linear in the
 * number of items. The private flag stops the change handler from being re-entered while edges are
 * updated.
 */
#include "editor/graphicsscene.h"

#include "editor/graphicsedgeitem.h"
#include "editor/graphicsvertexitem.h"

class GraphicsScene::I
{
public:
    bool updating = false;
};

namespace {

template <class Item>
QList<Item *> itemsOf(const QGraphicsScene &scene)
{
    QList<Item *> out;
    for (QGraphicsItem *item : scene.items()) {
        if (auto *typed = dynamic_cast<Item *>(item))
            out.append(typed);
    }
    return out;
}

} // namespace

GraphicsScene::GraphicsScene()
    : d(std::make_unique<I>())
{
    // The changed signal carries a QList<QRectF>, so that type is registered with the meta-type
    // system.
    qRegisterMetaType<QList<QRectF>>("QList<QRectF>");
    connect(this, &QGraphicsScene::changed, this, &GraphicsScene::onUpdateScene, Qt::DirectConnection);
}

GraphicsScene::~GraphicsScene()
{
    // Items go first, while the scene is still a GraphicsScene.
    clear();
}

// A linear scan in items() order. When ids are duplicated, the first match is returned.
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
    return itemsOf<GraphicsVertexItem>(*this);
}

QList<GraphicsEdgeItem *> GraphicsScene::edgeItems() const
{
    return itemsOf<GraphicsEdgeItem>(*this);
}

void GraphicsScene::onUpdateScene(const QList<QRectF> &)
{
    // A nested call returns at once, so re-routing edges cannot start a second pass inside the
    // first.
    if (d->updating)
        return;
    d->updating = true;
    for (GraphicsEdgeItem *edge : edgeItems())
        edge->updateLine();
    d->updating = false;
}
