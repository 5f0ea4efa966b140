/*
 * Implements an aggregation vertex that compiles a layer module and runs it over the merged loss
 * rows of its incoming edges. create checks for the module property, builds the vertex and
 * computes its tash. doRun fetches the module through ElementComputation, sets every other
 * property on a Layer, processes the combined input and stores the result, returning what
 * storeResult returns.
 */
#include "engine/layervertex.h"

#include "engine/elementcomputation.h"
#include "framework/core/hnexception.h"
#include "loss/layer.h"
#include "loss/lossfile.h"

#include <algorithm>

namespace ZR {

LayerVertex::LayerVertex(int serialNo, const QJsonObject &properties, const QString &id,
                         std::vector<std::unique_ptr<Edge>> &edges)
    : Aggregation(serialNo, properties, id, edges)
{
}

LayerVertex::~LayerVertex() = default;

QString LayerVertex::className() const
{
    return QStringLiteral("LayerVertex");
}

int LayerVertex::version() const
{
    return 9;
}

// Reports at least one input even with no edges: zero edges gives 1, three edges gives 3.
int LayerVertex::inputCount() const
{
    return std::max<int>(1, static_cast<int>(edges().size()));
}

QString LayerVertex::resultUnits() const
{
    return QStringLiteral("Loss Rows");
}

qint64 LayerVertex::doRun(const HN::RepoManager &repository, HN::CacheManager &cache, HN::ThreadPool &) const
{
    const QString context = QStringLiteral(
        "virtual qint64 ZR::LayerVertex::doRun(const HN::RepoManager&, HN::CacheManager&, HN::ThreadPool&) const");

    Layer layer;
    QString module;
    // The module property is fetched as module text; every other key, whatever it is, goes to the
    // layer as a property value.
    for (const auto &[key, value] : properties()) {
        if (key == QLatin1String("module"))
            module = ElementComputation::fetchModule(value, repository, cache, context);
        else
            layer.setProperty(key, value);
    }
    // Compiled only after the loop, so all properties are set first; create has already rejected
    // vertices without a module.
    layer.compile(module);

    LossFile combined = ElementComputation::combineInputs(edges(), repository, cache);
    layer.process(combined);
    return ElementComputation::storeResult(*this, std::move(combined), repository, cache, context);
}

std::unique_ptr<Aggregation> LayerVertex::create(int serialNo, const QJsonObject &properties, const QString &id,
                                                 std::vector<std::unique_ptr<Edge>> &edges)
{
    if (!properties.contains(QLatin1String("module")))
        throw HN::Exception(QStringLiteral("static std::unique_ptr<ZR::Aggregation> ZR::LayerVertex::create(int, "
                                           "const QJsonObject&, const QString&, "
                                           "std::vector<std::unique_ptr<ZR::Edge> >&)"),
                            QStringLiteral("Error creating LayerVertex: missing module property"));
    auto vertex = std::make_unique<LayerVertex>(serialNo, properties, id, edges);
    // The tash is computed from the fully constructed vertex, before the factory ever hands it
    // out.
    Element::calcTash(*vertex);
    return vertex;
}

} // namespace ZR
