/*
 * Maps each class name used in model descriptors to its static creator, in the factory's
 * registries by kind: aggregations (vertices that own edges), edges and plain vertices.
 */
#include "engine/elementregistry.h"

#include "engine/layervertex.h"
#include "engine/lossfileedge.h"
#include "engine/lossfilegenvertex.h"
#include "engine/lossfileimportvertex.h"
#include "engine/lossfilewrappervertex.h"
#include "engine/modelfactory.h"
#include "engine/passthroughvertex.h"
#include "engine/pipe.h"

namespace ZR {

void registerElementClasses()
{
    // The factory looks up aggregations only for descriptor entries that carry "edges", so these
    // two classes are built only from such entries.
    ModelFactory::registerAggregation(QStringLiteral("LayerVertex"), &LayerVertex::create);
    ModelFactory::registerAggregation(QStringLiteral("PassThroughVertex"), &PassThroughVertex::create);
    ModelFactory::registerEdge(QStringLiteral("LossFileEdge"), &LossFileEdge::create);
    // Every ModelFactory constructor also registers Pipe, and registering it here again stores the
    // same creator.
    ModelFactory::registerEdge(QStringLiteral("Pipe"), &Pipe::create);
    ModelFactory::registerVertex(QStringLiteral("LossFileGenVertex"), &LossFileGenVertex::create);
    ModelFactory::registerVertex(QStringLiteral("LossFileImportVertex"), &LossFileImportVertex::create);
    ModelFactory::registerVertex(QStringLiteral("LossFileWrapperVertex"), &LossFileWrapperVertex::create);
}

} // namespace ZR
