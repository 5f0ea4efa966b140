/*
 * Implements the element that passes one upstream vertex's result along: it keeps a name and a
 * pointer to its remote, takes the remote's tash into its own tash, and derives its readiness from
 * the remote's state.
 */
#include "engine/edge.h"

#include "engine/vertex.h"

namespace ZR {

class Edge::I
{
public:
    QString name;
    const Vertex *remote = nullptr;
};

Edge::Edge(int serialNo, const QJsonObject &properties, const QString &name, const Vertex &remote)
    : Element(serialNo, properties)
    , d(std::make_unique<I>())
{
    d->name = name;
    d->remote = &remote;
}

Edge::~Edge() = default;

QString Edge::tashInputs() const
{
    return remote()->tash().toHex();
}

QJsonObject Edge::toJson(const TaskStateManager &manager) const
{
    QJsonObject object;
    object.insert(QStringLiteral("class"), className());
    object.insert(QStringLiteral("remote"), d->remote->id());
    object.insert(QStringLiteral("name"), d->name);
    object.insert(QStringLiteral("info"), infoJson(manager));
    addPropertiesJson(object);
    return object;
}

TaskStateManager::State Edge::inputState(const TaskStateManager &manager) const
{
    // Only a Complete remote makes the edge Ready, and an Error upstream carries through; any
    // other remote state, such as Running, leaves the edge Waiting.
    switch (d->remote->state(manager)) {
    case TaskStateManager::Complete:
        return TaskStateManager::Ready;
    case TaskStateManager::Error:
        return TaskStateManager::Error;
    default:
        return TaskStateManager::Waiting;
    }
}

QString Edge::name() const
{
    return d->name;
}

const Vertex *Edge::remote() const
{
    return d->remote;
}

} // namespace ZR
