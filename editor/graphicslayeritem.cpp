/*
 * Gives layer vertices their own border and fill, and opens the layer dialog to edit them. Each of
 * the three constructors passes the shared pen and brush to the vertex base, together with an id,
 * an item to copy or a property map. The saved class depends on whether a module key is present,
 * unless a class kept at load still applies.
 */
#include "editor/graphicslayeritem.h"

#include "editor/globals.h"
#include "editor/layerdialog.h"

#include <QBrush>
#include <QColor>
#include <QPen>

namespace {

QPen border()
{
    return QPen(QBrush(QColor(QStringLiteral("#014875"))), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

QBrush fill()
{
    return QBrush(QColor(QStringLiteral("#006BAF")));
}

} // namespace

GraphicsLayerItem::GraphicsLayerItem(const QString &id)
    : GraphicsVertexItem(id, border(), fill())
{
}

GraphicsLayerItem::GraphicsLayerItem(const QString &id, const GraphicsLayerItem *other)
    : GraphicsVertexItem(id, other, border(), fill())
{
}

GraphicsLayerItem::GraphicsLayerItem(const QString &id, const std::map<QString, QVariant> &properties)
    : GraphicsVertexItem(id, properties, border(), fill())
{
}

GraphicsLayerItem::~GraphicsLayerItem() = default;

void GraphicsLayerItem::editProperties()
{
    // The dialog writes the id and properties back itself when confirmed.
    LayerDialog dialog(this, mainWindow());
    dialog.exec();
}

QString GraphicsLayerItem::className() const
{
    // Any "module" key, whatever its value, makes this a LayerVertex, and its absence makes it a
    // PassThroughVertex. keptClassOr can replace either with the class kept at load.
    return keptClassOr(properties().count(QStringLiteral("module")) ? QStringLiteral("LayerVertex")
                                                                     : QStringLiteral("PassThroughVertex"));
}
