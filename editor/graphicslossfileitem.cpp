#include "editor/graphicslossfileitem.h"

#include "editor/globals.h"
#include "editor/lossfiledialog.h"

#include <QBrush>
#include <QColor>
#include <QPen>

namespace {

QPen border()
{
    return QPen(QBrush(QColor(QStringLiteral("#018871"))), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

QBrush fill()
{
    return QBrush(QColor(QStringLiteral("#00C09F")));
}

} // namespace

GraphicsLossFileItem::GraphicsLossFileItem(const QString &id)
    : GraphicsVertexItem(id, border(), fill())
{
}

GraphicsLossFileItem::GraphicsLossFileItem(const QString &id, const GraphicsLossFileItem *other)
    : GraphicsVertexItem(id, other, border(), fill())
{
}

GraphicsLossFileItem::GraphicsLossFileItem(const QString &id, const std::map<QString, QVariant> &properties)
    : GraphicsVertexItem(id, properties, border(), fill())
{
}

GraphicsLossFileItem::~GraphicsLossFileItem() = default;

void GraphicsLossFileItem::editProperties()
{
    // The dialog writes the id and properties back itself when confirmed.
    LossFileDialog dialog(this, mainWindow());
    dialog.exec();
}

QString GraphicsLossFileItem::className() const
{
    const auto &props = properties();
    if (props.count(QStringLiteral("module")))
        return keptClassOr(QStringLiteral("LossFileGenVertex"));
    // A stored loss file wrapped by a loaded model stays a wrapper: saved as
    // an import it would lack the file name it needs to load.
    if (props.count(QStringLiteral("lossFile")))
        return keptClassOr(QStringLiteral("LossFileWrapperVertex"));
    return keptClassOr(QStringLiteral("LossFileImportVertex"));
}
