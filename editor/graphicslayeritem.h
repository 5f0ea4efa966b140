#pragma once

#include "editor/graphicsvertexitem.h"

// An aggregating vertex: a layer when it runs a module, else a pass-through.
// The only kind of vertex that takes edges.
class GraphicsLayerItem : public GraphicsVertexItem
{
    Q_OBJECT

public:
    explicit GraphicsLayerItem(const QString &id);
    // A copy of other's properties, placed 30 units right of and below it.
    GraphicsLayerItem(const QString &id, const GraphicsLayerItem *other);
    GraphicsLayerItem(const QString &id, const std::map<QString, QVariant> &properties);
    ~GraphicsLayerItem() override;

    void editProperties() override;
    QString className() const override;
};
