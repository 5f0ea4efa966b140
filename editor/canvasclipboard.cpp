/*
 * Holds copies of canvas items for pasting, as one process-wide instance built on first use and
 * deleted by a post routine when the application object is destroyed. copy() makes detached copies
 * of the layer and loss-file vertices among the given items, each keyed by a guarded pointer to
 * its source. It then copies every edge item and records, by index, which copied vertex entries
 * its ends are.
 */
#include "editor/canvasclipboard.h"

#include "editor/graphicsedgeitem.h"
#include "editor/graphicslayeritem.h"
#include "editor/graphicslossfileitem.h"

#include <QCoreApplication>
#include <QGraphicsItem>


class CanvasClipboard::I
{
public:
    std::vector<Vertex> vertices;
    std::vector<Edge> edges;

    // A null item never matches. Without that check, an edge end whose vertex was deleted would be
    // taken for an entry whose guarded source has also gone null.
    int indexOf(const GraphicsVertexItem *item) const
    {
        for (size_t i = 0; i < vertices.size(); ++i)
            if (item && vertices[i].source == item)
                return int(i);
        return -1;
    }
};

namespace {

CanvasClipboard *g_clipboard = nullptr;

void releaseClipboard()
{
    delete g_clipboard;
    g_clipboard = nullptr;
}

std::unique_ptr<GraphicsVertexItem> copyOf(const GraphicsVertexItem *item)
{
    if (!item)
        return nullptr;
    if (const auto *layer = dynamic_cast<const GraphicsLayerItem *>(item))
        return std::make_unique<GraphicsLayerItem>(layer->id(), layer);
    if (const auto *loss = dynamic_cast<const GraphicsLossFileItem *>(item))
        return std::make_unique<GraphicsLossFileItem>(loss->id(), loss);
    // Vertex kinds other than these two give no copy and are skipped by copy().
    return nullptr;
}

} // namespace

CanvasClipboard::CanvasClipboard()
    : d(std::make_unique<I>())
{
}

CanvasClipboard::~CanvasClipboard() = default;

CanvasClipboard &CanvasClipboard::instance()
{
    if (!g_clipboard) {
        g_clipboard = new CanvasClipboard();
        // Its items are QObjects and must go before the application object.
        qAddPostRoutine(releaseClipboard);
    }
    return *g_clipboard;
}

void CanvasClipboard::clear()
{
    d->vertices.clear();
    d->edges.clear();
}

void CanvasClipboard::copy(const QList<QGraphicsItem *> &items)
{
    // An empty list keeps the previous contents.
    if (items.isEmpty())
        return;
    clear();
    for (QGraphicsItem *item : items) {
        auto *vertex = dynamic_cast<GraphicsVertexItem *>(item);
        std::unique_ptr<GraphicsVertexItem> copy = copyOf(vertex);
        if (!copy)
            continue;
        // A vertex listed twice keeps a single entry, with its copy replaced by the later one.
        const int known = d->indexOf(vertex);
        if (known >= 0)
            d->vertices[known].copy = std::move(copy);
        else
            d->vertices.push_back(Vertex{vertex, std::move(copy)});
    }
    // Edges are copied in a second pass so their ends are found whatever the order of the list; an
    // end not in the list gets -1.
    for (QGraphicsItem *item : items) {
        if (auto *edge = dynamic_cast<GraphicsEdgeItem *>(item))
            d->edges.push_back(Edge{std::make_unique<GraphicsEdgeItem>(edge->edges(), edge->from(), edge->to()),
                                    d->indexOf(edge->from()), d->indexOf(edge->to())});
    }
}

const std::vector<CanvasClipboard::Vertex> &CanvasClipboard::vertices() const
{
    return d->vertices;
}

const std::vector<CanvasClipboard::Edge> &CanvasClipboard::edges() const
{
    return d->edges;
}
