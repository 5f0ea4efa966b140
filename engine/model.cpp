/*
 * Holds a built model behind a private I: its name, its mash, its properties converted from JSON
 * to variants, and the top vertices keyed by id, which own their edges. The factory adds vertices
 * in descriptor order. Lookups go by id through the map, or by tash through a linear walk over
 * vertices and edges.
 */
#include "engine/model.h"

#include "engine/aggregation.h"
#include "engine/edge.h"
#include "engine/vertex.h"
#include "framework/core/hnexception.h"

namespace ZR {

class Model::I
{
public:
    QString name;
    Mash mash;
    std::map<QString, QVariant> properties;
    std::map<QString, std::unique_ptr<Vertex>> vertices;
};

Model::Model(const QString &name, const Mash &mash, const QJsonObject &properties)
    : d(std::make_unique<I>())
{
    d->name = name;
    d->mash = mash;
    const QVariantMap map = properties.toVariantMap();
    // JSON object keys are unique, so each emplace inserts and none is dropped.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        d->properties.emplace(it.key(), it.value());
}

Model::~Model() = default;

void Model::add(std::unique_ptr<Vertex> vertex)
{
    const QString id = vertex->id();
    // Checked first because emplace on a taken key would keep the old vertex and silently drop the
    // new one.
    if (d->vertices.count(id)) {
        throw HN::Exception(QStringLiteral("Model::add()"),
                            QStringLiteral("Error adding duplicate Vertex %1 to Model %2").arg(id, d->name));
    }
    d->vertices.emplace(id, std::move(vertex));
}

const Vertex *Model::vertex(const QString &id) const
{
    const auto found = d->vertices.find(id);
    return found == d->vertices.end() ? nullptr : found->second.get();
}

const Element *Model::element(const Tash &tash) const
{
    // Linear in vertices plus edges; only vertices that are aggregations, found by dynamic_cast,
    // have edges to search.
    for (const auto &[id, vertex] : d->vertices) {
        if (vertex->tash() == tash)
            return vertex.get();
        if (const auto *aggregation = dynamic_cast<const Aggregation *>(vertex.get())) {
            for (const Edge *edge : aggregation->edges()) {
                if (edge->tash() == tash)
                    return edge;
            }
        }
    }
    return nullptr;
}

void Model::elements(std::map<int, const Element *> &out) const
{
    // Each vertex adds its own entries to out through its own elements().
    for (const auto &[id, vertex] : d->vertices)
        vertex->elements(out);
}

QString Model::name() const
{
    return d->name;
}

Mash Model::mash() const
{
    return d->mash;
}

const std::map<QString, QVariant> &Model::properties() const
{
    return d->properties;
}

} // namespace ZR
