#pragma once

#include <QList>
#include <QPointer>

#include <memory>
#include <vector>

class GraphicsEdgeItem;
class GraphicsVertexItem;
class QGraphicsItem;

// The one clipboard shared by every canvas of the process. It refers to the
// copied items by guarded pointers only: a copied item deleted since counts
// as absent and never matches a new item at the same address. Its copies are
// never shown; they are released with the application object.
class CanvasClipboard
{
public:
    struct Vertex
    {
        QPointer<GraphicsVertexItem> source;
        std::unique_ptr<GraphicsVertexItem> copy;
    };

    // An edge copy names the copied vertex items as its ends; an end that
    // was copied too is also known by its place in vertices(), which still
    // holds when the copied item has been deleted since.
    struct Edge
    {
        std::unique_ptr<GraphicsEdgeItem> copy;
        int from = -1;
        int to = -1;
    };

    static CanvasClipboard &instance();

    // Replaces the contents by copies of the items when there is at least
    // one; items of other kinds are skipped.
    void copy(const QList<QGraphicsItem *> &items);
    void clear();

    // In copy order, one entry per copied vertex item.
    const std::vector<Vertex> &vertices() const;
    // In copy order.
    const std::vector<Edge> &edges() const;

    CanvasClipboard(const CanvasClipboard &) = delete;
    CanvasClipboard &operator=(const CanvasClipboard &) = delete;
    ~CanvasClipboard();

private:
    CanvasClipboard();

    class I;
    std::unique_ptr<I> d;
};
