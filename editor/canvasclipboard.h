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

    static CanvasClipboard &instance();

    // Replaces the contents by copies of the items when there is at least
    // one; items of other kinds are skipped.
    void copy(const QList<QGraphicsItem *> &items);
    void clear();

    // In copy order, one entry per copied vertex item.
    const std::vector<Vertex> &vertices() const;
    // Copies of edge items, naming the copied vertex items as their ends.
    const std::vector<std::unique_ptr<GraphicsEdgeItem>> &edges() const;

    CanvasClipboard(const CanvasClipboard &) = delete;
    CanvasClipboard &operator=(const CanvasClipboard &) = delete;
    ~CanvasClipboard();

private:
    CanvasClipboard();

    class I;
    std::unique_ptr<I> d;
};
