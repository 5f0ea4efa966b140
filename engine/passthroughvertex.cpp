/*
 * Runs the pass-through vertex: it asks for at least one input and, when run, combines the rows of
 * all its input edges and stores them unchanged as its result. The thread pool passed to doRun is
 * not used.
 */
#include "engine/passthroughvertex.h"

#include "engine/elementcomputation.h"
#include "loss/lossfile.h"

#include <algorithm>

namespace ZR {

PassThroughVertex::PassThroughVertex(int serialNo, const QJsonObject &properties, const QString &id,
                                     std::vector<std::unique_ptr<Edge>> &edges)
    : Aggregation(serialNo, properties, id, edges)
{
}

PassThroughVertex::~PassThroughVertex() = default;

QString PassThroughVertex::className() const
{
    return QStringLiteral("PassThroughVertex");
}

int PassThroughVertex::version() const
{
    return 1;
}

int PassThroughVertex::inputCount() const
{
    // At least one input is reported even when there are no edges: zero edges gives 1, three edges
    // give 3.
    return std::max<int>(1, static_cast<int>(edges().size()));
}

QString PassThroughVertex::resultUnits() const
{
    return QStringLiteral("Loss Rows");
}

qint64 PassThroughVertex::doRun(const HN::RepoManager &repository, HN::CacheManager &cache, HN::ThreadPool &) const
{
    LossFile combined = ElementComputation::combineInputs(edges(), repository, cache);
    // The returned count comes from storeResult, which stores the combined rows under this vertex.
    return ElementComputation::storeResult(*this, std::move(combined), repository, cache,
                                           QStringLiteral("PassThroughVertex::doRun()"));
}

std::unique_ptr<Aggregation> PassThroughVertex::create(int serialNo, const QJsonObject &properties, const QString &id,
                                                       std::vector<std::unique_ptr<Edge>> &edges)
{
    auto vertex = std::make_unique<PassThroughVertex>(serialNo, properties, id, edges);
    // calcTash is called on the finished object rather than from the constructor, where virtual
    // calls would not yet reach this class's overrides.
    Element::calcTash(*vertex);
    return vertex;
}

} // namespace ZR
